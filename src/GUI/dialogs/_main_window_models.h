#pragma once

// Plain records of the main window's panels, and the manual import's worker.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include "database/pg_connection.h"

class QTableWidgetItem;

namespace velmarn {

// Told of a panel read that failed (the window says an unreachable server).
using ReadFailureHandler = std::function<void(const std::exception&)>;

// "€" and the amount with two decimals, the sign after the euro sign (€-12.50).
QString money_text(double amount);

// A table item that sorts by the value (user-role data) and takes the money
// colour unless the value is 0.
QTableWidgetItem* colored_table_item(const QString& text, double value);

// A timestamp as the database writes it ("2024-03-01 20:15:07[.123]"), as
// wall-clock time without a zone (UTC arithmetic, so no daylight-saving
// jump enters a gap); none for a text that is not one.
std::optional<QDateTime> parse_db_timestamp(std::string_view text);

// What the filter panel selects: the texts of the period, stake and room
// lists and the two custom dates.
struct HandFilterSelection {
  QString period;
  QString stake;
  QString room;
  QDate date_from;
  QDate date_to;
};

// The win-rate header's figures of one computation.
struct StatisticsResult {
  std::int64_t total_hands = 0;
  double total_profit = 0.0;
  double total_ev = 0.0;
  double avg_stake = 0.0;
  double bb_100 = 0.0;
  double evbb_100 = 0.0;
  std::optional<double> std_dev_bb_100;
  std::optional<double> std_dev_ev_bb_100;
  std::optional<double> showdown_bb_100;
  std::optional<double> non_showdown_bb_100;
  std::optional<double> run_index;
};

// Built once per header computation and shared by its queries: the names are
// parameter $1, the filter conditions' parameters follow.
struct QueryContext {
  std::string source;         // the FROM item "h" of the player results read
  std::string player_filter;  // ties the rows h to the names
  std::string where_clause;   // the conditions on hands h joined by AND, or "1=1"
  pg::Params main_params;     // the names, then the conditions' parameters
  std::size_t name_count = 0;
};

// One row of the hands panel's page query.
struct HandListRow {
  QString hand_id;
  std::optional<QDateTime> date;
  QString position;
  QString cards;
  double net_won = 0.0;
  double ev = 0.0;
};

// One hand read by the sessions panel.
struct SessionHandRow {
  double epoch = 0.0;  // the date in seconds, wall-clock time taken as UTC
  std::optional<double> pnl;
  std::optional<double> ev;
  std::optional<double> stake;
};

// One session: a run of hands without a pause longer than five minutes.
struct SessionSummary {
  QDateTime first;
  QDateTime last;
  int hands = 0;
  double pnl = 0.0;
  double ev = 0.0;
  double avg_stake = 0.0;

  QString date_text() const;      // "%Y-%m-%d" of the first hand
  QString start_text() const;     // "%H:%M"
  QString end_text() const;       // "%H:%M"
  QString duration_text() const;  // "1h 5m", "45m"
  QString bb_100_text() const;    // two decimals; "0.00" without hands or stake
  QString evbb_100_text() const;
};

// The manual import's progress text of one pipeline report (phase, current,
// total, seconds since the start); none for a phase without labels.
std::optional<QString> import_progress_text(std::string_view phase, std::int64_t current,
                                            std::int64_t total, double elapsed);

// The result box's duration: "2m 5s" from a minute on, else "59.5s".
QString format_import_duration(double seconds);

// Runs one folder import for the "Importa Hand History" command and turns its
// progress reports into signals (queued to the window).
class ImportThread : public QThread {
  Q_OBJECT

 public:
  explicit ImportThread(const QString& folder, QObject* parent = nullptr);

  const QString& folder() const { return m_folder; }
  // Cooperative: the import stops at its next check and stores nothing,
  // unless it has committed already, in which case it runs to its end.
  void request_abort() { m_abort.store(true); }
  bool abort_requested() const { return m_abort.load(); }

  // Reports within a phase reach the window at most every this many ms.
  static constexpr int PROGRESS_INTERVAL_MS = 100;

  // The pipeline's progress callback (on the import's thread). The import
  // reports hand by hand; the window gets a new phase, a new total, the
  // first position and the end of a phase at once and the rest coalesced,
  // so its event queue never lags behind the import (nor behind a cancel).
  // Nothing is reported once a cancel was asked.
  void progress_callback(std::string_view phase, std::int64_t current, std::int64_t total,
                         double elapsed);

 signals:
  void progress_update(const QString& text);
  void progress_range(int current, int total);
  void import_finished(int imported, int duplicates, int errors, int unsupported, double seconds,
                       int empty_files, int other_room);
  void import_error(const QString& text);
  // The import stopped on request before its commit: nothing was stored.
  void import_aborted();

 protected:
  void run() override;

 private:
  QString m_folder;
  std::atomic<bool> m_abort{false};
  std::int64_t m_last_total = 0;  // the last total announced through progress_range
  std::string m_last_phase;
  bool m_positioned = false;      // the phase has reported a position
  QElapsedTimer m_since_report;
};

}  // namespace velmarn
