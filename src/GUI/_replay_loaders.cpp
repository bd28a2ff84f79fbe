/*
 * Loads the data a hand replayer shows, on worker threads, and hands it back through Qt signals:
 * pages of the hand sidebar, statistics of the seated players and per-stat breakdowns for a popup.
 * Each loader runs once, checks its own cancel flag between steps, and tags its result or closing
 * signal with the generation or token it was given, so a receiver can match it to a request.
 * Statistics and breakdowns go through two process-wide caches, each behind its own mutex, which
 * are emptied together when a data change is announced. Standard exceptions from the database work
 * are logged and become empty results or skipped items.
 */
#include "GUI/_replay_loaders.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "cache_data/stats_resolver.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/data_change_notifier.h"
#include "HUD/panel_values.h"
#include "shared/alias_resolver.h"
#include "shared/hud_stat_ids.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("hand_replay_presenter");
  return logger;
}

std::vector<std::string> to_std(const QStringList& list) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(list.size()));
  for (const auto& s : list) out.push_back(s.toStdString());
  return out;
}

// Per hand: date, the hero's summed result, and what its own unit needs.
// Every hand of the page is looked up by key.
constexpr const char* ROW_COLUMNS = R"sql(
  LEFT(h.date::text, 16),
  (SELECT SUM(n.pnl) FROM pnl n WHERE n.hand_id = h.hand_id AND n.player = ANY($1::text[])),
  h.game_type,
  h.stake,
  (SELECT a.amount FROM actions a
    WHERE a.hand_id = h.hand_id AND a.action = 'ante' AND a.amount <> 0
    ORDER BY a.action_order LIMIT 1)
)sql";

// The hero's hands newest first: each name's own hands come off the
// (name, hand_id) index in order, so a page costs its offset plus its
// length whatever the hero's number of hands.
const std::string HERO_PAGE_SQL = std::string(R"sql(
WITH page AS (
  SELECT DISTINCT t.hand_id FROM unnest($1::text[]) AS n(name)
  CROSS JOIN LATERAL (
    SELECT p.hand_id FROM players p JOIN hands hh ON hh.hand_id = p.hand_id
    WHERE p.name = n.name ORDER BY p.hand_id DESC LIMIT $2::bigint + $3::bigint) t
  ORDER BY t.hand_id DESC LIMIT $2::bigint OFFSET $3::bigint)
SELECT h.hand_id,)sql") + ROW_COLUMNS + R"sql(
FROM page JOIN hands h ON h.hand_id = page.hand_id
ORDER BY h.hand_id DESC)sql";

// The rows come back in no particular order, and an id without a hands row is simply missing;
// load_custom_page restores the order and fills the gaps. $1 is still the hero names because the
// shared columns refer to it.
const std::string CUSTOM_PAGE_SQL = std::string(R"sql(
SELECT h.hand_id,)sql") + ROW_COLUMNS + R"sql(
FROM hands h WHERE h.hand_id = ANY($2::text[]))sql";

// One page row without its hand id. The result stays unset, rather than zero, when there is no
// amount to show.
struct PageRowData {
  QString date;
  std::optional<double> result_bb;
};

// Column numbers follow the select lists: 0 is the hand id, 1 the date, 2 the summed result, 3 the
// game type, 4 the stake and 5 the ante. A column added to or moved in ROW_COLUMNS must be
// mirrored here.
PageRowData row_data(const pg::Row& row) {
  PageRowData d;
  d.date = QString::fromStdString(row[1].value_or<std::string>(""));
  // SUM over no rows is NULL, so a hand without a pnl row for the hero gives an empty optional.
  const auto result = row[2].as<std::optional<double>>();
  const double unit = _compute_bb_value(QString::fromStdString(row[3].value_or<std::string>("")),
                                        row[4].as<std::optional<double>>(),
                                        row[5].as<std::optional<double>>());
  // Turns the amount into units: a result of -150 at a stake of 50 becomes -3. The check also
  // rules out dividing by a negative unit.
  if (result && unit > 0) d.result_bb = *result / unit;
  return d;
}

