#pragma once

// The live HUD's reading of appended hands: who sits at which table, taken
// from each new hand's table line, "Dealt to" line and seat lines (no full
// parse), and each opponent's panel values through the statistics resolver.
// The HUD manager owns one feed and hands it the tailer's byte ranges; the
// feed answers with queued signals, in order: one panel update per opponent,
// one departure per player who left the table, then the new-hand notice.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <QString>
#include <QStringList>

#include "HUD/hud_stats_engine.h"
#include "cache_data/stats_resolver.h"

namespace velmarn {

// What the live HUD reads of one hand's text; only the first table line, the
// first "Dealt to" line and the seat lines before the first
// "*** HOLE CARDS ***" line count.
struct HandSeats {
  std::string table_name;             // "" without a table line
  std::optional<std::string> hero;    // the "Dealt to" name
  std::vector<std::pair<int, std::string>> seats;  // seat number and name, in line order
};
HandSeats read_hand_seats(std::string_view text);

// The text from the last "PokerStars Hand #" or "Sisal Hand #" header
// (followed by digits and ":") to the end; none without such a header.
std::optional<std::string_view> last_hand_text(std::string_view file_text);

// How many bytes at the end form the start of a UTF-8 sequence that the
// bytes after them may still complete (0 to 3). (Well-formedness and the
// dropping of undecodable bytes: database/hand_splitter.)
std::size_t incomplete_utf8_tail(std::string_view bytes);

// A table in play writes its file every few minutes: only files written this
// recently are read at the HUD's start, so an old history folder does not
// fill the screen with panels of tables nobody plays.
inline constexpr std::chrono::seconds INITIAL_LOAD_RECENT{30 * 60};

// The "*.txt" files of the folder (that folder only, in listing order)
// written within `window` before `now`; `older` (when given) counts the
// others.
std::vector<std::filesystem::path> _recent_hand_history_files(
    const std::filesystem::path& folder, std::filesystem::file_time_type now,
    std::chrono::seconds window, std::size_t* older = nullptr);

// Whole number of the player's hands; with a player count, only hands of
// exactly that many players. None on a database error.
std::optional<std::int64_t> _get_total_hands(const std::string& player_name,
                                             std::optional<int> player_count);

// A live hand waits this long for exact values that are computed live (a
// player in rebuild) before its panels get the last valid ones: most come
// within it, and the panels' latency stays within the HUD's targets.
inline constexpr int HUD_EXACT_WAIT_MS = 100;

namespace detail {
// The wait in place of HUD_EXACT_WAIT_MS (tests; negative: that again).
void set_hud_exact_wait_ms(int ms);
}  // namespace detail

class HUDHandFeed : public QObject {
  Q_OBJECT

 public:
  // Table sizes that act as an automatic player-count filter.
  static const std::set<int>& _VALID_PLAYER_COUNTS();

  explicit HUDHandFeed(QObject* parent = nullptr);
  ~HUDHandFeed() override;

  // The tailer's callback (its own thread): reads exactly that byte range as
  // UTF-8 and processes it. A range that ends inside a character waits for
  // the rest of it: the next range of the file that follows it is read
  // together with it. Never throws.
  void _on_new_hand_detected(const std::filesystem::path& file, std::int64_t start_pos,
                             std::int64_t end_pos);
  // One hand's text (any thread). Never throws.
  void _process_raw_hand(std::string_view text);

  // The filter chosen on a panel (0: none, 2 to 6: a table size).
  void set_player_count_filter(const std::string& player, int player_count);
  // The panel's choice when above 0, else the table's last size when it is
  // 2 to 6, else none (all hands).
  std::optional<int> _current_player_count_filter(const std::string& player,
                                                  const std::string& table) const;
  // A player's exact panel values for that table's filter (for a player in
  // rebuild some are computed live, which takes long); empty when the fetch
  // failed ("Error fetching stats" / "Error refreshing stats" logged).
  PanelStats panel_stats(const std::string& player, const std::string& table,
                         bool refreshing = false) const;
  // The values a panel gets at once, read from the cache alone: the exact
  // ones, or, where some would be computed live, the player's last valid
  // values with PANEL_NOT_CURRENT_KEY. Empty when the fetch failed.
  PanelStats panel_stats_at_once(const std::string& player, const std::string& table,
                                 bool refreshing = false) const;
  // The values of a hand's opponents (seat, name) at one table, read side by
  // side (each player's reads are independent), in the given order: each
  // exact when ready within exact_wait_ms() of the call, else its at-once
  // values; the exact ones of those are emitted once `pending` is released
  // (after the hand's own updates).
  struct ExactHandoff;
  struct HandValues {
    std::vector<PanelStats> values;
    std::vector<std::shared_ptr<ExactHandoff>> pending;
  };
  HandValues panel_stats_of(const std::vector<std::pair<int, std::string>>& seats,
                            const std::string& table);
  // Lets the exact values of pending reads be emitted (at once when ready).
  void release(const std::vector<std::shared_ptr<ExactHandoff>>& handoffs);
  // Emits one panel update with the at-once values; when they are not
  // current, the exact ones follow when ready.
  void _fetch_and_emit_stats(int seat, const std::string& player, const std::string& table,
                             bool refreshing = false);

