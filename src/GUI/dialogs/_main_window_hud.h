#pragma once

// The main window's HUD switch ("Avvia HUD" / "Ferma HUD") and the opener of
// the HUD layout editor.

#include <exception>
#include <functional>
#include <memory>

#include <QString>

namespace velmarn {

class HUDManager;
class VelmarnMainWindow;

class MainWindowHudMixin {
 public:
  // The checkable action's handler.
  void toggle_hud();
  // Creates and starts a HUD on the folder; a failure (the tailer included)
  // is shown and leaves nothing running.
  void start_hud_inprocess(const QString& watch_dir);
  // Stops and drops a running HUD; also called when the window closes.
  void stop_hud();
  // "Layout HUD".
  void show_hud_layout_dialog();
  // Whether a live HUD runs.
  bool hud_running() const { return m_hud_manager != nullptr; }
  // The running HUD, or none while it is off.
  HUDManager* hud_manager() const { return m_hud_manager.get(); }
  // After an import that stored `imported` hands (`what`: "import manuale",
  // "Auto Import"): a running HUD fetches its panels' values again.
  void refresh_hud_after_import(const QString& what, int imported);
  // The first configured automatic-import folder that exists, or "".
  QString _get_hud_watch_dir() const;
  // The first of `folders` that exists as a directory, or "".
  static QString first_existing_folder(const QStringList& folders);

 protected:
  MainWindowHudMixin();
  ~MainWindowHudMixin();

  // The action's check mark (set without emitting) and caption follow
  // whether a HUD runs.
  void _sync_hud_action_state();

 private:
  VelmarnMainWindow& window();

  std::unique_ptr<HUDManager> m_hud_manager;
};

// The box text when the configured folders cannot be read from the database
// ("Avvia HUD", "Auto Import").
QString database_unreachable_text(const std::exception& error);

namespace detail {
// Called with a new manager before it starts (tests of a failing start).
void set_hud_start_hook(std::function<void(HUDManager&)> hook);
}  // namespace detail

}  // namespace velmarn
