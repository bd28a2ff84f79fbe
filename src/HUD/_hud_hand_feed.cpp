#include "HUD/_hud_hand_feed.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>

#include <QFuture>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "HUD/panel_values.h"
#include "cache_data/stats_resolver.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/hand_splitter.h"
#include "shared/alias_resolver.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("HUDManager");
  return logger;
}

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "Table '<name>'...": the name, or none.
std::optional<std::string_view> table_of(std::string_view line) {
  if (!starts_with(line, "Table '")) return std::nullopt;
  const std::string_view rest = line.substr(7);
  const auto close = rest.find('\'');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return rest.substr(0, close);
}

// "... Dealt to <name> [...": the shortest name, trimmed.
std::optional<std::string_view> dealt_to(std::string_view line) {
  static constexpr std::string_view MARK = "Dealt to ";
  for (auto at = line.find(MARK); at != std::string_view::npos; at = line.find(MARK, at + 1)) {
    const std::string_view rest = line.substr(at + MARK.size());
    // The name has at least one character before " [".
    const auto bracket = rest.find(" [", 1);
    if (bracket != std::string_view::npos) return trim(rest.substr(0, bracket));
  }
  return std::nullopt;
}

// "Seat <n>: <name> (... in chips ...)...": number and the shortest name.
std::optional<std::pair<int, std::string_view>> seat_of(std::string_view line) {
  if (!starts_with(line, "Seat ")) return std::nullopt;
  std::size_t i = 5;
  while (i < line.size() && is_digit(line[i])) ++i;
  if (i == 5 || line.substr(i, 2) != ": ") return std::nullopt;
  int number = 0;
  for (std::size_t d = 5; d < i && number < 100000; ++d) number = number * 10 + (line[d] - '0');
  const std::string_view rest = line.substr(i + 2);
  // The first " (" after at least one name character that is followed, later
  // on the line, by "in chips" and then a closing parenthesis.
  for (auto open = rest.find(" (", 1); open != std::string_view::npos;
       open = rest.find(" (", open + 1)) {
    const auto chips = rest.find("in chips", open + 2);
    if (chips == std::string_view::npos) break;  // no later " (" can have it either
    if (rest.find(')', chips + 8) == std::string_view::npos) break;
    return std::make_pair(number, trim(rest.substr(0, open)));
  }
  return std::nullopt;
}

// The header "PokerStars Hand #<digits>:" or "Sisal Hand #<digits>:" at pos.
bool header_at(std::string_view text, std::size_t pos, std::size_t prefix_length) {
  std::size_t i = pos + prefix_length;
  const std::size_t digits = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i > digits && i < text.size() && text[i] == ':';
}

}  // namespace

HandSeats read_hand_seats(std::string_view text) {
  HandSeats out;
  bool table_seen = false;
  bool hero_seen = false;
  bool seats_open = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (!table_seen) {
      if (auto table = table_of(line)) {
        out.table_name = std::string(*table);
        table_seen = true;
      }
    }
    if (!hero_seen) {
      if (auto hero = dealt_to(line)) {
        out.hero = std::string(*hero);
        hero_seen = true;
      }
    }
    if (seats_open) {
      if (starts_with(line, "*** HOLE CARDS ***")) {
        seats_open = false;
      } else if (auto seat = seat_of(line)) {
        out.seats.emplace_back(seat->first, std::string(seat->second));
      }
    }
    if (end == text.size()) break;
  }
  return out;
}

std::optional<std::string_view> last_hand_text(std::string_view file_text) {
  static constexpr std::string_view HEADERS[] = {"PokerStars Hand #", "Sisal Hand #"};
  std::optional<std::size_t> best;
  for (auto header : HEADERS) {
    for (auto at = file_text.rfind(header); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : file_text.rfind(header, at - 1)) {
      if (header_at(file_text, at, header.size())) {
        if (!best || at > *best) best = at;
        break;
      }
    }
  }
  if (!best) return std::nullopt;
  return file_text.substr(*best);
}

