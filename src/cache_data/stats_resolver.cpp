/*
 * Answers requests for players' statistics from cached rows and, for players who have invalid
 * rows, fills the gaps with live figures. Each lookup reads the requested ids in a batch and
 * splits them into hits and misses; misses are pursued only when is_player_in_rebuild() holds. The
 * get_stats and get_all_stats functions then count them live at once, while the get_cached
 * functions return stale figures with a list of ids to recount, which complete_cached_stats()
 * works through later. Group lookups resolve each name separately and add up the counts through
 * add_to_sum(). The in-rebuild set and the cache manager are shared by all callers under one
 * mutex.
 */
#include "cache_data/stats_resolver.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "stats_builder/general_stats.h"
#include "stats_builder/lines_stats.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

using Clock = std::chrono::steady_clock;
using PlayerSet = std::unordered_set<std::string>;

std::shared_ptr<spdlog::logger> log() {
  static auto logger = get_logger("cache_data.stats_resolver");
  return logger;
}

// The in-rebuild set and its time stamp, replaced together under the mutex;
// readers take the whole snapshot.
struct ResolverState {
  // Guards the three fields below; it is not held during database reads.
  std::mutex mutex;
  // The set is never modified once published, only replaced, so a reader can go on using its
  // snapshot after the lock is released. It starts empty rather than null.
  std::shared_ptr<const PlayerSet> in_rebuild = std::make_shared<PlayerSet>();
  // Empty means the set was never read or has been expired; either way the next reader queries the
  // database.
  std::optional<Clock::time_point> read_at;
  std::unique_ptr<DimensionalCacheManager> manager;
};

ResolverState& state() {
  static ResolverState s;
  return s;
}

// Returns the stored set while it is at most IN_REBUILD_TTL_S seconds old, otherwise reads a new
// one and publishes it with a new time stamp.
std::shared_ptr<const PlayerSet> in_rebuild_snapshot() {
  ResolverState& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (s.read_at &&
        std::chrono::duration<double>(Clock::now() - *s.read_at).count() <= IN_REBUILD_TTL_S) {
      return s.in_rebuild;
    }
  }
  // Read outside the lock: two threads finding the set stale may both read it.
  auto fresh = std::make_shared<PlayerSet>();
  // The recursion jumps from one name to the next greater one. With 300 invalid rows for Anna and
  // 5 for Bob, it yields Anna, Bob and then NULL, three probes instead of 305 rows. The NULL row
  // stops the recursion and the last WHERE drops it.
  try {
    auto conn = get_postgres_connection();
    // One probe of the invalid rows' index per player in rebuild, however
    // many rows an import marked.
    for (const auto& row : conn->exec(
             "WITH RECURSIVE invalid(name) AS ("
             " (SELECT player_name FROM player_stats_cache WHERE is_valid = FALSE"
             "  ORDER BY player_name LIMIT 1)"
             " UNION ALL"
             " SELECT (SELECT c.player_name FROM player_stats_cache c"
             "         WHERE c.is_valid = FALSE AND c.player_name > invalid.name"
             "         ORDER BY c.player_name LIMIT 1)"
             " FROM invalid WHERE invalid.name IS NOT NULL)"
             " SELECT name FROM invalid WHERE name IS NOT NULL")) {
      fresh->insert(row.get<std::string>(0));
    }
    // Nothing was written; this just ends the read transaction.
    conn->rollback();
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "[stats_resolver] lettura is_valid=FALSE non riuscita: {}", e.what());
    // Names read before the failure are dropped, and the empty set is still stored with a time
    // stamp below. Until it expires, players count as not in rebuild and their misses are not
    // computed live, which also keeps a failing query from being repeated on every lookup.
    fresh->clear();
  }
  std::lock_guard lock(s.mutex);
  s.in_rebuild = fresh;
  s.read_at = Clock::now();
  return fresh;
}

// Takes the cached value as stored, without recomputing it from the counts. The denominator
// doubles as the sample size, and a single observation is enough for enough_sample.
StatResult scalar_of(const CachedStatRow& row) {
  StatResult r;
  r.stat_id = row.stat_name;
  r.value = row.value;
  r.numerator = row.numerator;
  r.denominator = row.denominator;
  r.sample_size = row.denominator;
  r.enough_sample = row.denominator > 0;
  return r;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + ids[i];
  return out + "]";
}

