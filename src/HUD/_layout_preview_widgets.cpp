/*
 * Carries a statistic from one place in the layout preview to another. A label remembers where the
 * left button went down and, once the cursor has moved far enough, runs a drag whose data is its
 * own row and position. A row accepts such drags, shows a frame while one is over it, and on the
 * drop decodes the pair and signals it.
 */
#include "HUD/_layout_preview_widgets.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace velmarn {

DraggableStatLabel::DraggableStatLabel(const QString& text, int row_index, int stat_index,
                                       QWidget* parent)
    : QLabel(text, parent), m_row_index(row_index), m_stat_index(stat_index) {
  setCursor(Qt::PointingHandCursor);
}

void DragStartPoint::press(const QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_point = event->position().toPoint();
}

bool DragStartPoint::take(const QMouseEvent* event) {
  if (!m_point || !(event->buttons() & Qt::LeftButton)) return false;
  // A press at (10,10) with the cursor at (12,11) has travelled 2 + 1 = 3 and still waits; at
  // (12,12) it is 4 and the drag starts.
  if ((event->position().toPoint() - *m_point).manhattanLength() < DRAG_THRESHOLD) return false;
  // With the point gone, further moves of the same press start no second drag.
  m_point.reset();
  return true;
}

void run_drag(QWidget* source, QMimeData* mime, Qt::DropAction action) {
  auto* drag = new QDrag(source);
  drag->setMimeData(mime);
  // exec returns only when the drag has ended. Qt disposes of the drag object and the data it
  // owns.
  drag->exec(action);
}

void paint_drop_highlight(QWidget* widget, int radius) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor("#4A90D9"), 2));
  painter.setBrush(Qt::NoBrush);
  // A 2-pixel pen reaches one pixel to each side of its path, so the inset of 1 keeps the whole
  // stroke inside the widget.
  painter.drawRoundedRect(widget->rect().adjusted(1, 1, -1, -1), radius, radius);
}

void DraggableStatLabel::mousePressEvent(QMouseEvent* event) {
  m_press.press(event);
  event->accept();
}

void DraggableStatLabel::mouseMoveEvent(QMouseEvent* event) {
  if (!m_press.take(event)) return;
  // Row 2, position 5 travels as "2:5", which decode_stat_drag splits again.
  const QByteArray payload = QByteArray::number(m_row_index) + ':' +
                             QByteArray::number(m_stat_index);
  auto* mime = new QMimeData;
  mime->setData(STAT_DRAG_MIME, payload);
  mime->setText(QString::fromUtf8(payload));
  run_drag(this, mime, Qt::MoveAction);
}

void DraggableStatLabel::mouseReleaseEvent(QMouseEvent* event) {
  m_press.clear();
  event->accept();
}

std::optional<std::pair<int, int>> decode_stat_drag(const QByteArray& data) {
  const QStringList parts = QString::fromUtf8(data).split(':');
  if (parts.size() != 2) return std::nullopt;
  bool row_ok = false;
  bool stat_ok = false;
  const int row = parts[0].toInt(&row_ok);
  const int stat = parts[1].toInt(&stat_ok);
  if (!row_ok || !stat_ok) return std::nullopt;
  return std::pair{row, stat};
}

DropRowWidget::DropRowWidget(int row_index, QWidget* parent)
    : QWidget(parent), m_row_index(row_index) {
  setAcceptDrops(true);
}

void DropRowWidget::set_highlight(bool on) {
  m_highlight = on;
  update();
}

void DropRowWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasFormat(STAT_DRAG_MIME)) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  set_highlight(true);
}

void DropRowWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(STAT_DRAG_MIME)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void DropRowWidget::dragLeaveEvent(QDragLeaveEvent* event) {
  set_highlight(false);
  event->accept();
}

void DropRowWidget::dropEvent(QDropEvent* event) {
  const auto decoded = decode_stat_drag(event->mimeData()->data(STAT_DRAG_MIME));
  if (!decoded) {
    event->ignore();
    return;
  }
  set_highlight(false);
  // The signal names only where the statistic came from; the target is this row's row_index().
  emit stat_dropped(decoded->first, decoded->second);
  event->acceptProposedAction();
}

void DropRowWidget::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (m_highlight) paint_drop_highlight(this, 4);
}

}  // namespace velmarn