namespace {

// Length of the UTF-8 sequence a lead byte opens; 0 for a byte that opens none.
int sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether bytes[i] may follow the lead of a sequence at position `index`
// (1-based) in it: the second byte's range depends on the lead.
bool continuation_ok(unsigned char lead, std::size_t index, unsigned char byte) {
  if (index == 1) {
    if (lead == 0xE0) return byte >= 0xA0 && byte <= 0xBF;
    if (lead == 0xED) return byte >= 0x80 && byte <= 0x9F;
    if (lead == 0xF0) return byte >= 0x90 && byte <= 0xBF;
    if (lead == 0xF4) return byte >= 0x80 && byte <= 0x8F;
  }
  return byte >= 0x80 && byte <= 0xBF;
}

// At i: the length of a complete valid sequence, 0 for an invalid one, or the
// negated count of bytes of a valid but unfinished one at the end.
int sequence_at(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  const int length = sequence_length(lead);
  if (length <= 1) return length;
  for (int k = 1; k < length; ++k) {
    if (i + static_cast<std::size_t>(k) >= bytes.size()) return -k;
    if (!continuation_ok(lead, static_cast<std::size_t>(k),
                         static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)])))
      return 0;
  }
  return length;
}

}  // namespace

std::size_t incomplete_utf8_tail(std::string_view bytes) {
  // The last byte that is no continuation byte opens the last sequence; only
  // one that opened up to three bytes from the end can be unfinished.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::size_t i = bytes.size() - back;
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x80 && byte <= 0xBF) continue;
    return sequence_at(bytes, i) < 0 ? back : 0;
  }
  return 0;
}

std::optional<std::int64_t> _get_total_hands(const std::string& player_name,
                                             std::optional<int> player_count) {
  try {
    auto conn = get_postgres_connection();
    // players holds one row per hand and name, so its name index counts the
    // hands alone (a players row is written and deleted with its hand, so a
    // join with hands would only cost a pass over that table).
    if (!player_count) {
      return conn->exec("SELECT COUNT(*) FROM players WHERE name = $1", player_name)
          .scalar<std::int64_t>();
    }
    // The table size of a hand is on each of its flag rows. They cover the
    // player's hands when he has as many flag rows as players rows (none for
    // the hands of a SHORT game, none while a full rebuild refills them);
    // otherwise every hand's players are counted by its key.
    return conn
        ->exec(
                "SELECT CASE WHEN (SELECT COUNT(*) FROM players WHERE name = $1)"
                "               = (SELECT COUNT(*) FROM hand_action_flags WHERE player_name = $1)"
                " THEN (SELECT COUNT(*) FROM hand_action_flags"
                "       WHERE player_name = $1 AND player_count = $2)"
                " ELSE (SELECT COUNT(*) FROM players p WHERE p.name = $1"
                "       AND (SELECT COUNT(*) FROM players q WHERE q.hand_id = p.hand_id) = $2)"
                " END",
                player_name, static_cast<std::int64_t>(*player_count))
        .scalar<std::int64_t>();
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "[hud] total_hands query failed: {}", e.what());
    return std::nullopt;
  }
}

// ---------------------------------------------------------------------------

const std::set<int>& HUDHandFeed::_VALID_PLAYER_COUNTS() {
  static const std::set<int> counts = {2, 3, 4, 5, 6};
  return counts;
}

namespace {

std::atomic<int>& exact_wait_setting() {
  static std::atomic<int> ms{-1};
  return ms;
}

std::optional<int> filter_of(const PanelStats& stats) {
  const auto* v = stats.get(PANEL_PLAYER_COUNT_FILTER);
  if (!v || !*v) return std::nullopt;
  return static_cast<int>(**v);
}

}  // namespace

namespace detail {
void set_hud_exact_wait_ms(int ms) { exact_wait_setting() = ms; }
}  // namespace detail

int HUDHandFeed::exact_wait_ms() {
  const int ms = exact_wait_setting();
  return ms >= 0 ? ms : HUD_EXACT_WAIT_MS;
}

// Between a hand's read of one player and the exact values computed for him
// on the exact pool: the hand takes them while it waits; once it has emitted
// its panels (released), the exact read emits them itself.
struct HUDHandFeed::ExactHandoff {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<PanelStats> exact;
  bool released = false;
  int seat = 0;
  std::string player;
  std::string table;
  std::uint64_t read = 0;
  bool refreshing = false;
};

