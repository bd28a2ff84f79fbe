#pragma once

// Drag and drop inside the layout editor's preview panel: a statistic label
// that can be dragged and the row that accepts it. The live HUD never uses
// them; the drag format is private to the preview.

#include <QLabel>
#include <QPoint>
#include <QWidget>
#include <optional>

namespace velmarn {

inline constexpr const char* STAT_DRAG_MIME = "application/x-hud-stat";
// Manhattan distance in pixels a press must travel before a drag starts.
inline constexpr int DRAG_THRESHOLD = 4;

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
  std::optional<QPoint> m_press_pos;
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
