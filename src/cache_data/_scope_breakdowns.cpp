#include "cache_data/_scope_breakdowns.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

#include "controllers/autonote_controller.h"
#include "database/connection_pool.h"
#include "stats_builder/base_statistic.h"
#include "stats_builder/bulk_stats_generator.h"

namespace velmarn {
namespace {

// Statistics per query: the queries of one call run side by side.
constexpr std::size_t STATS_PER_QUERY = 3;

struct Partial {
  PlayerNoteBreakdowns breakdowns;
  std::string error;
};

Partial breakdowns_of(const std::vector<std::string>& stat_ids,
                      const std::vector<std::string>& players) {
  Partial out;
  try {
    auto conn = get_postgres_connection();
    conn->exec("SET LOCAL jit = off");
    conn->exec("SET LOCAL work_mem = '256MB'");
    pg::Params params;
    params.add(players);
    constexpr int FIRST_COUNT = 7;
    const StreetGroup group{"notes", stat_ids};
    conn->stream_params(build_street_query(group, true), params.span(), [&](const pg::Row& row) {
      const bool has_position = row[4].as<int>() == 0;
      const bool has_stack = row[5].as<int>() == 0;
      const bool has_count = row[6].as<int>() == 0;
      // A cell of position "" (or stack range "", player count 0) has no place
      // of its own: a live breakdown leaves it out.
      if (has_position && row[1].view().empty()) return;
      if (has_stack && row[2].view().empty()) return;
      if (has_count && (row[3].is_null() || row[3].as<int>() == 0)) return;
      // Cells without a position but with another dimension are in no map.
      if (!has_position && (has_stack || has_count)) return;
      const int depth = int{has_position} + int{has_stack} + int{has_count};
      std::optional<std::string> stack;
      if (has_stack) stack = std::string(row[2].view());
      std::optional<int> count;
      if (has_count) count = row[3].as<int>();
      const std::string position = has_position ? std::string(row[1].view()) : "ALL";
      NoteBreakdowns& player = out.breakdowns[std::string(row[0].view())];
      for (std::size_t i = 0; i < stat_ids.size(); ++i) {
        const int col = FIRST_COUNT + 2 * static_cast<int>(i);
        const std::int64_t num = row[col].is_null() ? 0 : row[col].as<std::int64_t>();
        const std::int64_t den = row[col + 1].is_null() ? 0 : row[col + 1].as<std::int64_t>();
        if (den < BREAKDOWN_MIN_DENOMINATORS[static_cast<std::size_t>(depth)]) continue;
        NoteBreakdown* b = player.get(stat_ids[i]);
        if (!b) {
          player.insert_or_assign(stat_ids[i], NoteBreakdown{});
          b = player.get(stat_ids[i]);
        }
        b->add(position, count, stack, percentage_value(num, den), den);
      }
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
  std::vector<QFuture<Partial>> running;
  for (std::size_t first = 0; first < PREFLOP_SCOPE_STAT_IDS.size(); first += STATS_PER_QUERY) {
    const auto begin = PREFLOP_SCOPE_STAT_IDS.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = PREFLOP_SCOPE_STAT_IDS.begin() +
                     static_cast<std::ptrdiff_t>(
                         std::min(PREFLOP_SCOPE_STAT_IDS.size(), first + STATS_PER_QUERY));
    std::vector<std::string> ids(begin, end);
    running.push_back(QtConcurrent::run(
        [ids = std::move(ids), &players]() { return breakdowns_of(ids, players); }));
  }
  std::string error;
  for (auto& f : running) {
    Partial p = f.result();
    if (!p.error.empty() && error.empty()) error = p.error;
    for (auto& [player, stats] : p.breakdowns) {
      NoteBreakdowns& mine = out[player];
      for (auto& [id, b] : stats) mine.insert_or_assign(id, std::move(b));
    }
  }
  if (!error.empty()) throw std::runtime_error(error);
  return out;
}

}  // namespace velmarn