HUDHandFeed::HUDHandFeed(QObject* parent)
    : QObject(parent),
      m_fetch_pool(std::make_unique<QThreadPool>()),
      m_exact_pool(std::make_unique<QThreadPool>()) {
  m_fetch_pool->setMaxThreadCount(6);  // a table's opponents at most
  m_exact_pool->setMaxThreadCount(6);
}

HUDHandFeed::~HUDHandFeed() {
  m_fetch_pool->waitForDone();
  m_exact_pool->waitForDone();
}

std::string HUDHandFeed::hero_name() const {
  std::lock_guard lock(m_hero_lock);
  return m_hero_name;
}

std::map<std::string, int> HUDHandFeed::player_count_filters() const {
  std::lock_guard lock(m_maps_lock);
  return m_player_count_filters;
}
std::map<std::string, int> HUDHandFeed::_table_player_count() const {
  std::lock_guard lock(m_maps_lock);
  return m_table_player_count;
}
std::map<std::string, std::set<std::string>> HUDHandFeed::_table_players() const {
  std::lock_guard lock(m_maps_lock);
  return m_table_players;
}

void HUDHandFeed::set_player_count_filter(const std::string& player, int player_count) {
  std::lock_guard lock(m_maps_lock);
  m_player_count_filters[player] = player_count;
}

std::optional<int> HUDHandFeed::_current_player_count_filter(const std::string& player,
                                                             const std::string& table) const {
  std::lock_guard lock(m_maps_lock);
  if (auto it = m_player_count_filters.find(player);
      it != m_player_count_filters.end() && it->second > 0)
    return it->second;
  if (!table.empty()) {
    if (auto it = m_table_player_count.find(table);
        it != m_table_player_count.end() && _VALID_PLAYER_COUNTS().count(it->second))
      return it->second;
  }
  return std::nullopt;
}

PanelStats HUDHandFeed::panel_stats(const std::string& player, const std::string& table,
                                    bool refreshing) const {
  return read_panel(player, _current_player_count_filter(player, table), ReadKind::Exact, nullptr,
                    refreshing);
}

PanelStats HUDHandFeed::panel_stats_at_once(const std::string& player, const std::string& table,
                                            bool refreshing) const {
  ExactFrom from;
  return read_panel(player, _current_player_count_filter(player, table), ReadKind::AtOnce, &from,
                    refreshing);
}

