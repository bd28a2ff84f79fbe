/*
 * Builds a small framed bar with a gear button whose drop-down menu holds a lock switch, a save
 * command and an opacity slider. Changes to the switch and the slider go through private handlers
 * that store the new state, refresh the Italian text and then emit a signal, while the save
 * command just emits its own. The mouse handlers let the user drag the bar with the left button.
 */
#include "HUD/hud_control_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace velmarn {

namespace {

// Each text names what the next click does, not the current state: an unlocked bar offers
// LOCK_TEXT.
const QString LOCK_TEXT = QString::fromUtf8("🔒  Blocca pannelli");
const QString UNLOCK_TEXT = QString::fromUtf8("🔓  Sblocca pannelli");

QString opacity_text(int percent) {
  return QString::fromUtf8("Opacità: ") + QString::number(percent) + "%";
}

}  // namespace

HUDControlBar::HUDControlBar(QWidget* parent) : QFrame(parent) {
  setObjectName("HUDControlBar");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(
      "QFrame#HUDControlBar { background-color: rgba(20, 20, 20, 200);"
      " border: 1px solid #555; border-radius: 6px; }"
      " QToolButton { border: none; background: transparent; color: #DDD; font-size: 16px; }"
      " QToolButton:hover { color: #FFF; }"
      " QToolButton::menu-indicator { image: none; width: 0px; }");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(0);

  m_button = new QToolButton(this);
  m_button->setText(QString::fromUtf8("⚙"));
  m_button->setToolTip("Opzioni HUD");
  m_button->setPopupMode(QToolButton::InstantPopup);
  layout->addWidget(m_button);

  m_menu = new QMenu(m_button);
  m_menu->setStyleSheet(
      "QMenu { background-color: #1E1E1E; border: 1px solid #555; color: #DDD;"
      " font-size: 11px; }"
      " QMenu::item:selected { background-color: #333; }"
      " QMenu::separator { height: 1px; background: #444; }");
  m_lock_action = m_menu->addAction(LOCK_TEXT);
  m_lock_action->setCheckable(true);
  m_lock_action->setChecked(false);
  connect(m_lock_action, &QAction::toggled, this, &HUDControlBar::on_lock_switched);

  m_save_action = m_menu->addAction(QString::fromUtf8("💾  Salva posizioni"));
  connect(m_save_action, &QAction::triggered, this, [this] { emit save_requested(); });
  m_menu->addSeparator();

  auto* holder = new QWidget(m_menu);
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(8, 4, 8, 4);
  box->setSpacing(2);
  m_opacity_label = new QLabel(opacity_text(92), holder);
  m_opacity_label->setStyleSheet("color: #AAA; font-size: 10px;");
  box->addWidget(m_opacity_label);
  m_slider = new QSlider(Qt::Horizontal, holder);
  m_slider->setRange(20, 100);
  // Set before the connection below, so building the bar emits no opacity_changed; 92 has to agree
  // with the label's first text and with the initial m_opacity of 0.92.
  m_slider->setValue(92);
  m_slider->setFixedWidth(120);
  connect(m_slider, &QSlider::valueChanged, this, &HUDControlBar::on_slider_moved);
  box->addWidget(m_slider);
  auto* embedded = new QWidgetAction(m_menu);
  embedded->setDefaultWidget(holder);
  m_menu->addAction(embedded);

  m_button->setMenu(m_menu);
}

// The state is stored before the signal goes out, so a slot that calls locked() already sees the
// new value.
void HUDControlBar::on_lock_switched(bool locked) {
  m_locked = locked;
  m_lock_action->setText(locked ? UNLOCK_TEXT : LOCK_TEXT);
  emit lock_toggled(locked);
}

void HUDControlBar::on_slider_moved(int value) {
  m_opacity = value / 100.0;
  m_opacity_label->setText(opacity_text(value));
  emit opacity_changed(m_opacity);
}

void HUDControlBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Keeps the cursor's offset from the bar's corner: cursor (510, 210) with the bar at (500,
    // 200) gives (10, 10), and moving the cursor to (530, 215) then puts the bar at (520, 205).
    m_drag_pos = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  event->accept();
}

void HUDControlBar::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && m_drag_pos) {
    move(event->globalPosition().toPoint() - *m_drag_pos);
  }
  event->accept();
}

void HUDControlBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_drag_pos.reset();
  event->accept();
}

}  // namespace velmarn
