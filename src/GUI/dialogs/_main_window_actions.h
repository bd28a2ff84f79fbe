#pragma once

// The main window's menu commands and window openers, the manual import and
// the automatic-import control. Each command is a method here, connected
// once by connect_menu_actions(); the windows they open belong to other
// modules.

#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "GUI/dialogs/_main_window_models.h"
#include "GUI/dialogs/auto_import.h"
#include "GUI/hero_context.h"

class QLabel;
class QTableWidgetItem;

namespace velmarn {

class AutoNoteWindow;
class CustomFilterDialog;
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

  // Manual import ("Importa Hand History").
  void update_import_progress(const QString& text);
  void _update_progress_range(int current, int total);
  // empty_files: files that gave no hand (empty, binary, not text);
  // other_room: hands not stored because a hand of another room has their
  // number.
  void on_import_finished(int imported, int duplicates, int errors, int unsupported,
                          double seconds, int empty_files = 0, int other_room = 0);
  void on_import_error(const QString& message);
  void on_import_aborted();
  // "Annulla", the dialog's close button or Escape: asks the import to stop;
  // the dialog stays until it has (an import past its commit runs to its end).
  void cancel_import();
  // The running or last manual import and its progress dialog.
  ImportThread* import_thread() const { return m_import_thread; }
  QProgressDialog* progress_dialog() const { return m_progress_dialog; }

  // Automatic import.
  void _start_auto_import_workers();
  // Every poller stopped (an import under way still finishes and is
  // counted); with sync_menu the action is unchecked too.
  void _stop_auto_import_workers(bool sync_menu = false);
  void _update_auto_import_status(bool active);
  void on_auto_import_hands_imported(int hands_count);
  const QList<QPointer<AutoImportWorker>>& auto_import_workers() const {
    return m_auto_import_workers;
  }
  QLabel* auto_import_status_label() const { return m_auto_import_label; }
  int auto_import_imported_total() const { return m_auto_imported; }
  // The hands that failed for good: those of each folder that failed at its
  // latest import (a half-written hand stored later counts no more, a poll
  // that failed as a whole counts none).
  int auto_import_errors_total() const;
  int auto_import_unsupported_total() const { return m_auto_unsupported; }
  // The one preflop range analyser while it is open.
  QWidget* preflop_window() const { return m_preflop_window; }

  // The Database menu's handler, or none when its creation failed.
  DatabaseMenuHandler* database_menu_handler() const;
  // The automatic-notes window once it has been opened.
  AutoNoteWindow* autonote_window() const;
  // The custom filter editor while it exists.
  CustomFilterDialog* custom_filter_dialog() const;

 protected:
  MainWindowActionsMixin() = default;
  // Lets go of an import or pollers still running (asked to stop, never
  // destroyed while they run).
  ~MainWindowActionsMixin();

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
  // Closing: every poller stopped, an import under way asked to stop before
  // its commit; each is waited for a short while, then let go.
  void stop_auto_import();

 private:
  VelmarnMainWindow& window();
  void open_replayer(const QString& hand_id, const std::optional<QString>& hero);
  void close_progress_dialog();
  void on_auto_import_completed(const QString& folder, int imported, int duplicates, int errors,
                                int unsupported);
  void on_auto_import_error(const QString& folder, const QString& message,
                            bool server_unreachable);
  QLabel& auto_import_label();

  QPointer<ImportThread> m_import_thread;
  QPointer<QProgressDialog> m_progress_dialog;
  bool m_import_cancelling = false;

  QList<QPointer<AutoImportWorker>> m_auto_import_workers;
  // Switched off but still finishing an import.
  QList<QPointer<AutoImportWorker>> m_stopping_auto_import_workers;
  QStringList m_auto_import_paths;
  int m_auto_imported = 0;
  int m_auto_unsupported = 0;
  // By folder: the hands that failed at its latest import.
  QHash<QString, int> m_auto_failed_hands;
  // By folder: its latest poll failed as a whole (true: the database could
  // not be reached), until one succeeds.
  QHash<QString, bool> m_auto_failed_polls;
  QLabel* m_auto_import_label = nullptr;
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
  QPointer<CustomFilterDialog> m_custom_filter_dialog;
  QPointer<QWidget> m_preflop_window;
};

}  // namespace velmarn
