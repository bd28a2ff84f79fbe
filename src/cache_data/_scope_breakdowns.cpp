#include "cache_data/_scope_breakdowns.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "config/logging_config.h"
#include "controllers/autonote_controller.h"
#include "database/connection_pool.h"
#include "stats_builder/base_statistic.h"
#include "stats_builder/bulk_stats_generator.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("cache_data.autonote_builder");
  return logger;
}

// The flag rows are split by hand into this many parts read side by side:
// some conditions look into actions row by row, and that work is shared out.
constexpr int ROW_PARTS = 6;
// Flag rows below which one query reads them all.
constexpr std::int64_t ROWS_PER_PART = 60'000;

using Dim = NoteCellDim;
using DimInt = NoteCellDimInt;
using CellKey = NoteCellKey;
using Counts = std::vector<std::pair<std::int64_t, std::int64_t>>;  // per statistic
using Finest = NoteCellCounts;

struct Partial {
  Finest finest;
  std::string error;
};

// Counts of the statistics in scope per finest cell, over part `part` of
// `parts` of the rows; with `hands`, over those hands' rows only.
Partial finest_counts(const std::vector<std::string>& players, int part, int parts,
                      const std::vector<std::string>* hands) {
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
        " AND abs(hashtext(f.hand_id)) % $2 = $3";
    if (hands) sql += " AND f.hand_id = ANY($4::text[])";
    sql += " GROUP BY 1, 2, 3, 4";
    auto conn = get_postgres_connection();
    conn->exec("SET LOCAL jit = off");
    conn->exec("SET LOCAL work_mem = '256MB'");
    pg::Params params;
    params.add(players).add(parts).add(part);
    if (hands) params.add(*hands);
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

void add_counts(Counts& into, const Counts& from) {
  if (into.empty()) into.resize(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    into[i].first += from[i].first;
    into[i].second += from[i].second;
  }
}

// The finest counts of the players: every row in `parts` parts read side by
// side, or with `hands` those hands' few rows in one query.
Finest read_finest(const std::vector<std::string>& players, const std::vector<std::string>* hands,
                   int parts = ROW_PARTS) {
  if (hands) parts = 1;
  std::vector<QFuture<Partial>> running;
  for (int part = 0; part < parts; ++part) {
    running.push_back(QtConcurrent::run(
        [&players, part, parts, hands]() { return finest_counts(players, part, parts, hands); }));
  }
  Finest all;
  std::string error;
  for (auto& f : running) {
    Partial p = f.result();
    if (!p.error.empty() && error.empty()) error = p.error;
    for (auto& [cell, counts] : p.finest) add_counts(all[cell], counts);
  }
  if (!error.empty()) throw std::runtime_error(error);
  return all;
}

PlayerNoteBreakdowns breakdowns_of(const Finest& finest_cells) {
  PlayerNoteBreakdowns out;
  const std::size_t n = PREFLOP_SCOPE_STAT_IDS.size();
  // Every flag row lies in exactly one finest cell: summed into the seven
  // coarser ones, the counts are the grouping sets' counts.
  std::map<CellKey, Counts> cells;
  for (const auto& [finest, counts] : finest_cells) {
    const auto& [player, pos, stack, pc] = finest;
    for (int mask = 0; mask < 8; ++mask) {
      CellKey key{player, (mask & 1) ? pos : Dim(), (mask & 2) ? stack : Dim(),
                  (mask & 4) ? pc : DimInt()};
      add_counts(cells[key], counts);
    }
  }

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

// The statistics the kept counts hold, in their order.
std::string counts_scope() {
  std::string scope;
  for (const auto& id : PREFLOP_SCOPE_STAT_IDS) scope += (scope.empty() ? "" : ",") + id;
  return scope;
}

std::string counts_text(const Counts& counts) {
  std::string text = "{";
  for (const auto& [num, den] : counts) {
    if (text.size() > 1) text += ',';
    text += std::to_string(num) + ',' + std::to_string(den);
  }
  return text + "}";
}

}  // namespace

PlayerNoteBreakdowns scope_breakdowns_for_players(const std::vector<std::string>& players) {
  if (players.empty()) return {};
  return breakdowns_of(read_finest(players, nullptr));
}

NoteCountsUpdate read_note_counts_after_import(const std::vector<std::string>& players,
                                               const std::vector<std::string>& new_hand_ids) {
  NoteCountsUpdate u;
  {
    std::set<std::string> seen;
    for (const auto& p : players) {
      if (seen.insert(p).second) u.players.push_back(p);
    }
  }
  if (u.players.empty()) return u;
  const std::vector<std::string>& names = u.players;
  const std::string scope = counts_scope();
  const std::size_t n = PREFLOP_SCOPE_STAT_IDS.size();
  auto conn = get_postgres_connection();
  conn->exec("SET LOCAL jit = off");

  // Kept counts that cover every flag row of the player but the new hands'
  // can be advanced; the others (first time, other statistics, hands stored
  // or removed past the refresh) are counted again over all his rows.
  std::map<std::string, std::int64_t> kept_rows, new_rows;
  for (const auto& row : conn->exec("SELECT player_name, flag_rows FROM player_note_counts_state"
                                    " WHERE player_name = ANY($1::text[]) AND scope = $2",
                                    names, scope)) {
    kept_rows[row[0].as<std::string>()] = row[1].as<std::int64_t>();
  }
  for (const auto& row : conn->exec("SELECT player_name, COUNT(*) FROM hand_action_flags"
                                    " WHERE player_name = ANY($1::text[]) GROUP BY 1",
                                    names)) {
    u.flag_rows[row[0].as<std::string>()] = row[1].as<std::int64_t>();
  }
  for (const auto& row : conn->exec("SELECT player_name, COUNT(*) FROM hand_action_flags"
                                    " WHERE hand_id = ANY($2::text[])"
                                    " AND player_name = ANY($1::text[]) GROUP BY 1",
                                    names, new_hand_ids)) {
    new_rows[row[0].as<std::string>()] = row[1].as<std::int64_t>();
  }
  std::vector<std::string> recounted;
  std::int64_t recounted_rows = 0;
  for (const auto& name : names) {
    const auto kept = kept_rows.find(name);
    if (kept != kept_rows.end() && kept->second + new_rows[name] == u.flag_rows[name]) {
      u.advanced.push_back(name);
    } else {
      recounted.push_back(name);
      recounted_rows += u.flag_rows[name];
    }
  }

  if (!u.advanced.empty()) {
    conn->stream(
        "SELECT player_name, position, stack_range, player_count, counts FROM player_note_counts"
        " WHERE player_name = ANY($1::text[])",
        [&](const pg::Row& row) {
          CellKey key{std::string(row[0].view()), Dim(row[1].as<std::optional<std::string>>()),
                      Dim(row[2].as<std::optional<std::string>>()),
                      DimInt(row[3].as<std::optional<int>>())};
          const auto values = row[4].as<std::vector<std::int64_t>>();
          if (values.size() != 2 * n) throw std::runtime_error("conteggi note non validi");
          Counts counts;
          for (std::size_t i = 0; i < n; ++i) counts.emplace_back(values[2 * i], values[2 * i + 1]);
          u.cells.emplace(std::move(key), std::move(counts));
        },
        u.advanced);
    for (const auto& [cell, counts] : read_finest(u.advanced, &new_hand_ids)) {
      add_counts(u.cells[cell], counts);
    }
  }
  conn->rollback();
  if (!recounted.empty()) {
    // Splitting the rows pays only for a long history (the hero's).
    const int parts = recounted_rows >= ROWS_PER_PART ? ROW_PARTS : 1;
    for (auto& [cell, counts] : read_finest(recounted, nullptr, parts)) {
      u.cells[cell] = std::move(counts);
    }
  }
  u.recounted = recounted.size();
  return u;
}

PlayerNoteBreakdowns store_note_counts(const NoteCountsUpdate& u) {
  if (u.players.empty()) return {};
  // The players' counts replaced by what they are now, in one transaction.
  std::vector<std::string> player, counts;
  std::vector<std::optional<std::string>> position, stack;
  std::vector<std::optional<int>> player_count;
  for (const auto& [key, c] : u.cells) {
    const auto& [name, pos, st, pc] = key;
    player.push_back(name);
    position.push_back(*pos);
    stack.push_back(*st);
    player_count.push_back(*pc);
    counts.push_back(counts_text(c));
  }
  std::vector<std::int64_t> flag_rows;
  for (const auto& name : u.players) {
    const auto it = u.flag_rows.find(name);
    flag_rows.push_back(it == u.flag_rows.end() ? 0 : it->second);
  }
  auto conn = get_postgres_connection();
  conn->exec("DELETE FROM player_note_counts WHERE player_name = ANY($1::text[])", u.players);
  if (!player.empty()) {
    conn->exec(
        "INSERT INTO player_note_counts (player_name, position, stack_range, player_count, counts)"
        " SELECT p, pos, st, pc, c::bigint[] FROM unnest($1::text[], $2::text[], $3::text[],"
        " $4::int[], $5::text[]) AS u(p, pos, st, pc, c)",
        player, position, stack, player_count, counts);
  }
  conn->exec(
      "INSERT INTO player_note_counts_state (player_name, scope, flag_rows)"
      " SELECT p, $2, r FROM unnest($1::text[], $3::bigint[]) AS u(p, r)"
      " ON CONFLICT (player_name) DO UPDATE SET scope = EXCLUDED.scope,"
      " flag_rows = EXCLUDED.flag_rows",
      u.players, counts_scope(), flag_rows);
  conn->commit();
  VLOG_DEBUG(log(), "Conteggi note: {} giocatori aggiornati dalle nuove mani, {} ricontati",
             u.advanced.size(), u.recounted);
  return breakdowns_of(u.cells);
}

PlayerNoteBreakdowns scope_breakdowns_after_import(const std::vector<std::string>& players,
                                                   const std::vector<std::string>& new_hand_ids) {
  return store_note_counts(read_note_counts_after_import(players, new_hand_ids));
}

}  // namespace velmarn