// Live figures of the missed ids, appended after the hits. The flag
// statistics are counted together in one pass over the player's rows and the
// line statistics in one over his hands (one query each would read them over
// and over); the flags' pass runs beside the others, which go one after the
// other on a second connection. A pass that fails is done one by one.
void compute_live(StatResultMap& out, const std::string& player_name,
                  const std::vector<std::string>& missed,
                  const std::optional<std::string>& position,
                  const std::optional<std::string>& stack_range, std::optional<int> player_count) {
  // stats, results and missed share one index, and the three groups hold such indices. An id whose
  // statistic could not be created keeps a null pointer here.
  std::vector<std::unique_ptr<BaseStatistic>> stats(missed.size());
  std::vector<std::size_t> flags, lines, single;
  for (std::size_t i = 0; i < missed.size(); ++i) {
    try {
      stats[i] = get_stat(missed[i]);
    } catch (const std::exception& e) {
      VLOG_WARNING(log(), "[stats_resolver] live calc failed player={} stat={}: {}", player_name,
                   missed[i], e.what());
    }
    // A dynamic_cast of a null pointer gives null, so an id without a statistic joins no group and
    // ends up without a result. A statistic of both kinds would be counted with the flags, as that
    // test comes first.
    if (dynamic_cast<const FlagBasedStatistic*>(stats[i].get())) {
      flags.push_back(i);
    } else if (dynamic_cast<const LineStatistic*>(stats[i].get())) {
      lines.push_back(i);
    } else if (stats[i]) {
      single.push_back(i);
    }
  }
  std::vector<std::optional<StatResult>> results(missed.size());
  // Each calculation has its own try, so a failure costs only that statistic and the rest of the
  // group still gets its figures.
  const auto one_by_one = [&](const std::vector<std::size_t>& group) {
    for (const std::size_t i : group) {
      try {
        results[i] = stats[i]->calculate(player_name, position, stack_range, player_count);
      } catch (const std::exception& e) {
        VLOG_WARNING(log(), "[stats_resolver] live calc failed player={} stat={}: {}",
                     player_name, missed[i], e.what());
      }
    }
  };
  // The statistics of `group` (indices, of the kind of `tag`) in one pass.
  const auto together = [&](auto tag, const std::vector<std::size_t>& group,
                            const auto& calculate) {
    // Without this an empty group would still start a pass over the player's data.
    if (group.empty()) return;
    using T = typename decltype(tag)::type;
    std::vector<const T*> typed;
    for (const std::size_t i : group) typed.push_back(dynamic_cast<const T*>(stats[i].get()));
    try {
      const auto counted = calculate(typed, player_name, position, stack_range, player_count);
      // Relies on calculate returning one result per statistic in the order of typed, which is the
      // order of group. Group {1, 4} puts counted[0] into results[1] and counted[1] into
      // results[4].
      for (std::size_t k = 0; k < group.size(); ++k) results[group[k]] = counted[k];
    } catch (const std::exception& e) {
      VLOG_WARNING(log(), "[stats_resolver] live calc of {} stats together failed player={}: {}",
                   group.size(), player_name, e.what());
      one_by_one(group);
    }
  };
  // Both threads write into results without a lock: every index belongs to a single group and the
  // vector is not resized, so they touch different elements. The lambda refers to locals of this
  // function, which is sound because the future of std::async waits for its task even when an
  // exception unwinds the stack.
  auto others = std::async(std::launch::async, [&] {
    together(std::type_identity<LineStatistic>{}, lines, calculate_line_statistics);
    one_by_one(single);
  });
  together(std::type_identity<FlagBasedStatistic>{}, flags, calculate_flag_statistics);
  // Must come before results is read below; it also rethrows whatever escaped the other thread.
  others.get();
  for (std::size_t i = 0; i < missed.size(); ++i) {
    // An id without a result is left out of the map instead of being given a zero, so callers must
    // allow for absent ids.
    if (results[i]) out.insert_or_assign(missed[i], std::move(*results[i]));
  }
}

}  // namespace

// The manager is created on first use and never replaced, so the returned reference stays valid
// after the lock is released.
DimensionalCacheManager& resolver_cache_manager() {
  ResolverState& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.manager) s.manager = std::make_unique<DimensionalCacheManager>();
  return *s.manager;
}

