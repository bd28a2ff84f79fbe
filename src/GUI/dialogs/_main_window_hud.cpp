#include "GUI/dialogs/_main_window_hud.h"

#include <QAction>
#include <QSignalBlocker>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/main_window.h"

namespace velmarn {

VelmarnMainWindow& MainWindowHudMixin::window() { return static_cast<VelmarnMainWindow&>(*this); }

bool MainWindowHudMixin::hud_running() const { return false; }

void MainWindowHudMixin::toggle_hud() {
  window().report_unavailable(QStringLiteral("Avvia HUD"));
  _sync_hud_action_state();
}

void MainWindowHudMixin::stop_hud() {}

void MainWindowHudMixin::refresh_hud_after_import(const QString& /*what*/, int /*imported*/) {}

void MainWindowHudMixin::show_hud_layout_dialog() {
  window().report_unavailable(QStringLiteral("Layout HUD"));
}

void MainWindowHudMixin::_sync_hud_action_state() {
  QAction* action = window().ui()->actionAvvia_HUD;
  const bool running = hud_running();
  {
    const QSignalBlocker block(action);
    action->setChecked(running);
  }
  action->setText(running ? QStringLiteral("Ferma HUD") : QStringLiteral("Avvia HUD"));
}

}  // namespace velmarn
