#pragma once

// Drag and drop inside the layout editor's preview panel: a statistic label
// that can be dragged and the row that accepts it. The live HUD never uses
// them; the drag format is private to the preview.

#include <QLabel>
#include <QPoint>
#include <QWidget>
#include <optional>

class QMimeData;
class QMouseEvent;

namespace velmarn {

inline constexpr const char* STAT_DRAG_MIME = "application/x-hud-stat";
// Manhattan distance in pixels a press must travel before a drag starts.
inline constexpr int DRAG_THRESHOLD = 4;

// The press point of a drag source. Also used by the tile editor's palette and
// grid cells, whose drags start the same way.
class DragStartPoint {
 public:
  // A left press stores its point; other buttons leave it as it is.
  void press(const QMouseEvent* event);
  // True when the left button is held and the cursor has travelled at least
  // DRAG_THRESHOLD from the stored point; the point is cleared then, before
  // the caller runs its drag.
  bool take(const QMouseEvent* event);
  void clear() { m_point.reset(); }

 private:
  std::optional<QPoint> m_point;
};

// Runs a drag of `mime` (taken over) from `source`, offering `action` only.
void run_drag(QWidget* source, QMimeData* mime, Qt::DropAction action);
// The blue frame of a drop target under a drag, drawn over the widget.
void paint_drop_highlight(QWidget* widget, int radius);

class DraggableStatLabel : public QLabel {
  Q_OBJECT

 public:
  DraggableStatLabel(const QString& text, int row_index, int stat_index,
                     QWidget* parent = nullptr);

  int row_index() const { return m_row_index; }
  int stat_index() const { return m_stat_index; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int m_row_index;
  int m_stat_index;
  DragStartPoint m_press;
};

class DropRowWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DropRowWidget(int row_index, QWidget* parent = nullptr);

  int row_index() const { return m_row_index; }
  bool highlighted() const { return m_highlight; }

 signals:
  void stat_dropped(int source_row, int source_stat);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void set_highlight(bool on);

  int m_row_index;
  bool m_highlight = false;
};

// "row:stat" as the drag carries it, or none when the text is not exactly two
// integers joined by one colon.
std::optional<std::pair<int, int>> decode_stat_drag(const QByteArray& data);

}  // namespace velmarn
