#include "stats_builder/stat_query.h"

#include <string>

#include "database/connection_pool.h"
#include "database/pg_connection.h"

namespace velmarn {
namespace {

std::vector<QueryRow> run_on(pg::Connection& conn, const SqlQuery& query) {
  // SET LOCAL lasts until the end of the current transaction: the owner's
  // one on a shared connection, the borrowed connection's own one otherwise.
  // An autocommit connection has none, so the query gets a block of its own.
  const bool own_block = conn.autocommit();
  if (own_block) conn.exec("BEGIN");
  try {
    conn.exec(std::string("SET LOCAL work_mem = '") + STAT_QUERY_WORK_MEM + "'");
    // These queries are short; compiling their many conditions costs more
    // than it saves (the server's estimates put them above its JIT limits).
    conn.exec("SET LOCAL jit = off");
    pg::Params params;
    params.reserve(query.params.size());
    for (const auto& p : query.params) params.add(pg::Param{p, 0});
    const pg::Result result = conn.exec_params(query.text, params);
    std::vector<QueryRow> rows;
    rows.reserve(static_cast<std::size_t>(result.rows()));
    for (int r = 0; r < result.rows(); ++r) {
      QueryRow row;
      row.reserve(static_cast<std::size_t>(result.columns()));
      for (int c = 0; c < result.columns(); ++c) {
        if (result.is_null(r, c)) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(std::string(result.text(r, c)));
        }
      }
      rows.push_back(std::move(row));
    }
    if (own_block) conn.exec("COMMIT");
    return rows;
  } catch (...) {
    if (own_block) {
      try {
        conn.exec("ROLLBACK");
      } catch (const pg::DatabaseError&) {
        // The link is gone; nothing left to undo.
      }
    }
    throw;
  }
}

}  // namespace

std::vector<QueryRow> run_stat_query(pg::Connection* shared, const SqlQuery& query) {
  try {
    if (shared) return run_on(*shared, query);
    auto conn = get_postgres_connection();
    return run_on(*conn, query);
  } catch (const pg::DatabaseError& e) {
    throw StatQueryError(e.what());
  }
}

std::vector<StatResult> run_counts_together(const SqlQuery& query,
                                            const std::vector<const BaseStatistic*>& stats) {
  const auto rows = run_stat_query(nullptr, query);
  if (rows.size() != 1 || rows.front().size() != 2 * stats.size()) {
    throw StatQueryError("unexpected shape of the statistics' counts");
  }
  const auto count = [&](std::size_t column) -> std::int64_t {
    const auto& text = rows.front()[column];
    return text && !text->empty() ? std::stoll(*text) : 0;
  };
  std::vector<StatResult> out;
  out.reserve(stats.size());
  for (std::size_t i = 0; i < stats.size(); ++i) {
    out.push_back(stats[i]->_build_result(count(2 * i), count(2 * i + 1)));
  }
  return out;
}

}  // namespace velmarn