// Being in rebuild means having at least one row with is_valid = FALSE in player_stats_cache, not
// being listed in the queue. The answer comes from the snapshot and can therefore lag behind the
// database by up to IN_REBUILD_TTL_S.
bool is_player_in_rebuild(const std::string& player_name) {
  return in_rebuild_snapshot()->contains(player_name);
}

namespace detail {
// Clears only the time stamp, leaving the old set for those who hold it; the next lookup reads the
// database again. The rebuild worker calls this after its commit, since a read made earlier would
// still find the player's invalid rows.
void expire_in_rebuild_set() {
  ResolverState& s = state();
  std::lock_guard lock(s.mutex);
  s.read_at.reset();
}
}  // namespace detail

StatResultMap get_stats_for_player(const std::string& player_name,
                                   const std::vector<std::string>& stat_ids,
                                   const std::optional<std::string>& position,
                                   const std::optional<std::string>& stack_range,
                                   std::optional<int> player_count) {
  // One query for all the ids: a report street of a population reads
  // hundreds of players, each in one round trip instead of one per statistic.
  OrderedMap<std::string, CachedStatRow> rows;
  // A failed read leaves rows empty, so every id becomes a miss: a player in rebuild is then
  // computed live in full, and another gets an empty map.
  try {
    rows = resolver_cache_manager().get_stats_batch_from_cache(player_name, stat_ids, position,
                                                               stack_range, player_count);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "[stats_resolver] cache read error {} ({} stat): {}", player_name,
               stat_ids.size(), e.what());
    rows.clear();
  }
  StatResultMap out;
  std::vector<std::string> missed;
  for (const auto& id : stat_ids) {
    // Repeated ids are dropped here if already found, and by the search below if already missed,
    // so that none is computed twice.
    if (out.contains(id)) continue;
    if (const CachedStatRow* row = rows.get(id)) {
      out.insert_or_assign(id, scalar_of(*row));
    } else if (std::find(missed.begin(), missed.end(), id) == missed.end()) {
      missed.push_back(id);
    }
  }
  if (missed.empty()) return out;
  // Without invalid rows no rebuild is expected to fill the gap, so a missing row is final. For
  // ids A, B, C with B uncached, the caller gets A and C here, and B as well only if the player is
  // in rebuild.
  if (!is_player_in_rebuild(player_name)) {
    VLOG_DEBUG(log(),
               "[stats_resolver] cache miss for player={} stat={} (not in rebuild, no live "
               "fallback)",
               player_name, joined(missed));
    return out;
  }
  compute_live(out, player_name, missed, position, stack_range, player_count);
  return out;
}

// Same path as get_stats_for_player(), over every id in the registry and without its check for
// repeats. The log gives a count instead of the ids because the list can be long.
StatResultMap get_all_stats_for_player(const std::string& player_name,
                                       const std::optional<std::string>& position,
                                       const std::optional<std::string>& stack_range,
                                       std::optional<int> player_count) {
  const std::vector<std::string> ids = list_all_stat_ids();
  OrderedMap<std::string, CachedStatRow> rows;
  try {
    rows = resolver_cache_manager().get_stats_batch_from_cache(player_name, ids, position,
                                                               stack_range, player_count);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "[stats_resolver] batch cache read error {} ({} stat): {}", player_name,
               ids.size(), e.what());
    rows.clear();
  }
  StatResultMap out;
  std::vector<std::string> missed;
  for (const auto& id : ids) {
    if (const CachedStatRow* row = rows.get(id)) {
      out.insert_or_assign(id, scalar_of(*row));
    } else {
      missed.push_back(id);
    }
  }
  if (missed.empty()) return out;
  if (!is_player_in_rebuild(player_name)) {
    VLOG_DEBUG(log(),
               "[stats_resolver] batch cache miss for player={} count={} (not in rebuild, no "
               "live fallback)",
               player_name, missed.size());
    return out;
  }
  compute_live(out, player_name, missed, position, stack_range, player_count);
  return out;
}