PanelStats HUDHandFeed::read_panel(const std::string& player, std::optional<int> filter,
                                   ReadKind kind, ExactFrom* from, bool refreshing) const {
  try {
    const AliasResolution resolution = resolve_player_selection(player);
    const std::vector<std::string> names = resolution.should_aggregate
                                               ? resolution.player_names
                                               : std::vector<std::string>{player};
    const auto cached = [&](const std::vector<std::string>& ids, std::optional<int> cell) {
      return resolution.should_aggregate
                 ? get_cached_stats_for_players(names, ids, std::nullopt, std::nullopt, cell)
                 : get_cached_stats_for_player(player, ids, std::nullopt, std::nullopt, cell);
    };
    StatResultMap results;
    bool current = true;
    if (kind == ReadKind::Completing && !from->cached.summed) {
      // Only the figures the cache missed are computed.
      results = complete_cached_stats(player, from->cached, std::nullopt, std::nullopt, filter);
    } else if (kind == ReadKind::AtOnce) {
      from->cached = cached(list_all_stat_ids(), filter);
      results = from->cached.results;
      current = from->cached.current();
    } else {
      results = resolution.should_aggregate
                    ? get_all_stats_for_players(names, std::nullopt, std::nullopt, filter)
                    : get_all_stats_for_player(player, std::nullopt, std::nullopt, filter);
    }
    // The hand count is the seated name's own, not the alias members'; read
    // once per read of his values.
    std::optional<std::int64_t> total;
    if (kind == ReadKind::Completing) {
      if (const auto* known = from->panel.get(PANEL_TOTAL_HANDS); known && *known)
        total = static_cast<std::int64_t>(**known);
    } else {
      total = _get_total_hands(player, filter);
    }
    if (results.empty() && !total) {
      // Nothing could be read (the database does not answer): the panel
      // keeps what it shows, marked as not current, until a read succeeds.
      return PanelStats{{std::string(PANEL_NOT_CURRENT_KEY), 1.0}};
    }
    PanelStats stats = _adapt_resolver_stats(results);
    if (filter) {
      if (kind == ReadKind::AtOnce) {
        // As add_all_hands_only_stats stores them, from the cache alone.
        const CachedStats overall = cached(all_hands_only_stats(), std::nullopt);
        const PanelStats values = _adapt_resolver_stats(overall.results);
        for (const auto& id : all_hands_only_stats()) {
          if (!overall.results.contains(id)) continue;
          std::vector<std::string> keys = panel_keys_of(id);
          keys.push_back(id);
          for (const auto& key : keys) stats.insert_or_assign(key, *values.get(key));
        }
        current = current && overall.current();
      } else {
        add_all_hands_only_stats(stats, names);
      }
    }
    stats.insert_or_assign(PANEL_TOTAL_HANDS,
                           total ? std::optional<double>(static_cast<double>(*total)) : std::nullopt);
    stats.insert_or_assign(PANEL_PLAYER_COUNT_FILTER,
                           filter ? std::optional<double>(*filter) : std::nullopt);
    if (const auto* f3b = stats.get("fold_to_three_bet")) {
      const auto copy = *f3b;
      stats.insert_or_assign("fold_to_3bet", copy);
    }
    if (!current) {
      stats.insert_or_assign(std::string(PANEL_NOT_CURRENT_KEY), 1.0);
      from->pending = true;
    }
    return stats;
  } catch (const std::exception& e) {
    if (refreshing) {
      VLOG_ERROR(log(), "Error refreshing stats for {}: {}", player, e.what());
    } else {
      VLOG_ERROR(log(), "Error fetching stats for {}: {}", player, e.what());
    }
    return {};
  }
}

std::uint64_t HUDHandFeed::start_read(const std::string& player, const std::string& table) {
  std::lock_guard lock(m_reads_lock);
  return m_latest_read[{player, table}] = ++m_reads;
}

bool HUDHandFeed::read_is_latest(const std::string& player, const std::string& table,
                                 std::uint64_t read) const {
  std::lock_guard lock(m_reads_lock);
  const auto it = m_latest_read.find({player, table});
  return it != m_latest_read.end() && it->second == read;
}

std::shared_ptr<HUDHandFeed::ExactHandoff> HUDHandFeed::follow_with_exact_values(
    int seat, const std::string& player, const std::string& table, std::uint64_t read,
    ExactFrom from, bool refreshing, bool released) {
  auto handoff = std::make_shared<ExactHandoff>();
  handoff->seat = seat;
  handoff->player = player;
  handoff->table = table;
  handoff->read = read;
  handoff->refreshing = refreshing;
  handoff->released = released;
  m_exact_pool->start([this, handoff, from = std::make_shared<ExactFrom>(std::move(from))] {
    // A newer read of his values (or his departure) came first.
    if (!read_is_latest(handoff->player, handoff->table, handoff->read)) return;
    PanelStats exact = read_panel(handoff->player, filter_of(from->panel), ReadKind::Completing,
                                  from.get(), handoff->refreshing);
    {
      std::lock_guard lock(handoff->mutex);
      if (!handoff->released) {
        handoff->exact = std::move(exact);
        handoff->ready.notify_all();
        return;
      }
    }
    emit_exact(*handoff, std::move(exact));
  });
  return handoff;
}

void HUDHandFeed::emit_exact(const ExactHandoff& handoff, PanelStats exact) {
  // An empty answer (a failed read) leaves the panel with what it has.
  if (exact.empty() || !read_is_latest(handoff.player, handoff.table, handoff.read)) return;
  emit update_ui_signal(handoff.seat, QString::fromStdString(handoff.player),
                        QString::fromStdString(handoff.table), exact);
}

void HUDHandFeed::release(const std::vector<std::shared_ptr<ExactHandoff>>& handoffs) {
  for (const auto& handoff : handoffs) {
    std::optional<PanelStats> exact;
    {
      std::lock_guard lock(handoff->mutex);
      handoff->released = true;
      exact.swap(handoff->exact);
    }
    if (exact) emit_exact(*handoff, std::move(*exact));
  }
}