  // How long a live hand waits for exact values before its panels get the
  // last valid ones (ms).
  static int exact_wait_ms();

  // Initial load (GUI thread): every "*.txt" file of the folder written in
  // the last INITIAL_LOAD_RECENT, one per event-loop turn, the last hand of
  // each processed; initial_load_finished at the end.
  void _load_initial_players_async(const std::filesystem::path& folder);
  bool initial_load_running() const { return m_initial_running; }
  // Drops the files not visited yet (the HUD stops).
  void cancel_initial_load();

  std::string hero_name() const;
  std::map<std::string, int> player_count_filters() const;
  std::map<std::string, int> _table_player_count() const;
  std::map<std::string, std::set<std::string>> _table_players() const;

 signals:
  void update_ui_signal(int seat, const QString& player, const QString& table,
                        const velmarn::PanelStats& stats);
  // A player who sat at the table's previous hand and is missing from this one.
  void remove_player_signal(const QString& player, const QString& table);
  void new_hand_signal(const QString& table);
  void initial_load_finished();

 private:
  void _load_next_initial_file();
  // Departures of the table; updates its record.
  std::vector<std::string> _handle_departures(const std::string& table,
                                              const std::set<std::string>& opponents);
  // A new read of the player's values at that table: earlier reads still
  // under way no longer reach his panel. Returns the read's number.
  std::uint64_t start_read(const std::string& player, const std::string& table);
  bool read_is_latest(const std::string& player, const std::string& table,
                      std::uint64_t read) const;
  // What a read at once leaves for its exact values: the cache's answer, the
  // panel made of it (whose hand count and filter they keep) and whether
  // they differ from it.
  struct ExactFrom {
    CachedStats cached;
    PanelStats panel;
    bool pending = false;
  };
  enum class ReadKind {
    Exact,       // exact from the start (may compute live)
    AtOnce,      // from the cache alone; its answer left in `from`
    Completing,  // the exact values completing the read at once in `from`
  };
  // One read of a player's values with that filter.
  PanelStats read_panel(const std::string& player, std::optional<int> filter, ReadKind kind,
                        ExactFrom* from, bool refreshing) const;
  // The exact values of a read whose at-once values were not current, on the
  // exact pool: handed over while the read is not released, else emitted,
  // unless a newer read (or the player's departure) came first.
  std::shared_ptr<ExactHandoff> follow_with_exact_values(int seat, const std::string& player,
                                                         const std::string& table,
                                                         std::uint64_t read, ExactFrom from,
                                                         bool refreshing, bool released);
  void emit_exact(const ExactHandoff& handoff, PanelStats exact);

  mutable std::mutex m_hero_lock;
  std::string m_hero_name;

  mutable std::mutex m_maps_lock;  // the three per-table and per-player maps
  std::map<std::string, int> m_player_count_filters;
  std::map<std::string, int> m_table_player_count;
  std::map<std::string, std::set<std::string>> m_table_players;

  // Per file, a range left waiting because it ended inside a character:
  // (its start, its end).
  std::mutex m_cut_lock;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> m_cuts;

  // Per (player, table), the number of the latest read of his values.
  mutable std::mutex m_reads_lock;
  std::map<std::pair<std::string, std::string>, std::uint64_t> m_latest_read;
  std::uint64_t m_reads = 0;

  // Reads of one hand's opponents; its own pool, so that other work on the
  // global pool never delays a live hand.
  std::unique_ptr<QThreadPool> m_fetch_pool;
  // Exact values that are computed live (slow); apart, so that they never
  // delay the next hand's reads.
  std::unique_ptr<QThreadPool> m_exact_pool;

  std::vector<std::filesystem::path> m_pending_hh_files;
  bool m_initial_running = false;
};

}  // namespace velmarn