// Adds counts and derives the value from the totals, never averaging values: 10 of 20 plus 30 of
// 100 makes 40 of 120, a third, where the mean of 50% and 30% would say 40%.
void add_to_sum(StatResultMap& sum, const StatResult& member) {
  StatResult* total = sum.get(member.stat_id);
  if (!total) {
    // The first member is copied whole, so a sum over one player keeps his value exactly as it was
    // resolved.
    sum.insert(member.stat_id, member);
    return;
  }
  total->numerator += member.numerator;
  total->denominator += member.denominator;
  total->sample_size = total->denominator;
  total->enough_sample = total->denominator > 0;
  if (total->denominator > 0) {
    // This statistic is a plain ratio, not a percentage: totals of 6 and 4 give 1.5. Another
    // statistic of that kind would need its own case here.
    total->value = member.stat_id == "af_general"
                       ? round_2(static_cast<double>(total->numerator) /
                                 static_cast<double>(total->denominator))
                       : percentage_value(total->numerator, total->denominator);
  } else {
    // No observations in any member so far, so there is nothing to divide; the latest member's
    // value stands in.
    total->value = member.value;
  }
}

namespace {

// Calls resolve once per entry of player_names, in order. A name listed twice is therefore counted
// twice, and an empty list gives an empty map.
template <class Resolve>
StatResultMap sum_over(const std::vector<std::string>& player_names, Resolve resolve) {
  StatResultMap sum;
  for (const auto& name : player_names) {
    for (auto [id, result] : resolve(name)) {
      // add_to_sum() finds the total by stat_id, so the map's key is copied into the result to
      // make sure the two agree.
      result.stat_id = id;
      add_to_sum(sum, result);
    }
  }
  return sum;
}

}  // namespace

// Each player is resolved by himself, so live figures of one in rebuild are added to cached
// figures of the others. A player lacking a statistic adds nothing to it.
StatResultMap get_aggregated_stats_for_players(const std::vector<std::string>& player_names,
                                               const std::vector<std::string>& stat_ids,
                                               const std::optional<std::string>& position,
                                               const std::optional<std::string>& stack_range,
                                               std::optional<int> player_count) {
  return sum_over(player_names, [&](const std::string& name) {
    return get_stats_for_player(name, stat_ids, position, stack_range, player_count);
  });
}

StatResultMap get_all_stats_for_players(const std::vector<std::string>& player_names,
                                        const std::optional<std::string>& position,
                                        const std::optional<std::string>& stack_range,
                                        std::optional<int> player_count) {
  return sum_over(player_names, [&](const std::string& name) {
    return get_all_stats_for_player(name, position, stack_range, player_count);
  });
}

CachedStats get_cached_stats_for_player(const std::string& player_name,
                                        const std::optional<std::string>& position,
                                        const std::optional<std::string>& stack_range,
                                        std::optional<int> player_count) {
  return get_cached_stats_for_player(player_name, list_all_stat_ids(), position, stack_range,
                                     player_count);
}

// Never computes anything live. With A valid, B invalid and C absent, a player in rebuild gets
// results A and B (B stale) and live = {B, C}; any other player gets A alone and an empty live
// list, so his stale figures are not shown.
CachedStats get_cached_stats_for_player(const std::string& player_name,
                                        const std::vector<std::string>& ids,
                                        const std::optional<std::string>& position,
                                        const std::optional<std::string>& stack_range,
                                        std::optional<int> player_count) {
  DimensionalCacheManager::CellRows rows;
  try {
    rows = resolver_cache_manager().get_stats_batch_with_invalid(player_name, ids, position,
                                                                 stack_range, player_count);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "[stats_resolver] batch cache read error {} ({} stat): {}", player_name,
               ids.size(), e.what());
    rows = {};
  }
  CachedStats out;
  std::vector<std::string> missed;
  for (const auto& id : ids) {
    if (const CachedStatRow* row = rows.valid.get(id)) {
      out.results.insert_or_assign(id, scalar_of(*row));
    } else {
      missed.push_back(id);
    }
  }
  // With no misses the first test settles it, and the in-rebuild set is not consulted.
  if (missed.empty() || !is_player_in_rebuild(player_name)) return out;
  for (const auto& id : missed) {
    if (const CachedStatRow* row = rows.invalid.get(id)) {
      out.results.insert_or_assign(id, scalar_of(*row));
    }
  }
  // Holds every miss, including those given a stale figure above; this is how
  // complete_cached_stats() tells stale results from valid ones.
  out.live = std::move(missed);
  return out;
}