SidebarHandRows load_hero_page(const QStringList& hero_names, int offset, int limit) {
  SidebarHandRows rows;
  if (hero_names.isEmpty() || limit <= 0) return rows;
  try {
    auto conn = get_postgres_connection();
    // Bound as $1 names, $2 limit, $3 offset. With limit 50 and offset 100 each name supplies up
    // to 150 ids; DISTINCT merges hands shared by several names before the offset skips 100. Each
    // name needs limit plus offset ids, because all the newest hands may belong to one name.
    const auto result = conn->exec(HERO_PAGE_SQL, to_std(hero_names),
                                   static_cast<std::int64_t>(limit),
                                   static_cast<std::int64_t>(std::max(0, offset)));
    rows.reserve(static_cast<std::size_t>(result.rows()));
    for (const auto& row : result) {
      const auto d = row_data(row);
      rows.push_back({QString::fromStdString(row[0].as<std::string>()), d.date, d.result_bb});
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel caricamento mani sessione: {}", e.what());
    // An error halfway through the loop would leave a partial page, so the caller gets an empty
    // one instead.
    rows.clear();
  }
  return rows;
}

// Pages the given id list in memory and queries only the slice, keeping the list's own order
// instead of newest first.
SidebarHandRows load_custom_page(const QStringList& hero_names, const QStringList& ids,
                                 int offset, int limit) {
  SidebarHandRows rows;
  const qsizetype from = std::max(0, offset);
  if (limit <= 0 || from >= ids.size()) return rows;
  // mid() stops at the end of the list: with 120 ids, offset 100 and limit 50 the slice has 20
  // ids.
  const QStringList slice = ids.mid(from, limit);
  try {
    auto conn = get_postgres_connection();
    const auto result = conn->exec(CUSTOM_PAGE_SQL, to_std(hero_names), to_std(slice));
    std::unordered_map<std::string, PageRowData> found;
    for (const auto& row : result) found.emplace(row[0].as<std::string>(), row_data(row));
    rows.reserve(static_cast<std::size_t>(slice.size()));
    for (const auto& id : slice) {
      const auto it = found.find(id.toStdString());
      if (it == found.end()) {
        // An id the database doesn't know still takes a row, with blank date and result, so row
        // numbers stay aligned with the id list and with sidebar_position.
        rows.push_back({id, QString(), std::nullopt});
      } else {
        rows.push_back({id, it->second.date, it->second.result_bb});
      }
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel caricamento mani custom sidebar: {}", e.what());
    rows.clear();
  }
  return rows;
}

// A lock per map: every access is one operation under it.
template <class Key, class Value>
class LockedCache {
 public:
  // Returns a copy made while the lock is held, so the caller may change it without affecting the
  // stored entry.
  std::optional<Value> get(const Key& key) {
    std::lock_guard lock(m_mutex);
    const auto it = m_map.find(key);
    if (it == m_map.end()) return std::nullopt;
    return it->second;
  }
  // Two threads that miss the same key may both compute it; the later put replaces the earlier
  // one.
  void put(const Key& key, const Value& value) {
    std::lock_guard lock(m_mutex);
    m_map.insert_or_assign(key, value);
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_map.clear();
  }
  std::size_t size() {
    std::lock_guard lock(m_mutex);
    return m_map.size();
  }

 private:
  std::mutex m_mutex;
  std::map<Key, Value> m_map;
};

// Never destroyed: loaders still finishing at exit may touch them.
auto& stats_cache() {
  static auto* cache = new LockedCache<ReplayerStatsKey, PanelStats>;
  return *cache;
}
auto& breakdown_cache() {
  static auto* cache = new LockedCache<ReplayerBreakdownKey, StatBreakdown>;
  return *cache;
}

// An id found in both lists counts as not postflop, as does one found in neither, so both travel
// in the first delivery of compute_replayer_player_stats.
bool is_postflop_phase_id(const std::string& key) {
  const auto& post = POSTFLOP_PHASE_IDS;
  const auto& pre = PREFLOP_PHASE_IDS;
  return std::find(post.begin(), post.end(), key) != post.end() &&
         std::find(pre.begin(), pre.end(), key) == pre.end();
}

// Keeps an absent count absent instead of turning it into 0, which would read as a real count.
std::optional<double> as_value(const std::optional<std::int64_t>& n) {
  return n ? std::optional<double>(static_cast<double>(*n)) : std::nullopt;
}
std::optional<double> as_value(const std::optional<int>& n) {
  return n ? std::optional<double>(*n) : std::nullopt;
}

}  // namespace

// Chooses the amount that counts as one unit. A short-deck game with ante 10 and stake 100 gives
// 10; the same game without an ante gives 100, as does any other game type. With no stake either,
// the result is 1.0, which leaves amounts unscaled.
double _compute_bb_value(const QString& game_type, std::optional<double> stake,
                         std::optional<double> first_nonzero_ante) {
  const bool short_deck = !game_type.isEmpty() &&
                          (game_type.contains(QStringLiteral("6+")) ||
                           game_type.contains(QStringLiteral("short"), Qt::CaseInsensitive));
  if (short_deck && first_nonzero_ante && *first_nonzero_ante != 0) return *first_nonzero_ante;
  if (stake && *stake != 0) return *stake;
  return 1.0;
}

SidebarHandRows load_sidebar_page(const SidebarQuery& query, int offset, int limit) {
  // A custom list that is set but empty still takes this path and yields no rows; it doesn't fall
  // back to the hero's hands.
  if (query.custom_ids) return load_custom_page(query.hero_names, *query.custom_ids, offset, limit);
  return load_hero_page(query.hero_names, offset, limit);
}

// Gives the zero-based row a hand has in the list that load_sidebar_page pages through, so it can
// serve as an offset there. The result is empty when the hand isn't in the list, lies beyond the
// limit, or the query fails.
std::optional<int> sidebar_position(const SidebarQuery& query, const QString& hand_id, int limit) {
  if (query.custom_ids) {
    const qsizetype index = query.custom_ids->indexOf(hand_id);
    if (index < 0 || index > limit) return std::nullopt;
    return static_cast<int>(index);
  }
  if (query.hero_names.isEmpty()) return std::nullopt;
  try {
    auto conn = get_postgres_connection();
    // The rows a page counts (distinct hand ids with a hands row), newer
    // than the hand; counted at most to the limit, off the (name, hand_id)
    // index.
    const auto result = conn->exec(
        "SELECT EXISTS (SELECT 1 FROM players p JOIN hands hh ON hh.hand_id = p.hand_id"
        "  WHERE p.name = ANY($1::text[]) AND p.hand_id = $2),"
        " (SELECT COUNT(*) FROM (SELECT p.hand_id FROM players p"
        "  JOIN hands hh ON hh.hand_id = p.hand_id"
        "  WHERE p.name = ANY($1::text[]) AND p.hand_id > $2"
        "  GROUP BY p.hand_id LIMIT $3::bigint + 1) newer)",
        to_std(query.hero_names), hand_id.toStdString(), static_cast<std::int64_t>(limit));
    // The first column tells whether the hand is in the hero's list at all; without it, a foreign
    // hand would still get a plausible count of newer hands.
    if (result.empty() || !result[0][0].as<bool>()) return std::nullopt;
    const auto before = result[0][1].as<std::int64_t>();
    // The count stops at limit + 1, which stands for "further than the limit". With limit 500, a
    // count of 500 is returned as a position and 501 is rejected.
    if (before > limit) return std::nullopt;
    return static_cast<int>(before);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nella posizione della mano {} nella lista: {}", hand_id.toStdString(),
               e.what());
    return std::nullopt;
  }
}