HUDHandFeed::HandValues HUDHandFeed::panel_stats_of(
    const std::vector<std::pair<int, std::string>>& seats, const std::string& table) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(exact_wait_ms());
  struct Read {
    PanelStats values;
    std::shared_ptr<ExactHandoff> exact;
  };
  std::vector<QFuture<Read>> reads;
  reads.reserve(seats.size());
  for (const auto& [seat, player] : seats) {
    const std::uint64_t read = start_read(player, table);
    reads.push_back(QtConcurrent::run(m_fetch_pool.get(), [this, seat, player, table, read] {
      ExactFrom from;
      Read r{read_panel(player, _current_player_count_filter(player, table), ReadKind::AtOnce,
                        &from, false),
             nullptr};
      // The exact values start at once: with luck they come within the wait.
      if (from.pending) {
        from.panel = r.values;
        r.exact = follow_with_exact_values(seat, player, table, read, std::move(from), false,
                                           false);
      }
      return r;
    }));
  }
  HandValues out;
  out.values.reserve(seats.size());
  for (auto& future : reads) {
    Read r = future.result();
    if (r.exact) {
      std::unique_lock lock(r.exact->mutex);
      if (r.exact->ready.wait_until(lock, deadline, [&] { return r.exact->exact.has_value(); }) &&
          !r.exact->exact->empty()) {
        r.values = std::move(*r.exact->exact);
        r.exact->exact.reset();
        r.exact->released = true;  // nothing left to emit
      } else {
        out.pending.push_back(r.exact);
      }
    }
    out.values.push_back(std::move(r.values));
  }
  return out;
}

void HUDHandFeed::_fetch_and_emit_stats(int seat, const std::string& player,
                                        const std::string& table, bool refreshing) {
  const std::uint64_t read = start_read(player, table);
  ExactFrom from;
  from.panel = read_panel(player, _current_player_count_filter(player, table), ReadKind::AtOnce,
                          &from, refreshing);
  emit update_ui_signal(seat, QString::fromStdString(player), QString::fromStdString(table),
                        from.panel);
  if (from.pending) {
    follow_with_exact_values(seat, player, table, read, std::move(from), refreshing, true);
  }
}

std::vector<std::string> HUDHandFeed::_handle_departures(const std::string& table,
                                                         const std::set<std::string>& opponents) {
  std::vector<std::string> left;
  {
    std::lock_guard lock(m_maps_lock);
    auto& previous = m_table_players[table];
    for (const auto& name : previous) {
      if (!opponents.count(name)) left.push_back(name);
    }
    previous = opponents;
  }
  for (const auto& name : left) {
    start_read(name, table);  // exact values still under way no longer reach him
    VLOG_INFO(log(), "[HUD] Player left table '{}': {}", table, name);
    emit remove_player_signal(QString::fromStdString(name), QString::fromStdString(table));
  }
  return left;
}

void HUDHandFeed::_process_raw_hand(std::string_view text) {
  if (trim(text).empty()) return;
  try {
    const HandSeats hand = read_hand_seats(text);
    if (hand.hero) {
      std::lock_guard lock(m_hero_lock);
      m_hero_name = *hand.hero;
    }
    const std::string hero = hero_name();
    std::vector<std::pair<int, std::string>> opponents;
    for (const auto& seat : hand.seats) {
      if (seat.second != hero) opponents.push_back(seat);
    }
    const int total = static_cast<int>(hand.seats.size());
    if (!hand.table_name.empty() && total > 0) {
      std::lock_guard lock(m_maps_lock);
      m_table_player_count[hand.table_name] = total;
    }
    std::vector<std::string> names;
    for (const auto& seat : opponents) names.push_back(seat.second);
    const HandValues values = panel_stats_of(opponents, hand.table_name);
    for (std::size_t i = 0; i < opponents.size(); ++i) {
      emit update_ui_signal(opponents[i].first, QString::fromStdString(opponents[i].second),
                            QString::fromStdString(hand.table_name), values.values[i]);
    }
    if (!hand.table_name.empty()) {
      _handle_departures(hand.table_name, std::set<std::string>(names.begin(), names.end()));
    }
    VLOG_DEBUG(log(), "[HUD] New hand: table='{}' seats={} hero='{}'", hand.table_name, total,
               hero);
    emit new_hand_signal(QString::fromStdString(hand.table_name));
    // The exact values of the panels that got the last valid ones, after them.
    release(values.pending);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Failed to parse new hand segment: {}", e.what());
  }
}

