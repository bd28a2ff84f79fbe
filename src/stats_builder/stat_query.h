#pragma once

// Running one statistic query: on the caller's shared connection or on a
// pooled one borrowed for the query, with work_mem raised for that
// transaction only.

#include <stdexcept>
#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

// A database failure of a statistic query.
class StatQueryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* STAT_QUERY_WORK_MEM = "64MB";

// All rows of the query as text. Raises StatQueryError on a database error.
std::vector<QueryRow> run_stat_query(pg::Connection* shared, const SqlQuery& query);

// A count of several statistics in one query (on a pooled connection): one
// row holding each statistic's numerator and denominator, in order. Raises
// StatQueryError on a database error or an answer of another shape.
std::vector<StatResult> run_counts_together(const SqlQuery& query,
                                            const std::vector<const BaseStatistic*>& stats);

}  // namespace velmarn
