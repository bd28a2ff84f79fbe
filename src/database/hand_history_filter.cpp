/*
 * Turns a stake and date filter into a WHERE clause with numbered placeholders, and runs it to
 * list or count hands. Both queries take their clause from the same builder, so they select the
 * same rows for the same filter.
 */
#include "database/hand_history_filter.h"

#include <fmt/format.h>

namespace velmarn {

std::string hand_filter_where(const HandHistoryFilter& filter, pg::Params& params) {
  std::vector<std::string> conditions;
  if (filter.stake) {
    params.add(pg::Param{*filter.stake, pg::oid::NUMERIC});
    // The size after adding is the number of the value just bound: the first one becomes $1.
    conditions.push_back(fmt::format("h.stake = ${}", params.size()));
  }
  // Whole days as a half-open range on the timestamp, so the date index serves it.
  if (filter.date_from) {
    params.add(*filter.date_from);
    conditions.push_back(fmt::format("h.date >= ${}::date", params.size()));
  }
  if (filter.date_to) {
    params.add(*filter.date_to);
    // With date_to "2024-03-31" the bound is before 2024-04-01, so a hand at 23:59 on the 31st
    // still matches.
    conditions.push_back(fmt::format("h.date < ${}::date + 1", params.size()));
  }
  // Keeps "WHERE " followed by a valid condition when no filter is set.
  if (conditions.empty()) return "TRUE";
  return fmt::format("{}", fmt::join(conditions, " AND "));
}

std::vector<std::string> collect_hand_ids(pg::Connection& conn, const HandHistoryFilter& filter) {
  pg::Params params;
  const std::string where = hand_filter_where(filter, params);
  std::vector<std::string> ids;
  conn.stream_params("SELECT h.hand_id FROM hands h WHERE " + where, params.span(),
                     [&ids](const pg::Row& row) { ids.emplace_back(row[0].view()); });
  return ids;
}

std::int64_t count_filtered_hands(pg::Connection& conn, const HandHistoryFilter& filter) {
  pg::Params params;
  const std::string where = hand_filter_where(filter, params);
  return conn.exec_params("SELECT COUNT(*) FROM hands h WHERE " + where, params)
      .scalar<std::int64_t>();
}

}  // namespace velmarn