// ---------------------------------------------------------------------------

namespace {

// A loader still running when the application quits is told to stop and
// waited for, so it never outlives the pool and the logs it uses.
void stop_at_quit(QThread* thread, std::atomic<bool>& cancelled) {
  if (auto* app = QCoreApplication::instance()) {
    // The thread object is the connection's context, so the connection goes away with it and the
    // captured flag, a member of the same loader, is not touched afterwards.
    QObject::connect(app, &QCoreApplication::aboutToQuit, thread, [thread, &cancelled] {
      cancelled = true;
      // Blocks until run() has returned, but for no more than 3000 ms.
      thread->wait(3000);
    });
  }
  // The loader deletes itself once finished, so it must be created with new, and its creator must
  // neither delete it nor use a plain pointer to it after that.
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

}  // namespace

SidebarHandsLoader::SidebarHandsLoader(SidebarQuery query, int offset, int limit,
                                       std::uint64_t generation)
    : m_query(std::move(query)), m_offset(offset), m_limit(limit), m_generation(generation) {
  // Signals emitted from run() cross threads through queued connections, which need the argument
  // type registered.
  qRegisterMetaType<SidebarHandRows>();
  stop_at_quit(this, m_cancelled);
}

void SidebarHandsLoader::run() {
  SidebarHandRows rows;
  try {
    rows = load_sidebar_page(m_query, m_offset, m_limit);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore lazy-load sidebar (offset={}): {}", m_offset, e.what());
    rows.clear();
  }
  // A failed load still emits, with no rows; a cancelled one emits nothing.
  if (!m_cancelled) emit hands_ready(m_generation, rows);
}

// ---------------------------------------------------------------------------

std::optional<std::int64_t> _fetch_total_hands(const std::string& name,
                                               std::optional<int> player_count) {
  try {
    auto conn = get_postgres_connection();
    // A player has one players row per hand (its key), so rows count hands.
    if (player_count) {
      // The join on q yields one row per player seated in the hand, so the group size is the
      // table's player count. With a count of 6, a hand that has 5 players rows is left out.
      return conn
          ->exec(
              "SELECT COUNT(*) FROM (SELECT p.hand_id FROM players p "
              "JOIN hands h ON h.hand_id = p.hand_id JOIN players q ON q.hand_id = p.hand_id "
              "WHERE p.name = $1 GROUP BY p.hand_id HAVING COUNT(*) = $2) sized",
              name, *player_count)
          .scalar<std::int64_t>();
    }
    return conn
        ->exec(
            "SELECT COUNT(*) FROM players p JOIN hands h ON h.hand_id = p.hand_id "
            "WHERE p.name = $1",
            name)
        .scalar<std::int64_t>();
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "[replayer] total_hands query failed: {}", e.what());
    // An empty result means the count is unknown, which is different from a count of 0.
    return std::nullopt;
  }
}

