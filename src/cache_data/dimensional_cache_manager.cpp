/*
 * Looks up cached statistics in player_stats_cache, where a cell is a combination of position,
 * stack range and player count. The lookups for a given cell normalize the dimensions, append them
 * to a common SELECT as SQL conditions and convert the rows with one shared function. The two
 * batch methods go through the same helper and differ in whether invalid rows are fetched and kept
 * apart. Connections are taken outside the try blocks, so a pool failure is raised while a query
 * failure is logged and answered with an empty result.
 */
#include "cache_data/dimensional_cache_manager.h"

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/dimensional_schema_utils.h"

namespace velmarn {
namespace {

// row_of reads these columns by index, 0 to 8, so their order must change together with it. A
// column appended by a query starts at index 9.
constexpr const char* SELECT_COLUMNS =
    "SELECT player_name, stat_name, stat_value, count_value, sample_size, position,"
    " stack_range, player_count, updated_at::text";
// The parentheses matter: callers append more AND terms, which would otherwise bind to the second
// half of the OR alone.
const std::string SELECT_ROWS =
    std::string(SELECT_COLUMNS) + " FROM player_stats_cache WHERE (is_valid IS NULL OR is_valid)";

CachedStatRow row_of(const pg::Row& row) {
  CachedStatRow r;
  r.player_name = row.get<std::string>(0);
  r.stat_name = row.get<std::string>(1);
  r.value = row.get<double>(2);
  r.numerator = row.get<std::int64_t>(3);
  r.denominator = row.get<std::int64_t>(4);
  r.position = row.get<std::optional<std::string>>(5);
  r.stack_range = row.get<std::optional<std::string>>(6);
  r.player_count = row.get<std::optional<int>>(7);
  // Type and depth are not stored in the row; they are worked out from the three dimensions just
  // read.
  r.dimension_type = std::string(get_dimension_type(r.position, r.stack_range, r.player_count));
  r.dimension_depth = get_dimension_depth(r.position, r.stack_range, r.player_count);
  r.updated_at = row.get<std::optional<std::string>>(8).value_or("");
  return r;
}

// The cell as equality or IS NULL per dimension: the same rows as IS NOT
// DISTINCT FROM, and the unique key's index serves it.
void add_cell(std::string& sql, pg::Params& params, const Dimensions& cell) {
  // The terms continue the numbering of the parameters already added. After a player and a
  // statistic, a cell with position BTN, no stack range and 6 players gives position = $3,
  // stack_range IS NULL and player_count = $4.
  const auto& [position, stack_range, player_count] = cell;
  const auto text_term = [&](const char* column, const std::optional<std::string>& v) {
    if (v) {
      // Added before the size is read, because placeholders count from 1: the new size is the
      // number of this value.
      params.add(*v);
      sql += std::string(" AND ") + column + " = $" + std::to_string(params.size());
    } else {
      sql += std::string(" AND ") + column + " IS NULL";
    }
  };
  text_term("position", position);
  text_term("stack_range", stack_range);
  if (player_count) {
    params.add(*player_count);
    sql += " AND player_count = $" + std::to_string(params.size());
  } else {
    sql += " AND player_count IS NULL";
  }
}

}  // namespace

DimensionalCacheManager::DimensionalCacheManager()
    : m_log(get_logger("cache_data.dimensional_cache_manager")) {}

std::optional<CachedStatRow> DimensionalCacheManager::get_dimensional_stat_from_cache(
    const std::string& player_name, const std::string& stat_name,
    const std::optional<std::string>& position, const std::optional<std::string>& stack_range,
    std::optional<int> player_count) {
  auto conn = get_postgres_connection();  // a pool failure reaches the caller
  try {
    // Normalized before the terms are built, so an empty text or a count of 0 becomes IS NULL and
    // not a comparison with that value.
    const Dimensions cell = normalize_dimensions(position, stack_range, player_count);
    pg::Params params;
    params.add(player_name).add(stat_name);
    std::string sql = SELECT_ROWS + " AND player_name = $1 AND stat_name = $2";
    add_cell(sql, params, cell);
    sql += " LIMIT 1";
    const pg::Result result = conn->exec_params(sql, params);
    // The query changes nothing, so rolling back simply ends its transaction; the fetched rows are
    // still read afterwards.
    conn->rollback();
    if (result.empty()) {
      VLOG_DEBUG(m_log, "Cache MISS: {}.{}", player_name, stat_name);
      return std::nullopt;
    }
    CachedStatRow row = row_of(result[0]);
    VLOG_DEBUG(m_log, "Cache HIT: {}.{} (depth {})", player_name, stat_name, row.dimension_depth);
    return row;
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error retrieving stat from cache for {}.{}: {}", player_name, stat_name,
               e.what());
    // The caller gets the same answer as for a miss; the log tells them apart, an error here and a
    // debug line there.
    return std::nullopt;
  }
}