CachedStats get_cached_stats_for_players(const std::vector<std::string>& player_names,
                                         const std::optional<std::string>& position,
                                         const std::optional<std::string>& stack_range,
                                         std::optional<int> player_count) {
  return get_cached_stats_for_players(player_names, list_all_stat_ids(), position, stack_range,
                                      player_count);
}

CachedStats get_cached_stats_for_players(const std::vector<std::string>& player_names,
                                         const std::vector<std::string>& stat_ids,
                                         const std::optional<std::string>& position,
                                         const std::optional<std::string>& stack_range,
                                         std::optional<int> player_count) {
  CachedStats out;
  out.summed = true;
  // The lambda fills out.live while sum_over() is still building the sum, which is assigned to
  // out.results only at the end.
  out.results = sum_over(player_names, [&](const std::string& name) {
    CachedStats member =
        get_cached_stats_for_player(name, stat_ids, position, stack_range, player_count);
    // The lists are joined without removing repeats: an id missed by three members appears three
    // times, with no record of whose it was.
    out.live.insert(out.live.end(), member.live.begin(), member.live.end());
    return std::move(member.results);
  });
  return out;
}

// cached must be the answer for this same player, position, stack range and player count; nothing
// here checks it, and a mismatch would mix figures of different cells. The in-rebuild set is not
// asked again, since the live list already records that decision.
StatResultMap complete_cached_stats(const std::string& player_name, const CachedStats& cached,
                                    const std::optional<std::string>& position,
                                    const std::optional<std::string>& stack_range,
                                    std::optional<int> player_count) {
  StatResultMap out;
  const std::set<std::string> live(cached.live.begin(), cached.live.end());
  for (const auto& [id, result] : cached.results) {
    // Stale figures are left behind before the recount, so an id whose live calculation fails is
    // absent from the answer instead of showing an old number.
    if (!live.contains(id)) out.insert_or_assign(id, result);
  }
  compute_live(out, player_name, cached.live, position, stack_range, player_count);
  return out;
}

// Gives one statistic across its position, stack range and player count cells. The cached rows are
// used only if the overall row is among them; otherwise they are discarded, and the breakdown is
// computed live for a player in rebuild or returned empty for another.
StatBreakdown get_stats_breakdown_for_player(const std::string& player_name,
                                             const std::string& stat_id) {
  StatBreakdown empty;
  empty.stat_id = stat_id;
  std::vector<CachedStatRow> cached;
  try {
    cached = resolver_cache_manager().get_all_dimensional_stats(player_name, stat_id);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "[stats_resolver] breakdown cache read error {}.{}: {}", player_name, stat_id,
               e.what());
    cached.clear();
  }
  std::vector<BreakdownRow> rows;
  bool has_aggregate = false;
  for (const auto& c : cached) {
    BreakdownRow r;
    // Cached rows write "not restricted" as an empty string or a player count of 0. These become
    // unset fields, so a row with all three unset is the overall one.
    if (c.position && !c.position->empty()) r.position = c.position;
    if (c.stack_range && !c.stack_range->empty()) r.stack_range = c.stack_range;
    if (c.player_count && *c.player_count != 0) r.player_count = c.player_count;
    r.value = c.value;
    r.denominator = c.denominator;
    if (!r.position && !r.stack_range && !r.player_count) has_aggregate = true;
    rows.push_back(std::move(r));
  }
  // Rows for single positions without an overall row do not pass this test, so a partly filled
  // cache is not presented as a full breakdown.
  if (has_aggregate) return HUDStatsEngine::_format_breakdown(rows, stat_id);
  if (!is_player_in_rebuild(player_name)) {
    VLOG_DEBUG(log(),
               "[stats_resolver] breakdown cache miss for player={} stat={} (not in rebuild)",
               player_name, stat_id);
    return empty;
  }
  auto stat = get_stat(stat_id);
  if (!stat) {
    VLOG_WARNING(log(), "[stats_resolver] breakdown live skip: stat {} non in registry", stat_id);
    return empty;
  }
  try {
    const auto live = cells_with_known_dimensions(stat->calculate_all_dimensions(player_name));
    // Live cells go through the same formatter as cached rows, so callers get the same structure
    // from both paths.
    return HUDStatsEngine::_format_breakdown(breakdown_rows(live), stat_id);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "[stats_resolver] breakdown live failed player={} stat={}: {}", player_name,
                 stat_id, e.what());
    return empty;
  }
}

}  // namespace velmarn
