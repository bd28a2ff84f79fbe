#pragma once

// The filter conditions of the main window's panels and the win-rate header's
// figures. The conditions are SQL texts on the hands row "h" with numbered
// placeholders; every value is bound, never written into the text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QLabel>
#include <QStringList>

#include "GUI/dialogs/_main_window_models.h"
#include "database/pg_connection.h"
#include "database/sql_params.h"

class Ui_MainWindow;

namespace velmarn {

class VelmarnMainWindow;

// The names bound once: one name as a text, several as a text array.
class NamesParam {
 public:
  NamesParam(SqlParams& params, const std::vector<std::string>& names);
  // "col = $1" for one name, so that an index walk keeps its order for the
  // plan; "col = ANY($1::text[])" for several.
  std::string match(std::string_view column) const;
  bool single() const { return m_single; }

 private:
  std::string m_placeholder;
  bool m_single;
};

std::vector<std::string> to_std_names(const QStringList& names);

// The conditions joined by AND; "1=1" when there is none.
std::string join_conditions(const std::vector<std::string>& conditions);

// Condition builders shared by the header, the hands and the sessions panel.
namespace hand_filters {
// The hand has a pnl row of one of the names.
void player_exists(std::vector<std::string>& conditions, const NamesParam& names);
// "Oggi", "Questo mese", "Quest'anno"; nothing for any other text. Written as
// ranges on h.date, so the date index serves them.
void named_period(std::vector<std::string>& conditions, const QString& period);
// named_period, and the custom dates for "Custom Date".
void period(std::vector<std::string>& conditions, SqlParams& params,
            const HandFilterSelection& selection);
// The calendar day of h.date between the two dates, both included.
void custom_dates(std::vector<std::string>& conditions, SqlParams& params, const QDate& from,
                  const QDate& to);
// h.stake equal to the stake text read as a number (the server reads it; a
// text that is no number fails the query).
void stake(std::vector<std::string>& conditions, SqlParams& params, const QString& stake_text,
           std::string_view hands_alias = "h");
// "CoinPoker" and "PokerStars" by room; anything else adds nothing.
void room(std::vector<std::string>& conditions, SqlParams& params, const QString& room_text);
// Player, period, stake and room, in this order.
void all(std::vector<std::string>& conditions, SqlParams& params,
         const HandFilterSelection& selection, const NamesParam& names);
// The names' 50,000 most recent hands (by date, newest first; ties by hand
// id), restricted by the stake alone, as a condition on h.hand_id.
void last_50k(std::vector<std::string>& conditions, SqlParams& params,
              const HandFilterSelection& selection, const NamesParam& names);
}  // namespace hand_filters

inline constexpr int LAST_HANDS_LIMIT = 50000;
// The header, the sessions and the chart read one row per hand and player.
inline constexpr const char* PLAYER_RESULTS = "player_hand_results";
inline constexpr const char* LAST_50K_PERIOD = "Ultime 50k mani";
inline constexpr const char* CUSTOM_DATE_PERIOD = "Custom Date";

// The rows the header and the chart read, as a FROM item "h": the player
// results of the names, or for "Ultime 50k mani" their 50,000 most recent
// rows at the chosen stake (one name: those rows themselves; several: every
// row of those hands, by a condition added to `conditions`).
std::string results_source(SqlParams& params, const HandFilterSelection& selection,
                           const NamesParam& names, std::vector<std::string>& conditions);

// The header's query context for the names under the selection (the
// "Ultime 50k mani" condition included), over the player results "h".
QueryContext build_query_context(const std::vector<std::string>& names,
                                 const HandFilterSelection& selection);

// The base figures (hands, profit, EV, average stake, bb/100, EV bb/100) and,
// with include_expensive, the standard deviations, the showdown split and
// the Run index, over the hands of the context. Database errors are raised.
// Session settings of a panel read, local to the cursor's transaction.
void begin_panel_read(pg::Connection& cursor);

StatisticsResult query_statistics(pg::Connection& cursor, const QueryContext& context,
                                  bool include_expensive);

// The filter builders of the win-rate header, on the window's form.
class MainWindowStatsMixin {
 public:
  HandFilterSelection current_filter_selection() const;
  QueryContext _build_query_context(const std::vector<std::string>& names) const;

 protected:
  MainWindowStatsMixin() = default;
  ~MainWindowStatsMixin() = default;

 private:
  const VelmarnMainWindow& window() const;
};

HandFilterSelection filter_selection_from_form(const Ui_MainWindow& form);

}  // namespace velmarn
