#pragma once

// The main window's HUD switch ("Avvia HUD" / "Ferma HUD") and the opener of
// the HUD layout editor.

#include <QString>

namespace velmarn {

class VelmarnMainWindow;

class MainWindowHudMixin {
 public:
  // The checkable action's handler.
  void toggle_hud();
  // Stops and drops a running HUD; also called when the window closes.
  void stop_hud();
  // "Layout HUD".
  void show_hud_layout_dialog();
  // Whether a live HUD runs.
  bool hud_running() const;
  // After an import that stored `imported` hands (`what`: "import manuale",
  // "Auto Import"): a running HUD fetches its panels' values again.
  void refresh_hud_after_import(const QString& what, int imported);

 protected:
  MainWindowHudMixin() = default;
  ~MainWindowHudMixin() = default;

  // The action's check mark (set without emitting) and caption follow
  // whether a HUD runs.
  void _sync_hud_action_state();

 private:
  VelmarnMainWindow& window();
};

}  // namespace velmarn
