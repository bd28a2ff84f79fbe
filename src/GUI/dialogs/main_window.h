#pragma once

// The program's main window: the form, the filter panel and hero resolution,
// the start-up and refresh queues that fill the panels one task per
// event-loop turn, the background rebuild of an empty statistics cache, and
// what closing stops. Menu commands live in _main_window_actions, the HUD
// switch in _main_window_hud, the header's filters in _main_window_stats, the
// two tables' queries in _hands_table_manager and _sessions_manager.

#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "GUI/dialogs/_main_window_actions.h"
#include "GUI/dialogs/_main_window_hud.h"
#include "GUI/dialogs/_main_window_models.h"
#include "GUI/dialogs/_main_window_stats.h"
#include "GUI/message_boxes.h"
#include "cache_data/full_rebuild_worker.h"
#include "cache_data/rebuild_worker.h"

class QAction;
class QCloseEvent;
class QLabel;
class QPoint;
class QPushButton;
class QTableWidgetItem;
class QThread;
class QTimer;
class Ui_MainWindow;

namespace velmarn {

class HandsTableManager;
class SessionChart;
class SessionsManager;

class VelmarnMainWindow : public QMainWindow,
                          public MainWindowActionsMixin,
                          public MainWindowHudMixin,
                          public MainWindowStatsMixin {
  Q_OBJECT

 public:
  explicit VelmarnMainWindow(QWidget* parent = nullptr);
  ~VelmarnMainWindow() override;

  // The form; every widget is reached through it by object name.
  Ui_MainWindow* ui() const { return m_ui.get(); }
  // The results chart, or none when it could not be created.
  SessionChart* session_chart() const { return m_session_chart; }
  bool is_ready() const { return m_ready; }
  const QStringList& startup_queue() const { return m_startup_queue; }
  const QStringList& refresh_queue() const { return m_refresh_queue; }
  // The background full rebuild started for an empty statistics cache, while it runs.
  FullRebuildWorker* full_rebuild_worker() const { return m_full_rebuild_worker; }
  RebuildWorker* rebuild_worker() const { return m_rebuild_worker; }
  QPushButton* load_more_button() const { return m_load_more_button; }
  HandsTableManager* hands_manager() const { return m_hands_mgr.get(); }

  // The form's two database actions, where the database menu handler looks them up.
  QAction* actionCrea_Database = nullptr;
  QAction* actionImpostazione_Database = nullptr;

  // Hero and players (also called by the analysis windows).
  // The selector's text as shown, unless it is empty or "Tutti i players";
  // then the first non-anonymous player of that hand, else of the database,
  // in name order; none when there is none or on a database error.
  std::optional<QString> get_dynamic_hero(const std::optional<QString>& hand_id = {}) const;
  // The real player names a selector text stands for (an alias's members).
  QStringList get_players_for_alias(const QString& selection) const;

  // Filter lists.
  void load_date_options();
  // The player list, the most active player selected (the hero rule).
  // Each is true when its list was read.
  bool load_players();
  bool load_stakes();
  bool load_poker_rooms();
  // The three lists read again, keeping each selection the new lists still
  // offer (else the hero rule, "Tutti", "Tutte"); no refresh by itself.
  void reload_filter_lists();
  void on_date_filter_changed();

  // Refreshes.
  // Chart, hands, sessions and header through the refresh queue, after a
  // look at the database: a server that does not answer is said, not taken
  // for a database without tables; one that answers again first gets its
  // filter lists read.
  void update_all_sections();
  // A change of player: every panel shows that player's data.
  void update_all_data();
  // update_all_sections after the data changed under the chart's cache and
  // the filter lists (a database created, switched, reset or deleted; hand
  // histories deleted).
  void refresh_after_data_change();

  // Database availability. A read that fails because the server cannot be
  // reached says so in the status bar until the server answers again (the
  // next refresh, or a check every database_check_interval_ms while it lasts).
  bool database_unavailable() const { return m_database_down; }
  // Says the failure when it is one of reaching the server; true then.
  bool note_read_failure(const std::exception& error);
  int database_check_interval_ms() const { return m_database_check_interval_ms; }
  void set_database_check_interval_ms(int interval_ms);
  // The status-bar place of the sessions loader, or none before its first load.
  QLabel* sessions_status_label() const { return m_sessions_status; }
  void load_statistics(bool include_expensive = true);
  void load_hands(int offset = 0, bool append = false);
  void load_more_hands();
  void reset_hands_pagination();
  // Starts the sessions load on a worker thread; sessions_loaded follows.
  void load_sessions();
  bool sessions_loading() const;
  void update_chart_only();

  // Win-rate header.
  void _execute_statistics_query_and_update_display(pg::Connection& cursor,
                                                    const QString& selected_player,
                                                    const QStringList& player_names,
                                                    bool include_expensive);
  std::optional<StatisticsResult> _get_cached_main_statistics(const QStringList& player_names);
  void _apply_stats_to_ui(const StatisticsResult& result);
  void _update_error_statistics_display();

  // Money colours: text and style sheet together (no colour for 0).
  void _set_colored_text(QLabel* label, const QString& text, double value);
  // A numeric item sorting by the value, coloured unless the value is 0.
  QTableWidgetItem* _set_colored_table_item(const QString& text, double value) const;

  // A message box with the window as parent, through the shared message
  // handler (tests record them there, or replace this).
  using MessageKind = velmarn::MessageKind;
  virtual void show_message(MessageKind kind, const QString& title, const QString& text);

  // Hands panel.
  void setup_hands_table();
  void show_hand_context_menu(const QPoint& position);
  // The lasting "database not available" line, or none.
  QLabel* database_status_label() const { return m_database_status; }
  void save_hand(const QString& hand_id);
  // Sessions panel.
  void setup_sessions_table();

 signals:
  // The start-up queue has run its last task.
  void startup_loading_finished();
  // A refresh queue has run its last task.
  void refresh_finished();
  // A sessions load has filled (or emptied) the sessions table.
  void sessions_loaded();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class MainWindowActionsMixin;
  friend class MainWindowHudMixin;

  void _apply_schema_migrations();
  void _start_rebuild_worker();
  void _setup_session_chart();
  void _check_stats_cache_and_rebuild();
  bool _start_background_full_rebuild(const QString& reason);
  void _on_full_rebuild_finished(const FullRebuildResult& result);
  void _on_full_rebuild_failed(const QString& message);
  void _connect_filter_signals();
  void _process_startup_queue();
  void _run_startup_task(const QString& task);
  void _process_refresh_queue();
  enum class DatabaseProbe { Ready, NoSchema, Unreachable };
  // Whether the server answers and holds the table hands; an unreachable
  // server is said in the status bar.
  DatabaseProbe _probe_database();
  void _show_status(const QString& text, int timeout_ms);
  // The server could not be reached: said in the status bar ("✗ Database
  // non disponibile: " and the server's own line) until it answers again,
  // checked every so often meanwhile.
  void _on_database_unreachable(const QString& text);
  // The server answers again: the line goes and the checks stop.
  void _on_database_back();
  void _check_database_in_background();
  // Every panel emptied: nothing shown belongs to the selection any more.
  void _clear_panels();
  void _select_tab(const QString& text);
  HandsTableManager& _hands_manager();
  SessionsManager& _sessions_manager();
  // The status line while the sessions are read; the queue ends they held.
  void _on_sessions_busy(bool busy);
  // Closing: stops, waits and then detaches the two cache-rebuild workers.
  void _stop_workers();

  std::unique_ptr<Ui_MainWindow> m_ui;
  SessionChart* m_session_chart = nullptr;
  QPushButton* m_load_more_button = nullptr;
  bool m_ready = false;
  bool m_closed = false;
  QStringList m_startup_queue;
  QStringList m_refresh_queue;
  bool m_refresh_turn_pending = false;
  // A queue has run its tasks and waits for the sessions load to end.
  bool m_startup_end_pending = false;
  bool m_refresh_end_pending = false;
  QPointer<RebuildWorker> m_rebuild_worker;
  QPointer<FullRebuildWorker> m_full_rebuild_worker;
  std::unique_ptr<HandsTableManager> m_hands_mgr;
  std::unique_ptr<SessionsManager> m_sessions_mgr;
  bool m_room_signal_connected = false;
  bool m_player_signal_connected = false;
  bool m_custom_dates_connected = false;
  QLabel* m_database_status = nullptr;
  QLabel* m_sessions_status = nullptr;
  bool m_database_down = false;
  // The filter lists do not reflect the database (never read, a failed
  // read, another database, deleted hands): read at the next refresh.
  bool m_filter_lists_stale = true;
  QTimer* m_database_check_timer = nullptr;
  QPointer<QThread> m_database_check;
  int m_database_check_interval_ms = 5000;
};

}  // namespace velmarn
