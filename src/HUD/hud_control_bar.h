#pragma once

// The small bar the overlay shows on each table window's top edge: one gear
// button whose menu locks the panels, saves their positions and sets the
// overlay's opacity.

#include <QFrame>
#include <QPoint>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QSlider;
class QToolButton;

namespace velmarn {

class HUDControlBar : public QFrame {
  Q_OBJECT

 public:
  explicit HUDControlBar(QWidget* parent = nullptr);

  bool locked() const { return m_locked; }
  double opacity() const { return m_opacity; }

  QToolButton* button() const { return m_button; }
  QMenu* menu() const { return m_menu; }
  QAction* lock_action() const { return m_lock_action; }
  QAction* save_action() const { return m_save_action; }
  QSlider* opacity_slider() const { return m_slider; }
  QLabel* opacity_label() const { return m_opacity_label; }

 signals:
  void lock_toggled(bool locked);
  void save_requested();
  void opacity_changed(double opacity);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void on_lock_switched(bool locked);
  void on_slider_moved(int value);

  bool m_locked = false;
  std::optional<QPoint> m_drag_pos;
  double m_opacity = 0.92;

  QToolButton* m_button;
  QMenu* m_menu;
  QAction* m_lock_action;
  QAction* m_save_action;
  QLabel* m_opacity_label;
  QSlider* m_slider;
};

}  // namespace velmarn
