#pragma once

// Reading player_stats_cache back in tests, its keys and indexes, and a
// server-side COPY failure for chosen rows.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn::testing {

using CellKey = std::tuple<std::string, std::string, std::optional<std::string>,
                           std::optional<std::string>, std::optional<int>>;

struct CellFigures {
  double value = 0.0;
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
  bool operator==(const CellFigures&) const = default;
};

std::map<CellKey, CellFigures> read_cache(pg::Connection& conn);
// Every row as text, in key order (for comparing whole caches).
std::vector<std::string> cache_snapshot(pg::Connection& conn);
std::int64_t cache_rows(pg::Connection& conn);
bool has_unique_constraint(pg::Connection& conn);
std::set<std::string> cache_index_names(pg::Connection& conn);
// The five indexes, the unique key's index and the upsert's index.
std::set<std::string> expected_cache_indexes();

// Rows for `player` raise "injected COPY failure" inside the server; with
// once, only the first such row ever does.
void fail_cache_rows_of(pg::Connection& conn, const std::string& player, bool once);
void stop_failing_cache_rows(pg::Connection& conn);

}  // namespace velmarn::testing
