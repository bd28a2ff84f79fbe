#pragma once

// The replayer's background reads: pages of the side list of hands and the
// HUD statistics of the seated players, each on a worker thread that works on
// a copy of its inputs taken at its start. A loader never touches the
// presenter that started it: it reports through queued signals tagged with
// the generation it was started for, and the presenter drops what a
// superseded loader still delivers. Loaders delete themselves once finished,
// so a window may close while one runs.
//
// The statistics and breakdown caches are shared by every replay window of
// the process, their loaders and the GUI thread; each lookup, insert and
// clear takes the map's lock once.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>

#include "HUD/hud_stats_engine.h"

namespace velmarn {

inline constexpr int SIDEBAR_PAGE_SIZE = 100;
// At most this many rows are read before a hand so that the side list shows
// it selected; a hand further down leaves the list at its first page.
inline constexpr int SIDEBAR_ROWS_TO_A_HAND = 5000;

// One row of the side list.
struct SidebarHandRow {
  QString hand_id;
  QString date;                      // "yyyy-MM-dd HH:mm", empty without a date
  std::optional<double> result_bb;   // the hero's net result in the hand's own big blinds
  bool operator==(const SidebarHandRow&) const = default;
};
using SidebarHandRows = std::vector<SidebarHandRow>;

// The big-blind unit of a hand: for a Short Deck game ("6+" or "short" in any
// case) its first non-zero ante, else its button blind; 1.0 when neither is
// there.
double _compute_bb_value(const QString& game_type, std::optional<double> stake,
                         std::optional<double> first_nonzero_ante);

// What a page read needs, copied when the read is started.
struct SidebarQuery {
  QStringList hero_names;                 // real names; empty matches nothing
  std::optional<QStringList> custom_ids;  // the opener's list, in its order
};

// The hero's hands, newest hand id first (as text), or the slice of the
// custom list from offset. Database errors are logged and give an empty page.
SidebarHandRows load_sidebar_page(const SidebarQuery& query, int offset, int limit);

// How many rows of the side list come before the hand: its index in the
// custom list, or the hero's hands with a higher id. None when the list does
// not hold the hand, when more than `limit` rows come before it, or when the
// read fails.
std::optional<int> sidebar_position(const SidebarQuery& query, const QString& hand_id, int limit);

class SidebarHandsLoader : public QThread {
  Q_OBJECT

 public:
  SidebarHandsLoader(SidebarQuery query, int offset, int limit, std::uint64_t generation);
  std::uint64_t generation() const { return m_generation; }
  int offset() const { return m_offset; }
  void cancel() { m_cancelled = true; }

 signals:
  void hands_ready(quint64 generation, const velmarn::SidebarHandRows& rows);

 protected:
  void run() override;

 private:
  SidebarQuery m_query;
  int m_offset;
  int m_limit;
  std::uint64_t m_generation;
  std::atomic<bool> m_cancelled{false};
};

// Every payload also carries the number of players seated in the hand.
inline constexpr const char* PANEL_TABLE_SIZE = "_table_size";

// The payloads of one seated player: preflop and general values (with the
// hand count and the player-count filter) first, postflop values second; one
// payload when served from the cache.
std::vector<PanelStats> compute_replayer_player_stats(const std::string& name,
                                                                std::optional<int> player_count,
                                                                int table_size);

// Hands of the player (all table sizes, or only hands with that many seated
// players); none on a database error.
std::optional<std::int64_t> _fetch_total_hands(const std::string& name,
                                               std::optional<int> player_count);

class ReplayerStatsLoader : public QThread {
  Q_OBJECT

 public:
  ReplayerStatsLoader(QStringList seated_names, std::optional<int> override_count,
                      std::uint64_t generation);
  std::uint64_t generation() const { return m_generation; }
  void cancel() { m_cancelled = true; }
  bool cancelled() const { return m_cancelled; }
  // The player count the loader reads for: 2 to 6, else all table sizes.
  static std::optional<int> player_count_for(int table_size, std::optional<int> override_count);

 signals:
  void stats_ready(quint64 generation, const QString& player, const velmarn::PanelStats& payload);
  void finished_all(quint64 generation);

 protected:
  void run() override;

 private:
  QStringList m_names;
  std::optional<int> m_override;
  std::uint64_t m_generation;
  std::atomic<bool> m_cancelled{false};
};

// The breakdowns of a replayer popup, one statistic after the other, each
// from the shared cache or the resolver (which may compute it live).
class PopupBreakdownLoader : public QThread {
  Q_OBJECT

 public:
  PopupBreakdownLoader(QString player_name, QStringList stat_ids, int token = 0,
                       std::optional<int> player_count = std::nullopt);
  int token() const { return m_token; }

 signals:
  void data_ready(const QString& stat_id, const velmarn::StatBreakdown& breakdown);
  void finished_loading(int token, const QStringList& loaded_ids);

 protected:
  void run() override;

 private:
  QString m_player;
  QStringList m_ids;
  int m_token;
  std::optional<int> m_player_count;
  std::atomic<bool> m_cancelled{false};
};

// Process-wide caches of the replayer.
using ReplayerStatsKey = std::tuple<std::string, std::optional<int>>;
using ReplayerBreakdownKey = std::tuple<std::string, std::string, std::optional<int>>;

std::optional<PanelStats> replayer_stats_cache_get(const ReplayerStatsKey& key);
void replayer_stats_cache_put(const ReplayerStatsKey& key, const PanelStats& stats);
std::optional<StatBreakdown> replayer_breakdown_cache_get(const ReplayerBreakdownKey& key);
void replayer_breakdown_cache_put(const ReplayerBreakdownKey& key, const StatBreakdown& breakdown);
std::size_t replayer_stats_cache_size();
void clear_replayer_stats_cache();

// Empties the caches whenever stored hands or statistics change (imports,
// rebuilds, deletions, another database); installed once per process.
void install_replayer_cache_invalidation();

}  // namespace velmarn

Q_DECLARE_METATYPE(velmarn::SidebarHandRows)
