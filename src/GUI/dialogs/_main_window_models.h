#pragma once

// Plain records of the main window's panels.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QDate>
#include <QDateTime>
#include <QString>

#include "database/pg_connection.h"

class QTableWidgetItem;

namespace velmarn {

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

}  // namespace velmarn
