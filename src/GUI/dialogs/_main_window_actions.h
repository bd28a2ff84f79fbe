#pragma once

// The main window's menu commands and window openers, and its automatic-import
// control. Each command is a method here, connected once by
// connect_menu_actions(); the windows they open belong to other modules.

#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "GUI/hero_context.h"

class QTableWidgetItem;

namespace velmarn {

class AutoNoteWindow;
class DatabaseMenuHandler;
class PopulationWindow;
class ReportWindow;
class VelmarnMainWindow;

class MainWindowActionsMixin {
 public:
  // "File"
  void import_hand_history();
  void show_auto_import_dialog(bool checked);
  void show_settings_dialog();
  // "Visualizza"
  void show_saved_hands();
  void show_hand_search_detailed_dialog();
  void show_autonote_window();
  // "Report"
  void show_report_dialog();
  void show_report_ev_dialog();
  void show_report_hu_dialog();
  void show_preflop_analysis();
  void show_advanced_analysis();
  void show_player_analysis();
  void show_custom_filter_dialog();
  // "HUD" (the HUD switch and the layout editor are in _main_window_hud)
  void show_rebuild_stats_dialog(bool auto_start = false);
  // "Database" (creation and settings belong to the database menu handler)
  void show_delete_hand_history_dialog();
  void show_download_hand_history_dialog();

  // Openers of the hands and sessions tables.
  void open_hand_replay(QTableWidgetItem* item);
  void show_hand_replay(const QString& hand_id);
  void show_hand_viewer(const QString& hand_id);
  void open_session_hands(int row, int column);

  // The replayer opened last from the hands table (each frees itself when closed).
  QWidget* replay_window() const { return m_replay_window; }
  // The session-hands window opened last (each frees itself when closed).
  QWidget* session_hands_window() const { return m_session_hands_window; }

  // The hero selection as the hand-list windows ask for it.
  HeroContext hero_context();

  // A command whose window is not part of this build yet: says so in the
  // status bar.
  void report_unavailable(const QString& command);

  // The one preflop range analyser while it is open.
  QWidget* preflop_window() const { return m_preflop_window; }

  // The Database menu's handler, or none when its creation failed.
  DatabaseMenuHandler* database_menu_handler() const;
  // The automatic-notes window once it has been opened.
  AutoNoteWindow* autonote_window() const;

 protected:
  MainWindowActionsMixin() = default;
  ~MainWindowActionsMixin() = default;

  // Construction step 5: every menu action but the database ones and the two
  // of step 13, in the order the menu commands list them.
  void connect_menu_actions();
  // Construction step 13: "Elimina Hand History" and "Esporta Hand History".
  void connect_hand_history_actions();
  // Construction step 14: the database menu handler, connected to the
  // window's database refresh.
  void setup_database_menu_handler();
  // Construction step 15: automatic import shown as off.
  void show_auto_import_off();
  // Closing: the automatic-import pollers stopped as switching it off does.
  void stop_auto_import();

 private:
  VelmarnMainWindow& window();
  void open_replayer(const QString& hand_id, const std::optional<QString>& hero);
  template <class Dialog>
  void run_modal_report(const QString& name);

  QPointer<DatabaseMenuHandler> m_database_menu_handler;
  // Kept for the window's whole life once created.
  QPointer<AutoNoteWindow> m_autonote_window;
  QPointer<QWidget> m_replay_window;
  QPointer<QWidget> m_session_hands_window;
  // The latest report window (every command opens a new one) and the one
  // population window, reused while visible.
  QPointer<ReportWindow> m_report_window;
  QPointer<PopulationWindow> m_player_analysis_window;
  QPointer<QWidget> m_preflop_window;
};

}  // namespace velmarn
