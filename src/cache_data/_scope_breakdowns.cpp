#include "cache_data/_scope_breakdowns.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <map>
#include <stdexcept>
#include <tuple>

#include "controllers/autonote_controller.h"
#include "database/connection_pool.h"
#include "stats_builder/base_statistic.h"
#include "stats_builder/bulk_stats_generator.h"

namespace velmarn {
namespace {

// The flag rows are split by hand into this many parts read side by side:
// some conditions look into actions row by row, and that work is shared out.
constexpr int ROW_PARTS = 6;

// One dimension of a cell: aggregated over, or a value (none: NULL in the data).
using Dim = std::optional<std::optional<std::string>>;
using DimInt = std::optional<std::optional<int>>;
// (player, position, stack range, player count).
using CellKey = std::tuple<std::string, Dim, Dim, DimInt>;
using Counts = std::vector<std::pair<std::int64_t, std::int64_t>>;  // per statistic

struct Partial {
  std::map<CellKey, Counts> finest;  // counts per finest cell
  std::string error;
};

// Counts of the statistics in scope per finest cell, over one part of the rows.
Partial finest_counts(const std::vector<std::string>& players, int part) {
  Partial out;
  try {
    const StatSqlMap& map = statistic_sql_map();
    std::string sql = "SELECT f.player_name, f.position, f.stack_range, f.player_count";
    for (const auto& id : PREFLOP_SCOPE_STAT_IDS) {
      const StatSql& s = map.at(id);
      sql += ", COUNT(*) FILTER (WHERE " + numerator_condition_sql(s) + ")";
      const std::string den = denominator_condition_sql(s);
      sql += den.empty() ? std::string(", COUNT(*)") : ", COUNT(*) FILTER (WHERE " + den + ")";
    }
    sql +=
        " FROM hand_action_flags f WHERE f.player_name = ANY($1::text[])"
        " AND abs(hashtext(f.hand_id)) % $2 = $3 GROUP BY 1, 2, 3, 4";
    auto conn = get_postgres_connection();
    conn->exec("SET LOCAL jit = off");
    conn->exec("SET LOCAL work_mem = '256MB'");
    pg::Params params;
    params.add(players).add(ROW_PARTS).add(part);
    conn->stream_params(sql, params.span(), [&](const pg::Row& row) {
      CellKey key{std::string(row[0].view()), Dim(row[1].as<std::optional<std::string>>()),
                  Dim(row[2].as<std::optional<std::string>>()),
                  DimInt(row[3].as<std::optional<int>>())};
      Counts counts;
      for (std::size_t i = 0; i < PREFLOP_SCOPE_STAT_IDS.size(); ++i) {
        const int col = 4 + 2 * static_cast<int>(i);
        counts.emplace_back(row[col].as<std::int64_t>(), row[col + 1].as<std::int64_t>());
      }
      out.finest.emplace(std::move(key), std::move(counts));
    });
    conn->rollback();
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

}  // namespace

PlayerNoteBreakdowns scope_breakdowns_for_players(const std::vector<std::string>& players) {
  PlayerNoteBreakdowns out;
  if (players.empty()) return out;
  const std::size_t n = PREFLOP_SCOPE_STAT_IDS.size();
  std::vector<QFuture<Partial>> running;
  for (int part = 0; part < ROW_PARTS; ++part) {
    running.push_back(
        QtConcurrent::run([&players, part]() { return finest_counts(players, part); }));
  }
  // Every flag row lies in exactly one finest cell: summed into the seven
  // coarser ones, the counts are the grouping sets' counts.
  std::map<CellKey, Counts> cells;
  std::string error;
  for (auto& f : running) {
    const Partial p = f.result();
    if (!p.error.empty() && error.empty()) error = p.error;
    for (const auto& [finest, counts] : p.finest) {
      const auto& [player, pos, stack, pc] = finest;
      for (int mask = 0; mask < 8; ++mask) {
        CellKey key{player, (mask & 1) ? pos : Dim(), (mask & 2) ? stack : Dim(),
                    (mask & 4) ? pc : DimInt()};
        auto& sum = cells[key];
        if (sum.empty()) sum.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
          sum[i].first += counts[i].first;
          sum[i].second += counts[i].second;
        }
      }
    }
  }
  if (!error.empty()) throw std::runtime_error(error);

  for (const auto& [key, counts] : cells) {
    const auto& [player_name, pos, stack, pc] = key;
    // A cell of position "" (or stack range "", player count 0) has no place
    // of its own: a live breakdown leaves it out; so cells naming a dimension
    // the data leaves NULL.
    if (pos && (!*pos || (*pos)->empty())) continue;
    if (stack && (!*stack || (*stack)->empty())) continue;
    if (pc && (!*pc || **pc == 0)) continue;
    // Cells without a position but with another dimension are in no map.
    if (!pos && (stack || pc)) continue;
    const int depth = int{pos.has_value()} + int{stack.has_value()} + int{pc.has_value()};
    const std::string position = pos ? **pos : "ALL";
    const std::optional<std::string> stack_range = stack ? *stack : std::nullopt;
    const std::optional<int> count = pc ? *pc : std::nullopt;
    NoteBreakdowns& player = out[player_name];
    for (std::size_t i = 0; i < n; ++i) {
      const auto [num, den] = counts[i];
      if (den < BREAKDOWN_MIN_DENOMINATORS[static_cast<std::size_t>(depth)]) continue;
      const std::string& id = PREFLOP_SCOPE_STAT_IDS[i];
      NoteBreakdown* b = player.get(id);
      if (!b) {
        player.insert_or_assign(id, NoteBreakdown{});
        b = player.get(id);
      }
      b->add(position, count, stack_range, percentage_value(num, den), den);
    }
  }
  return out;
}

}  // namespace velmarn
