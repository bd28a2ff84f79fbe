#pragma once

// The stake and period filter of the hand-history deletion and export: which
// rows of `hands` they act on. Values are always bound as parameters.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn {

struct HandHistoryFilter {
  // The button blind as decimal text ("0.25"), compared as a decimal amount.
  std::optional<std::string> stake;
  // Calendar dates "yyyy-MM-dd", both ends included. A hand without a date
  // never matches a range.
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};

// The conditions on `hands` under the alias `h` ("TRUE" when there are
// none); parameters are appended to params, numbered after those already there.
std::string hand_filter_where(const HandHistoryFilter& filter, pg::Params& params);

// The hand ids that meet the filter, in no particular order.
std::vector<std::string> collect_hand_ids(pg::Connection& conn, const HandHistoryFilter& filter);

std::int64_t count_filtered_hands(pg::Connection& conn, const HandHistoryFilter& filter);

}  // namespace velmarn