std::vector<CachedStatRow> DimensionalCacheManager::get_all_dimensional_stats(
    const std::string& player_name, const std::string& stat_name) {
  auto conn = get_postgres_connection();
  try {
    // PostgreSQL sorts NULL last in ascending order; replacing a NULL count by 0 puts the
    // aggregate ahead of positive counts instead: NULL, 2, 6.
    const pg::Result result =
        conn->exec(SELECT_ROWS +
                       " AND player_name = $1 AND stat_name = $2 ORDER BY COALESCE(position, '~'),"
                       " COALESCE(stack_range, '~'), COALESCE(player_count, 0)",
                   player_name, stat_name);
    conn->rollback();
    std::vector<CachedStatRow> rows;
    rows.reserve(static_cast<std::size_t>(result.rows()));
    for (const auto& row : result) rows.push_back(row_of(row));
    VLOG_INFO(m_log, "{} dimensional rows for {}.{}", rows.size(), player_name, stat_name);
    return rows;
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error retrieving all dimensional stats for {}.{}: {}", player_name,
               stat_name, e.what());
    return {};
  }
}

namespace {

// The rows of one cell for the ids, in one query; with_invalid, the invalid
// rows too, handed to `add` with their validity. A later row of a statistic
// wins.
template <class Add>
void read_cell_rows(pg::Connection& conn, const std::string& player_name,
                    const std::vector<std::string>& stat_ids,
                    const std::optional<std::string>& position,
                    const std::optional<std::string>& stack_range,
                    std::optional<int> player_count, bool with_invalid, Add add) {
  // Normalized once for the whole batch, since the ids share one cell.
  const Dimensions cell = normalize_dimensions(position, stack_range, player_count);
  pg::Params params;
  params.add(player_name).add(stat_ids);
  // WHERE TRUE gives this form a condition to extend, so the same AND terms fit both. IS DISTINCT
  // FROM FALSE yields true for NULL as well as true, matching the filter in SELECT_ROWS.
  std::string sql = with_invalid ? std::string(SELECT_COLUMNS) +
                                       ", is_valid IS DISTINCT FROM FALSE FROM player_stats_cache"
                                       " WHERE TRUE"
                                 : SELECT_ROWS;
  // The ids travel as one array parameter, so the text of the query does not grow with them. An id
  // without a row yields nothing, and a repeated id does not repeat its row.
  sql += " AND player_name = $1 AND stat_name = ANY($2)";
  add_cell(sql, params, cell);
  const pg::Result result = conn.exec_params(sql, params);
  conn.rollback();
  // Column 9 exists only in the form with invalid rows; the short circuit avoids reading it in the
  // other, whose rows are valid by the filter.
  for (const auto& row : result) add(row_of(row), !with_invalid || row.get<bool>(9));
}

}  // namespace

OrderedMap<std::string, CachedStatRow> DimensionalCacheManager::get_stats_batch_from_cache(
    const std::string& player_name, const std::vector<std::string>& stat_ids,
    const std::optional<std::string>& position, const std::optional<std::string>& stack_range,
    std::optional<int> player_count) {
  OrderedMap<std::string, CachedStatRow> out;
  // Checked before a connection is taken, so an empty request costs the pool nothing.
  if (stat_ids.empty()) return out;
  auto conn = get_postgres_connection();
  try {
    read_cell_rows(*conn, player_name, stat_ids, position, stack_range, player_count, false,
                   [&](CachedStatRow r, bool) {
                     // Copied first because the row is moved in the next call, and a reference to
                     // its own name would point into the object being moved from.
                     const std::string key = r.stat_name;
                     out.insert_or_assign(key, std::move(r));
                   });
    return out;
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error retrieving batch stats for {}: {}", player_name, e.what());
    // Returns a new empty map rather than the partly filled one, so a conversion failure midway
    // does not pass for a complete batch.
    return {};
  }
}

DimensionalCacheManager::CellRows DimensionalCacheManager::get_stats_batch_with_invalid(
    const std::string& player_name, const std::vector<std::string>& stat_ids,
    const std::optional<std::string>& position, const std::optional<std::string>& stack_range,
    std::optional<int> player_count) {
  CellRows out;
  if (stat_ids.empty()) return out;
  auto conn = get_postgres_connection();
  try {
    // Each row goes to one of the two maps by its validity flag; an id found in neither has no row
    // for this cell.
    read_cell_rows(*conn, player_name, stat_ids, position, stack_range, player_count, true,
                   [&](CachedStatRow r, bool valid) {
                     const std::string key = r.stat_name;
                     (valid ? out.valid : out.invalid).insert_or_assign(key, std::move(r));
                   });
    return out;
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error retrieving batch stats for {}: {}", player_name, e.what());
    // Both maps are dropped together, so a caller cannot take stale values for the full answer
    // after an error.
    return {};
  }
}

}  // namespace velmarn