std::vector<PanelStats> compute_replayer_player_stats(const std::string& name,
                                                      std::optional<int> player_count,
                                                      int table_size) {
  // Resolved also on a cache hit: the alias may have changed.
  const AliasResolution resolution = resolve_player_selection(name);
  // The key holds the requested name, not the names it resolves to, and leaves out the table size.
  const ReplayerStatsKey key{name, player_count};
  if (auto cached = replayer_stats_cache_get(key)) {
    // The table size belongs to this call, so it is written into the copy over whatever the entry
    // holds.
    cached->insert_or_assign(PANEL_TABLE_SIZE, table_size);
    // A hit comes back as a single payload; only a miss is split, so callers must accept one or
    // two.
    return {std::move(*cached)};
  }
  const std::vector<std::string> names =
      resolution.should_aggregate ? resolution.player_names : std::vector<std::string>{name};
  PanelStats whole = _adapt_resolver_stats(
      get_all_stats_for_players(names, std::nullopt, std::nullopt, player_count));
  if (player_count) add_all_hands_only_stats(whole, names);
  whole.insert_or_assign(PANEL_TOTAL_HANDS, as_value(_fetch_total_hands(name, player_count)));
  whole.insert_or_assign(PANEL_PLAYER_COUNT_FILTER, as_value(player_count));
  // Makes the same value available under a second id, and only when the first one exists.
  if (const auto* f3b = whole.get("fold_to_three_bet")) {
    whole.insert_or_assign("fold_to_3bet", *f3b);
  }
  // Stored whole, before the split, so that a later hit finds both halves under one key.
  replayer_stats_cache_put(key, whole);

  PanelStats first;
  PanelStats second;
  for (const auto& [id, value] : whole) {
    (is_postflop_phase_id(id) ? second : first).insert_or_assign(id, value);
  }
  // Without any postflop values there is no second payload, rather than one holding only metadata.
  if (!second.empty()) {
    // Each delivery says which sample its values are of.
    for (const char* key : {PANEL_TOTAL_HANDS, PANEL_PLAYER_COUNT_FILTER}) {
      if (const auto* meta = whole.get(key)) second.insert_or_assign(key, *meta);
    }
  }
  std::vector<PanelStats> out{std::move(first)};
  if (!second.empty()) out.push_back(std::move(second));
  for (auto& payload : out) payload.insert_or_assign(PANEL_TABLE_SIZE, table_size);
  return out;
}

ReplayerStatsLoader::ReplayerStatsLoader(QStringList seated_names,
                                         std::optional<int> override_count,
                                         std::uint64_t generation)
    : m_names(std::move(seated_names)), m_override(override_count), m_generation(generation) {
  qRegisterMetaType<PanelStats>();
  stop_at_quit(this, m_cancelled);
}

// The override wins over the table size, and anything outside 2 to 6 means no filter. A table of 9
// gives none, while the same table with override 6 gives 6. An override of 0 also gives none; it
// doesn't fall back to the table size.
std::optional<int> ReplayerStatsLoader::player_count_for(int table_size,
                                                         std::optional<int> override_count) {
  const int n = override_count ? *override_count : table_size;
  if (n >= 2 && n <= 6) return n;
  return std::nullopt;
}