void HUDHandFeed::_on_new_hand_detected(const std::filesystem::path& file, std::int64_t start_pos,
                                        std::int64_t end_pos) {
  try {
    VLOG_INFO(log(), "New Hand content detected in {} ({} bytes)", file.filename().string(),
              end_pos - start_pos);
    const std::string key = file.string();
    std::int64_t from = start_pos;
    {
      std::lock_guard lock(m_cut_lock);
      if (auto it = m_cuts.find(key); it != m_cuts.end()) {
        // Continue from the cut only when this range follows the last one.
        if (it->second.second == start_pos) from = it->second.first;
        m_cuts.erase(it);
      }
    }
    if (end_pos <= from) return;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    in.seekg(from);
    std::string bytes(static_cast<std::size_t>(end_pos - from), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
      throw std::runtime_error("short read of " + file.string());
    if (incomplete_utf8_tail(bytes) > 0) {
      // The writer is inside a character, so inside a hand: the whole range
      // waits and the next one is read together with it, so that no hand is
      // split (a half hand would lose seats and report false departures).
      std::lock_guard lock(m_cut_lock);
      m_cuts[key] = {from, end_pos};
      VLOG_DEBUG(log(), "[HUD] {}: range ends inside a character, waiting for the rest",
                 file.filename().string());
      return;
    }
    if (!is_valid_utf8(bytes)) throw std::runtime_error("the bytes are not valid UTF-8");
    _process_raw_hand(bytes);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error reading or processing hand: {}", e.what());
  }
}

std::vector<std::filesystem::path> _recent_hand_history_files(
    const std::filesystem::path& folder, std::filesystem::file_time_type now,
    std::chrono::seconds window, std::size_t* older) {
  std::vector<std::filesystem::path> out;
  std::size_t left_out = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto& path = it->path();
    std::error_code file_ec;
    if (path.extension() != ".txt" || !it->is_regular_file(file_ec)) continue;
    const auto written = it->last_write_time(file_ec);
    if (file_ec || written < now - window) {
      ++left_out;
      continue;
    }
    out.push_back(path);
  }
  if (older) *older = left_out;
  return out;
}

void HUDHandFeed::_load_initial_players_async(const std::filesystem::path& folder) {
  std::size_t older = 0;
  m_pending_hh_files = _recent_hand_history_files(
      folder, std::filesystem::file_time_type::clock::now(), INITIAL_LOAD_RECENT, &older);
  VLOG_INFO(log(), "_load_initial_players: {} txt files in {} ({} not written in the last {} min)",
            m_pending_hh_files.size(), folder.string(), older,
            std::chrono::duration_cast<std::chrono::minutes>(INITIAL_LOAD_RECENT).count());
  std::reverse(m_pending_hh_files.begin(), m_pending_hh_files.end());  // taken from the back
  m_initial_running = true;
  QTimer::singleShot(0, this, [this] { _load_next_initial_file(); });
}

void HUDHandFeed::cancel_initial_load() { m_pending_hh_files.clear(); }

void HUDHandFeed::_load_next_initial_file() {
  if (m_pending_hh_files.empty()) {
    m_initial_running = false;
    emit initial_load_finished();
    return;
  }
  const auto path = m_pending_hh_files.back();
  m_pending_hh_files.pop_back();
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open file");
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw std::runtime_error("read error");
    const std::string text = drop_invalid_utf8(buffer.str());
    if (auto hand = last_hand_text(text)) _process_raw_hand(*hand);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error loading initial players from {}: {}", path.filename().string(),
               e.what());
  }
  QTimer::singleShot(0, this, [this] { _load_next_initial_file(); });
}

}  // namespace velmarn