void ReplayerStatsLoader::run() {
  try {
    const int table_size = static_cast<int>(m_names.size());
    const std::optional<int> pc = player_count_for(table_size, m_override);
    struct Outcome {
      std::vector<PanelStats> payloads;
      std::string error;
    };
    {
      // The pool lives in this inner block, so its tasks have ended before finished_all is emitted
      // below.
      QThreadPool pool;
      // At most four players are computed at once; the lower bound keeps the thread count valid
      // when there are no names.
      pool.setMaxThreadCount(std::max(1, std::min(4, table_size)));
      std::vector<QFuture<Outcome>> futures;
      for (const auto& name : m_names) {
        // Each task owns copies of its inputs and turns exceptions into text, so result() has
        // nothing to rethrow and one player's failure doesn't cost the others their statistics.
        futures.push_back(QtConcurrent::run(&pool, [name = name.toStdString(), pc, table_size] {
          Outcome o;
          try {
            o.payloads = compute_replayer_player_stats(name, pc, table_size);
          } catch (const std::exception& e) {
            o.error = e.what();
          } catch (...) {
            o.error = "errore sconosciuto";
          }
          return o;
        }));
      }
      for (std::size_t i = 0; i < futures.size(); ++i) {
        if (m_cancelled) break;
        // Waits for this player's task. Results are delivered in seat order, so a player who is
        // ready early waits for those before; the index also links the result to its name.
        const Outcome o = futures[i].result();
        if (!o.error.empty()) {
          VLOG_ERROR(log(), "Errore stats replayer: {}", o.error);
          continue;
        }
        for (const auto& payload : o.payloads) {
          if (m_cancelled) break;
          emit stats_ready(m_generation, m_names[static_cast<qsizetype>(i)], payload);
        }
      }
      // The pool's destructor waits for the tasks still running: they fill
      // the cache but emit nothing. Those not started yet are dropped.
      if (m_cancelled) pool.clear();
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore _ReplayerStatsLoader: {}", e.what());
  }
  // Emitted after success, error and cancellation alike, so a receiver can rely on it to end its
  // waiting state.
  emit finished_all(m_generation);
}

// ---------------------------------------------------------------------------

PopupBreakdownLoader::PopupBreakdownLoader(QString player_name, QStringList stat_ids, int token,
                                           std::optional<int> player_count)
    : m_player(std::move(player_name)),
      m_ids(std::move(stat_ids)),
      m_token(token),
      m_player_count(player_count) {
  qRegisterMetaType<StatBreakdown>();
  stop_at_quit(this, m_cancelled);
}

// Works through the ids one after another on this thread. Each is announced as soon as it is
// ready, and the closing signal lists only those that were delivered.
void PopupBreakdownLoader::run() {
  QStringList loaded;
  const std::string player = m_player.toStdString();
  for (const QString& id : m_ids) {
    if (m_cancelled) break;
    const std::string stat_id = id.toStdString();
    const ReplayerBreakdownKey key{player, stat_id, m_player_count};
    try {
      if (auto cached = replayer_breakdown_cache_get(key)) {
        loaded << id;
        emit data_ready(id, *cached);
        continue;
      }
      // The breakdown holds every player count; the count only keys the cache.
      StatBreakdown breakdown = get_stats_breakdown_for_player(player, stat_id);
      // Empty breakdowns are not cached, so the next request for the same id queries again.
      if (breakdown.all_empty() || breakdown.by_position.empty()) {
        VLOG_DEBUG(log(), "No breakdown data for {}/{}", player, stat_id);
        continue;
      }
      replayer_breakdown_cache_put(key, breakdown);
      loaded << id;
      emit data_ready(id, breakdown);
    } catch (const std::exception& e) {
      // The try block sits inside the loop, so a failing id is skipped and the following ones are
      // still loaded.
      VLOG_DEBUG(log(), "Popup breakdown error {}: {}", stat_id, e.what());
    }
  }
  // Sent after a cancellation too, with the ids delivered up to then.
  emit finished_loading(m_token, loaded);
}

// ---------------------------------------------------------------------------

std::optional<PanelStats> replayer_stats_cache_get(const ReplayerStatsKey& key) {
  return stats_cache().get(key);
}
void replayer_stats_cache_put(const ReplayerStatsKey& key, const PanelStats& stats) {
  stats_cache().put(key, stats);
}
std::optional<StatBreakdown> replayer_breakdown_cache_get(const ReplayerBreakdownKey& key) {
  return breakdown_cache().get(key);
}
void replayer_breakdown_cache_put(const ReplayerBreakdownKey& key,
                                  const StatBreakdown& breakdown) {
  breakdown_cache().put(key, breakdown);
}
// Counts the statistics entries only, not the breakdowns.
std::size_t replayer_stats_cache_size() { return stats_cache().size(); }

void clear_replayer_stats_cache() {
  // The two maps are emptied one after the other under separate locks, so another thread may
  // briefly see one cleared and the other still filled.
  stats_cache().clear();
  breakdown_cache().clear();
}

void install_replayer_cache_invalidation() {
  // The static initializer registers the listener once, however often this function is called. The
  // kind of change is ignored: each announced change empties both caches.
  static const int id = add_data_change_listener([](DataChange) { clear_replayer_stats_cache(); });
  (void)id;
}

}  // namespace velmarn
