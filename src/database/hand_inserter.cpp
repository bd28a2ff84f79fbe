/*
 * Turns parsed poker hands into typed rows for nine tables and streams those rows to PostgreSQL
 * with COPY. append_import_rows drives the first half: it derives timestamp, running pot, board
 * type, winnings and hole cards through the helpers, then adds the results to the buffers of an
 * ImportRows. copy_import_rows drives the second: it formats the buffers in parallel, sends them
 * one after another on the caller's connection and may run a registered hook. The hook is
 * process-wide and guarded by a mutex, while the COPY buffers belong to the calling thread. Column
 * lists, write overloads and values overloads must agree on field order.
 */
#include "database/hand_inserter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "config/game_config.h"
#include "config/logging_config.h"
#include "database/parallel_work.h"
#include "parsing/board.h"
#include "parsing/hole_cards.h"
#include "parsing/text_util.h"
#include "player_commit/total_player_commit.h"

namespace velmarn {
namespace {

// The function-local static is built on the first call, so the logger isn't requested during
// static initialisation; the language makes that first call thread-safe.
auto& log() {
  static auto logger = get_logger("database.hand_inserter");
  return logger;
}

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Guards g_postprocess, which the setters replace and copy_import_rows copies out before calling
// it.
std::mutex g_postprocess_mutex;
ImportRowsPostprocess g_postprocess;

// Returns a view into the same characters, so it lives no longer than the caller's text. A text
// shorter than the mark is compared at its own length and comes back unchanged.
std::string_view without_bom(std::string_view text) {
  if (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());
  return text;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator = " ") {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Compares on an upper-cased copy, so "Short Deck" and "SHORT" both match. The unsigned char
// parameter matters: toupper is undefined for negative char values.
bool contains_short(std::string_view game_type) {
  std::string upper(game_type);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper.find("SHORT") != std::string::npos;
}

// The match is exact and case-sensitive: "Raises" doesn't match "raises".
bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_sizing_word(std::string_view word) {
  return std::find(SIZING_BET_ACTIONS.begin(), SIZING_BET_ACTIONS.end(), word) !=
         SIZING_BET_ACTIONS.end();
}

// ---------------------------------------------------------------------------
// Running pot

// Chips an entry adds to the pot. Antes are dead money: they go into the pot
// but not into what the player has in on the street, so a later raise-to
// total counts against the blind only. CoinPoker's "BTB" is a blind and its
// standalone "allin" states the chips added.
struct PotStep {
  // Chips that move from the player to the pot, which for a raise is less than the stated amount
  // once the player has chips in on the street.
  double added = 0.0;
  // Whether the added chips also count towards what the player has in on the street.
  bool invests = true;
};

// already_in is what this player has put in on the current street, antes excluded. Words not
// listed here, folds and checks among them, add nothing, and a negative amount counts as zero.
PotStep chips_added(const ActionEntry& entry, double already_in) {
  const std::string_view word = entry.action;
  const double amount = entry.amount > 0 ? entry.amount : 0.0;
  if (word == "ante") return {amount, false};
  if (one_of(word, {"big blind", "button blind", "BTB", "small blind", "call", "calls", "bet",
                    "bets", "allin"})) {
    return {amount, true};
  }
  if (one_of(word, {"raise", "raises", "raise to", "raises to"})) {
    // The amount of a raise is the new street total. After an ante of 1 and a blind of 2 the pot
    // is 3; a raise to 6 then has already_in 2, adds 4 and brings the pot to 7. The max keeps a
    // total below already_in from taking chips out of the pot.
    return {std::max(0.0, entry.amount - already_in), true};
  }
  return {0.0, false};
}

// ---------------------------------------------------------------------------
// Timestamps

bool read_number(std::string_view text, std::size_t& i, int min_digits, int max_digits, int& out) {
  // Reads at most max_digits digits from position i and moves i past them, even when it then
  // returns false for too few. Digits beyond the maximum stay in the text, so the caller's next
  // check meets them. The digit limit also keeps out from overflowing for the widths used here.
  int digits = 0;
  out = 0;
  while (i < text.size() && digits < max_digits &&
         std::isdigit(static_cast<unsigned char>(text[i]))) {
    out = out * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  return digits >= min_digits;
}

bool valid_date(int year, int month, int day) {
  static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month range must be checked before the table is indexed with month - 1.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  // Gregorian rule: 2000 and 2024 are leap years, 1900 is not, so 29 February passes for the first
  // two and fails for the last.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int max_day = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= max_day;
}

// ---------------------------------------------------------------------------
// COPY helpers

std::string repr_text(std::string_view text) {
  // Quotes and escapes a text for the failure log, where line breaks and tabs inside a field would
  // otherwise split the logged row. The result isn't used for the COPY data itself.
  std::string out = "'";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "'";
}

std::string repr_value(const pg::CopyValue& value) {
  // Branches are chosen at compile time by the type held. bool needs its own branch ahead of the
  // last one, since to_string would print it as 1 or 0.
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "None";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return repr_text(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "True" : "False";
        } else if constexpr (std::is_same_v<T, double>) {
          return pg::format_double(v);
        } else {
          return std::to_string(v);
        }
      },
      value);
}

std::string repr_row(const pg::CopyRow& row) {
  std::string out = "(";
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) out += ", ";
    out += repr_value(row[i]);
  }
  return out + ")";
}

std::string repr_columns(const std::vector<std::string>& columns) {
  std::string out = "[";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ", ";
    out += repr_text(columns[i]);
  }
  return out + "]";
}

// Maps an absent value to monostate, the form repr_value prints as None, so it stays distinct from
// an empty string.
pg::CopyValue opt(const std::optional<std::string>& value) {
  return value ? pg::CopyValue(*value) : pg::CopyValue(std::monostate{});
}

// Row of each table as generic values (for the failure log and copy_table).
pg::CopyRow values(const HandRow& r) {
  // Fields follow HANDS_COLUMNS. As with the overloads below, a column added to the table has to
  // be added here, in the matching write and in the column list, at the same position.
  return {r.hand_id,      r.table_name, std::int64_t{r.button_seat},
          opt(r.date),    r.total_pot,  r.rake,
          r.stake,        r.game_type,  r.room,
          r.is_short_deck};
}
pg::CopyRow values(const PlayerRow& r) {
  return {r.hand_id, std::int64_t{r.seat}, r.name, r.stack, r.position};
}
pg::CopyRow values(const ActionRow& r) {
  return {r.hand_id,
          r.street,
          r.player,
          r.action,
          r.amount,
          std::int64_t{r.action_order},
          r.is_allin,
          r.pot_size_at_action,
          opt(r.sizing_category)};
}
pg::CopyRow values(const ShowdownRow& r) {
  return {r.hand_id, r.player, r.cards, std::int64_t{r.won}};
}
pg::CopyRow values(const SummaryRow& r) {
  return {r.hand_id, r.player, r.amount_won, r.ev, r.total_commit};
}
pg::CopyRow values(const PnlRow& r) {
  return {r.hand_id, r.player, r.pnl};
}
pg::CopyRow values(const BoardRow& r) {
  return {r.hand_id, r.flop, r.turn, r.river, r.board, r.board_type};
}
pg::CopyRow values(const HoleCardRow& r) {
  return {r.hand_id, r.player, r.cards};
}
pg::CopyRow values(const HandHistoryRow& r) {
  return {r.hand_id, r.hand_history};
}

// Typed rows go straight into the binary COPY form, without the generic
// values, in the types of the columns of the
// hand tables (TEXT, INTEGER, NUMERIC, TIMESTAMP, BOOLEAN).
void write(pg::BinaryCopyBuffer& b, const HandRow& r) {
  // begin_row states the number of fields that follow. Binary COPY carries no column names, so the
  // ten calls must match that count and the order of HANDS_COLUMNS, or the server rejects the row
  // or reads a value into the wrong column.
  b.begin_row(10).text(r.hand_id).text(r.table_name).int4(r.button_seat);
  b.optional_timestamp(r.date).numeric(r.total_pot).numeric(r.rake).numeric(r.stake);
  b.text(r.game_type).text(r.room).boolean(r.is_short_deck);
}
void write(pg::BinaryCopyBuffer& b, const PlayerRow& r) {
  b.begin_row(5).text(r.hand_id).int4(r.seat).text(r.name).numeric(r.stack).text(r.position);
}
void write(pg::BinaryCopyBuffer& b, const ActionRow& r) {
  b.begin_row(9).text(r.hand_id).text(r.street).text(r.player).text(r.action);
  b.numeric(r.amount).int4(r.action_order).boolean(r.is_allin).numeric(r.pot_size_at_action);
  // Absent for actions that got no size bucket, which is different from an empty text.
  b.optional_text(r.sizing_category);
}
void write(pg::BinaryCopyBuffer& b, const ShowdownRow& r) {
  b.begin_row(4).text(r.hand_id).text(r.player).text(r.cards).int4(r.won);
}
void write(pg::BinaryCopyBuffer& b, const SummaryRow& r) {
  b.begin_row(5).text(r.hand_id).text(r.player).numeric(r.amount_won).numeric(r.ev);
  b.numeric(r.total_commit);
}
void write(pg::BinaryCopyBuffer& b, const PnlRow& r) {
  b.begin_row(3).text(r.hand_id).text(r.player).numeric(r.pnl);
}
void write(pg::BinaryCopyBuffer& b, const BoardRow& r) {
  b.begin_row(6).text(r.hand_id).text(r.flop).text(r.turn).text(r.river).text(r.board);
  b.text(r.board_type);
}
void write(pg::BinaryCopyBuffer& b, const HoleCardRow& r) {
  b.begin_row(3).text(r.hand_id).text(r.player).text(r.cards);
}
void write(pg::BinaryCopyBuffer& b, const HandHistoryRow& r) {
  b.begin_row(2).text(r.hand_id).text(r.hand_history);
}

// Sends rows already formatted in the generic form. first_row is a callable, not a string, so the
// cost of rendering a row is paid only when the COPY fails. The bare throw passes the original
// exception on, leaving the transaction to the caller.
std::int64_t send(pg::Connection& connection, std::string_view table,
                  const std::vector<std::string>& columns, const pg::CopyBuffer& buffer,
                  std::size_t row_count, const std::function<std::string()>& first_row) {
  if (row_count == 0) return 0;
  try {
    return connection.copy_from_stdin(table, columns, buffer.data());
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "COPY failed: table={} columns={} rows={} first_row={}: {}", table,
               repr_columns(columns), row_count, first_row(), e.what());
    throw;
  }
}

// The typed tables go in the binary format: the server then neither scans
// every byte of the texts for delimiters and escapes nor parses numbers.
template <class Row>
void format_rows(pg::BinaryCopyBuffer& buffer, const std::vector<Row>& rows) {
  // The buffers are reused, so without this the previous batch's rows would be sent again.
  buffer.clear();
  for (const auto& row : rows) write(buffer, row);
}

// Expects buffer to hold the formatted form of these same rows: format_rows must have run first.
// The rows themselves serve just for the empty test and for the first row in the failure log,
// where the values overload for the row type is used.
template <class Row>
std::int64_t send_rows(pg::Connection& connection, std::string_view table,
                       const std::vector<std::string>& columns, pg::BinaryCopyBuffer& buffer,
                       const std::vector<Row>& rows) {
  if (rows.empty()) return 0;
  try {
    return connection.copy_binary_from_stdin(table, columns, buffer.data());
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "COPY failed: table={} columns={} rows={} first_row={}: {}", table,
               repr_columns(columns), rows.size(), repr_row(values(rows.front())), e.what());
    throw;
  }
}

// Formats and sends one table in a single call. Being a template, it has a separate thread_local
// buffer for each row type as well as for each thread.
template <class Row>
std::int64_t copy_typed(pg::Connection& connection, std::string_view table,
                        const std::vector<std::string>& columns, const std::vector<Row>& rows) {
  if (rows.empty()) return 0;
  // One buffer per thread, reused: the writer runs once per batch and table.
  thread_local pg::BinaryCopyBuffer buffer;
  format_rows(buffer, rows);
  return send_rows(connection, table, columns, buffer, rows);
}

}  // namespace

// This list names the columns in the COPY statement, while write supplies the values by position;
// the order here must be the order there. The same holds for the lists below.
const std::vector<std::string> HANDS_COLUMNS = {
    "hand_id", "table_name", "button_seat", "date", "total_pot",
    "rake",    "stake",      "game_type",   "room", "is_short_deck"};
const std::vector<std::string> PLAYERS_COLUMNS = {"hand_id", "seat", "name", "stack", "position"};
const std::vector<std::string> ACTIONS_COLUMNS = {
    "hand_id",        "street",       "player",   "action",
    "amount",         "action_order", "is_allin", "pot_size_at_action",
    "sizing_category"};
const std::vector<std::string> SHOWDOWN_COLUMNS = {"hand_id", "player", "cards", "won"};
const std::vector<std::string> SUMMARY_COLUMNS = {"hand_id", "player", "amount_won", "ev",
                                                  "total_commit"};
const std::vector<std::string> PNL_COLUMNS = {"hand_id", "player", "pnl"};
const std::vector<std::string> BOARDS_COLUMNS = {"hand_id", "flop",  "turn",
                                                 "river",   "board", "board_type"};
const std::vector<std::string> HOLE_CARDS_COLUMNS = {"hand_id", "player", "cards"};
const std::vector<std::string> HAND_HISTORIES_COLUMNS = {"hand_id", "hand_history"};

ImportRows new_import_rows() {
  return ImportRows{};
}

// vector::clear drops the elements but keeps the capacity, so the next batch can fill the same
// storage. The undated ids must go too, or the next batch would warn about hands of this one.
void clear_import_rows(ImportRows& rows) {
  rows.hands.clear();
  rows.players.clear();
  rows.actions.clear();
  rows.showdown.clear();
  rows.summary.clear();
  rows.pnl.clear();
  rows.boards.clear();
  rows.hole_cards.clear();
  rows.hand_histories.clear();
  rows.undated_hand_ids.clear();
}

std::string detect_room(std::string_view raw_hand) {
  // The literal 9 is the length of "CoinPoker". calculate_total_commit makes the same test when it
  // gets no config, and the two must stay in step, or a hand would be labelled with one room and
  // accounted with the other's rules.
  return without_bom(raw_hand).substr(0, 9) == "CoinPoker" ? "coinpoker" : "pokerstars";
}

// Scans left to right with one index that read_number and separator both advance. For example
// "2023/5/7 9:03:05 ET" gives "2023-05-07 09:03:05": month, day and hour may have one digit,
// minute and second need two.
std::optional<std::string> parse_hand_timestamp(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Consumes one character if it is among the accepted ones; otherwise the index stays where it
  // was.
  auto separator = [&](std::initializer_list<char> accepted) {
    if (i < text.size() && std::find(accepted.begin(), accepted.end(), text[i]) != accepted.end()) {
      ++i;
      return true;
    }
    return false;
  };
  // Short-circuit evaluation fixes the reading order and stops at the first part that fails. The
  // two date separators are tested independently, so they need not be the same character.
  if (!read_number(text, i, 4, 4, year) || !separator({'/', '-'}) ||
      !read_number(text, i, 1, 2, month) || !separator({'/', '-'}) ||
      !read_number(text, i, 1, 2, day)) {
    return std::nullopt;
  }
  std::size_t blanks = i;
  while (i < text.size() && text[i] == ' ') ++i;
  // At least one space must part date and time. This also rejects a day of three digits, since its
  // last digit is still unread here.
  if (i == blanks) return std::nullopt;
  if (!read_number(text, i, 1, 2, hour) || !separator({':'}) ||
      !read_number(text, i, 2, 2, minute) || !separator({':'}) ||
      !read_number(text, i, 2, 2, second)) {
    return std::nullopt;
  }
  // Whatever follows must be the zone word, apart from the digits.
  if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  // read_number limits the number of digits, not the value, so ranges are tested here: 24:00:00
  // and a leap second of 60 are both refused.
  if (!valid_date(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, hour, minute, second);
}

// The tests run in order and the first match names the flop, so the order is part of the result:
// 9h 8h 7d is "straight_draw" although it also has just two suits.
std::string determine_board_type(const std::vector<std::string>& flop) {
  // Covers hands that ended before the flop.
  if (flop.size() < 3) return "unknown";
  std::set<std::string> values;
  std::set<char> suits;
  std::vector<int> ranks;
  for (const auto& card : flop) {
    // The last character of a card is its suit and what precedes it is its value: "Th" splits into
    // "T" and 'h'. The empty test avoids a huge length from size() - 1.
    const std::string value = card.empty() ? std::string() : card.substr(0, card.size() - 1);
    values.insert(value);
    suits.insert(card.empty() ? '\0' : card.back());
    static const std::map<std::string, int> RANKS = {{"6", 6},  {"7", 7},  {"8", 8},
                                                     {"9", 9},  {"T", 10}, {"J", 11},
                                                     {"Q", 12}, {"K", 13}, {"A", 14}};
    auto it = RANKS.find(value);
    ranks.push_back(it == RANKS.end() ? 0 : it->second);
  }
  if (suits.size() == 1) return "monotone";
  if (values.size() == 2) return "paired";
  if (values.size() == 1) return "set";
  std::sort(ranks.begin(), ranks.end());
  // Three distinct values that span two ranks must be consecutive: 9, 8, 7 sort to 7, 8, 9 and 9 -
  // 7 = 2.
  if (ranks.back() - ranks.front() == 2 && values.size() == 3) return "straight_draw";
  if (suits.size() == 2) return "flush_draw";
  return "rainbow";
}

CommitmentMap calculate_total_commit(const HandHistoryInfo& hand, std::string_view raw_hand,
                                     const PlatformConfig* config) {
  // A null config means choosing by the text. The pointer then refers to a shared configuration
  // object, so nothing has to be released.
  if (!config) {
    config = without_bom(raw_hand).substr(0, 9) == "CoinPoker" ? &COINPOKER : &POKERSTARS;
  }
  return TotalPlayerCommit(config).calculate(hand, raw_hand);
}

// Replays the hand in order and records the pot as each player found it. With blinds of 1 and 2, a
// button raise to 6 is stored with pot 3 and leaves 9; if the big blind then raises to 20, its 2
// already in make the step 18, the stored pot is 9 and the pot becomes 27.
std::vector<ActionRow> action_rows_from_hand(const std::string& hand_id,
                                             const HandHistoryInfo& hand) {
  std::vector<ActionRow> rows;
  double pot = 0.0;
  int order = 0;
  // Keyed by street and player, so each street starts a player at 0.0 and a raise total there
  // isn't reduced by chips from earlier streets. The string_view half of the key points at the
  // street literals below, which outlive the map.
  std::map<std::pair<std::string_view, std::string>, double> invested;
  auto visit = [&](std::string_view street, const ActionEntry& entry, bool betting) {
    // A reference into the map, so the update at the end of the lambda is seen by this player's
    // next action on the street.
    double& in = invested[{street, entry.player}];
    const PotStep step = chips_added(entry, in);
    ActionRow row;
    row.hand_id = hand_id;
    row.street = std::string(street);
    row.player = entry.player;
    row.action = entry.action;
    row.amount = entry.amount;
    // Counts from 0 through the whole hand without restarting on a new street.
    row.action_order = order++;
    // Antes and blinds come in with betting false, so a player whose forced post is all-in isn't
    // flagged by that row.
    row.is_allin = betting && entry.is_allin;
    // Taken before this action's chips are added further down; moving the update above it would
    // make a bet part of its own pot and shrink its percentage.
    row.pot_size_at_action = pot;
    // The pot test also prevents a division by zero. A bet of 5 into a pot of 10 gives 50 percent.
    if (is_sizing_word(entry.action) && entry.amount > 0 && pot > 0) {
      // Amounts are cents: a share that binary fractions put a hair below a
      // bucket bound (9 of 20 is 44.999...%) belongs to the bucket above.
      const double percentage = std::round(entry.amount / pot * 100.0 * 1e6) / 1e6;
      row.sizing_category = std::string(get_bet_raise_size_bucket(percentage));
    }
    // Runs after the size bucket and overwrites it, so an all-in bet or raise is filed as all-in
    // whatever its size. It doesn't depend on the pot, and it gives all-in calls a category too.
    if (row.is_allin && one_of(entry.action, {"raise", "raises", "bet", "bets", "call", "calls",
                                              "raise to", "raises to"})) {
      row.sizing_category = std::string(ALLIN_BUCKET);
    }
    // The pot is kept in cents so that sums of decimal amounts stay exact.
    pot = round2(pot + step.added);
    if (step.invests) in = round2(in + step.added);
    rows.push_back(std::move(row));
  };
  // The visiting order sets both action_order and the running pot: antes and blinds come first so
  // that the first voluntary action sees them in the pot.
  for (const auto& e : hand.preflop_actions.antes) visit("preflop", e, false);
  for (const auto& e : hand.preflop_actions.blinds) visit("preflop", e, false);
  for (const auto& e : hand.preflop_actions.actions) visit("preflop", e, true);
  // A street the hand didn't reach has no info and yields no rows.
  if (hand.flop_info) {
    for (const auto& e : hand.flop_info->actions) visit("flop", e, true);
  }
  if (hand.turn_info) {
    for (const auto& e : hand.turn_info->actions) visit("turn", e, true);
  }
  if (hand.river_info) {
    for (const auto& e : hand.river_info->actions) visit("river", e, true);
  }
  return rows;
}

// Works from the raw text rather than from the parsed hand. A missing turn or river becomes an
// empty string, not NULL, and join puts spaces between cards, as in "Ah Kd 7c".
BoardRow build_board_rows(const std::string& hand_id, std::string_view raw_hand) {
  const ParsedBoard board = BoardParser(std::string(raw_hand)).parse();
  return BoardRow{hand_id,
                  join(board.flop),
                  board.turn.empty() ? std::string() : board.turn.front(),
                  board.river.empty() ? std::string() : board.river.front(),
                  join(board.all),
                  determine_board_type(board.flop)};
}

namespace {
// Amount won by player name. A name listed more than once keeps its last amount, and a hand
// without a summary gives an empty map, which the callers read as 0.0 won for everyone.
OrderedMap<std::string, double> winners_of(const HandHistoryInfo& hand) {
  OrderedMap<std::string, double> winners;
  if (const SummaryInfo* summary = hand.summary()) {
    for (const auto& w : summary->winners) winners.insert_or_assign(w.player, w.amount);
  }
  return winners;
}
}  // namespace

// One row for each player in total_commit, in that map's order. Someone named just among the
// winners gets no row; a committed player missing from winners or evs gets 0.0 there.
std::vector<SummaryRow> build_summary_rows(const std::string& hand_id, const HandHistoryInfo& hand,
                                           const CommitmentMap& total_commit, const EVMap* evs) {
  const auto winners = winners_of(hand);
  std::vector<SummaryRow> rows;
  rows.reserve(total_commit.size());
  for (const auto& [player, commit] : total_commit) {
    rows.push_back(SummaryRow{hand_id, player, winners.value(player, 0.0),
                              evs ? evs->value(player, 0.0) : 0.0, commit});
  }
  return rows;
}

// Result is winnings less chips committed, for the same players as build_summary_rows: 14.50 won
// on 6 committed gives 8.50, and a loser with 6 in gets -6.
std::vector<PnlRow> build_pnl_rows(const std::string& hand_id, const HandHistoryInfo& hand,
                                   const CommitmentMap& total_commit) {
  const auto winners = winners_of(hand);
  std::vector<PnlRow> rows;
  rows.reserve(total_commit.size());
  for (const auto& [player, commit] : total_commit) {
    // Both terms are cents; rounding keeps binary noise out of the stored result.
    rows.push_back(PnlRow{hand_id, player, round2(winners.value(player, 0.0) - commit)});
  }
  return rows;
}

// Merges three sources by priority: the dealt cards go in first, cards shown at showdown replace
// them, and the raw-text parser comes last with insert instead of insert_or_assign, the call that
// by map convention fills gaps without overwriting.
std::vector<HoleCardRow> build_hole_card_rows(const std::string& hand_id,
                                              const HandHistoryInfo& hand,
                                              std::string_view raw_hand) {
  OrderedMap<std::string, std::vector<std::string>> cards;
  for (const auto& [player, dealt] : hand.preflop_actions.hole_cards)
    cards.insert_or_assign(player, dealt);
  for (const auto& shown : hand.showdown_info) cards.insert_or_assign(shown.player, shown.cards);
  // The raw-text pass is optional. If it throws, the cards gathered above are still stored and the
  // hand isn't rejected.
  try {
    for (auto& [player, found] : HoleCardsParser(std::string(raw_hand)).parse()) {
      cards.insert(player, found);
    }
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Errore nel parsing delle hole cards per {}: {}", hand_id, e.what());
  }
  std::vector<HoleCardRow> rows;
  for (const auto& [player, list] : cards) {
    // A player without known cards gets no row, rather than one with an empty text.
    if (list.empty()) continue;
    rows.push_back(HoleCardRow{hand_id, player, join(list)});
  }
  return rows;
}

void append_import_rows(ImportRows& rows, const std::string& hand_id, const HandHistoryInfo& hand,
                        std::string_view raw_hand, const PlatformConfig& config,
                        std::string_view room, const EVMap* evs,
                        const CommitmentMap* total_commit) {
  const SummaryInfo* summary = hand.summary();
  if (!summary) throw ValueError(fmt::format("Hand {} has no summary section", hand_id));
  // Folds an empty map into the null case, so build_summary_rows has a single "no EV" case to
  // handle.
  if (evs && evs->empty()) evs = nullptr;

  // Everything that can fail is built before the first row is appended, so a
  // rejected hand leaves the buffers as they were.
  CommitmentMap computed;
  // computed is declared outside this block because total_commit keeps pointing to it until the
  // summary and PnL rows are built.
  if (!total_commit) {
    computed = calculate_total_commit(hand, raw_hand, &config);
    total_commit = &computed;
  }
  const HeaderInfo& header = hand.header;
  // Aggregate initialisation by position: the values must follow the field order of HandRow. The
  // date starts empty and is filled in below.
  HandRow hand_row{hand_id,
                   header.table_name,
                   header.button_seat,
                   std::nullopt,
                   summary->total_pot,
                   summary->rake,
                   header.button_blind,
                   header.game_type,
                   std::string(room),
                   contains_short(header.game_type)};
  // An absent time and an unreadable one both store NULL, but just the unreadable one counts as
  // undated and reaches the warning in copy_import_rows.
  bool undated = false;
  if (!header.timestamp.empty()) {
    hand_row.date = parse_hand_timestamp(header.timestamp);
    undated = !hand_row.date;
  }
  std::vector<ActionRow> actions = action_rows_from_hand(hand_id, hand);
  BoardRow board = build_board_rows(hand_id, raw_hand);
  std::vector<SummaryRow> summary_rows = build_summary_rows(hand_id, hand, *total_commit, evs);
  std::vector<PnlRow> pnl_rows = build_pnl_rows(hand_id, hand, *total_commit);
  std::vector<HoleCardRow> hole_rows = build_hole_card_rows(hand_id, hand, raw_hand);

  // Names alone are enough for the showdown rows, which store whether a player won and not how
  // much.
  std::set<std::string> winner_names;
  for (const auto& w : summary->winners) winner_names.insert(w.player);

  rows.hands.push_back(std::move(hand_row));
  // Stacks decide who gets a player row. Seat and position are lookups that may fail, giving seat
  // -1 and an empty position instead of dropping the player.
  for (const auto& [name, stack] : header.player_stacks) {
    const int* seat = header.player_seats.get(name);
    const std::string* position = hand.player_positions.get(name);
    rows.players.push_back(
        PlayerRow{hand_id, seat ? *seat : -1, name, stack, position ? *position : std::string()});
  }
  // The move iterators hand over the strings instead of copying them; actions holds moved-from
  // rows afterwards and must not be read again.
  rows.actions.insert(rows.actions.end(), std::make_move_iterator(actions.begin()),
                      std::make_move_iterator(actions.end()));
  std::set<std::string> shown;
  // The first entry of a repeated player is kept here, whereas build_hole_card_rows lets the last
  // showdown entry win.
  for (const auto& s : hand.showdown_info) {
    if (!shown.insert(s.player).second) continue;  // one row per player
    rows.showdown.push_back(
        ShowdownRow{hand_id, s.player, join(s.cards), winner_names.contains(s.player) ? 1 : 0});
  }
  rows.boards.push_back(std::move(board));
  rows.summary.insert(rows.summary.end(), std::make_move_iterator(summary_rows.begin()),
                      std::make_move_iterator(summary_rows.end()));
  rows.pnl.insert(rows.pnl.end(), std::make_move_iterator(pnl_rows.begin()),
                  std::make_move_iterator(pnl_rows.end()));
  rows.hole_cards.insert(rows.hole_cards.end(), std::make_move_iterator(hole_rows.begin()),
                         std::make_move_iterator(hole_rows.end()));
  // The text is stored as received, with a leading byte-order mark if it had one.
  rows.hand_histories.push_back(HandHistoryRow{hand_id, std::string(raw_hand)});
  if (undated) rows.undated_hand_ids.push_back(hand_id);
}

// For rows without a struct of their own. It uses the generic CopyBuffer, built anew for each
// call, instead of the binary one. The lambda refers to rows by reference, which is fine because
// send calls it before returning.
std::int64_t copy_table(pg::Connection& connection, std::string_view table,
                        const std::vector<std::string>& columns,
                        const std::vector<pg::CopyRow>& rows) {
  if (rows.empty()) return 0;
  pg::CopyBuffer buffer;
  for (const auto& row : rows) buffer.row(row);
  return send(connection, table, columns, buffer, rows.size(),
              [&] { return repr_row(rows.front()); });
}

// This and the wrappers below tie a row type to its table and column list. copy_import_rows
// doesn't go through them, because they format and send in one step and it needs the two apart.
std::int64_t copy_hands(pg::Connection& c, const std::vector<HandRow>& rows) {
  return copy_typed(c, "hands", HANDS_COLUMNS, rows);
}
std::int64_t copy_players(pg::Connection& c, const std::vector<PlayerRow>& rows) {
  return copy_typed(c, "players", PLAYERS_COLUMNS, rows);
}
std::int64_t copy_actions(pg::Connection& c, const std::vector<ActionRow>& rows) {
  return copy_typed(c, "actions", ACTIONS_COLUMNS, rows);
}
std::int64_t copy_showdown(pg::Connection& c, const std::vector<ShowdownRow>& rows) {
  return copy_typed(c, "showdown", SHOWDOWN_COLUMNS, rows);
}
std::int64_t copy_summary(pg::Connection& c, const std::vector<SummaryRow>& rows) {
  return copy_typed(c, "summary", SUMMARY_COLUMNS, rows);
}
std::int64_t copy_pnl(pg::Connection& c, const std::vector<PnlRow>& rows) {
  return copy_typed(c, "pnl", PNL_COLUMNS, rows);
}
std::int64_t copy_boards(pg::Connection& c, const std::vector<BoardRow>& rows) {
  return copy_typed(c, "boards", BOARDS_COLUMNS, rows);
}
std::int64_t copy_hole_cards(pg::Connection& c, const std::vector<HoleCardRow>& rows) {
  return copy_typed(c, "hole_cards", HOLE_CARDS_COLUMNS, rows);
}
std::int64_t copy_hand_histories(pg::Connection& c, const std::vector<HandHistoryRow>& rows) {
  return copy_typed(c, "hand_histories", HAND_HISTORIES_COLUMNS, rows);
}

CopyImportResult copy_import_rows(pg::Connection& connection, const ImportRows& rows,
                                  bool postprocess) {
  CopyImportResult result;
  // hands decides whether there is a batch at all: with no hand rows nothing is sent, and the
  // post-process is skipped as well.
  if (rows.hands.empty()) return result;
  // The server is the bound: the nine texts are formatted side by side
  // first, then sent back to back, so the server never waits for the next.
  thread_local std::array<pg::BinaryCopyBuffer, 9> buffers;
  auto& texts = buffers;  // this thread's buffers, also in the helpers
  const auto format_start = std::chrono::steady_clock::now();
  // Each task writes its own buffer and reads its own row vector, so no lock is needed. The sends
  // below rely on run_parallel having finished all nine tasks. Naming buffers inside the lambda
  // would select the worker thread's own thread_local array; the captured reference keeps to the
  // caller's.
  run_parallel(texts.size(), [&texts, &rows](std::size_t k) {
    switch (k) {
      case 0:
        return format_rows(texts[0], rows.hands);
      case 1:
        return format_rows(texts[1], rows.players);
      case 2:
        return format_rows(texts[2], rows.actions);
      case 3:
        return format_rows(texts[3], rows.showdown);
      case 4:
        return format_rows(texts[4], rows.boards);
      case 5:
        return format_rows(texts[5], rows.summary);
      case 6:
        return format_rows(texts[6], rows.pnl);
      case 7:
        return format_rows(texts[7], rows.hole_cards);
      default:
        return format_rows(texts[8], rows.hand_histories);
    }
  });
  result.format_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - format_start).count();
  // n lives in the lambda and moves on with each call, so the order of the calls below is the
  // order of copy_seconds. The array has nine slots, so a tenth table needs a larger one. If a
  // send throws, the exception leaves the function and no result is returned.
  auto timed = [&, n = std::size_t{0}](const auto& send) mutable {
    const auto start = std::chrono::steady_clock::now();
    send();
    result.copy_seconds[n++] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // The index into texts must be the case number that formatted the same rows. An empty table
  // sends nothing but still goes through timed, so the later tables keep their slots.
  timed([&] { send_rows(connection, "hands", HANDS_COLUMNS, texts[0], rows.hands); });
  timed([&] { send_rows(connection, "players", PLAYERS_COLUMNS, texts[1], rows.players); });
  timed([&] { send_rows(connection, "actions", ACTIONS_COLUMNS, texts[2], rows.actions); });
  timed([&] { send_rows(connection, "showdown", SHOWDOWN_COLUMNS, texts[3], rows.showdown); });
  // From here on the order differs from the field order of ImportRows: boards go before summary
  // and pnl.
  timed([&] { send_rows(connection, "boards", BOARDS_COLUMNS, texts[4], rows.boards); });
  timed([&] { send_rows(connection, "summary", SUMMARY_COLUMNS, texts[5], rows.summary); });
  timed([&] { send_rows(connection, "pnl", PNL_COLUMNS, texts[6], rows.pnl); });
  timed(
      [&] { send_rows(connection, "hole_cards", HOLE_CARDS_COLUMNS, texts[7], rows.hole_cards); });
  timed([&] {
    send_rows(connection, "hand_histories", HAND_HISTORIES_COLUMNS, texts[8], rows.hand_histories);
  });
  // Taken from the buffer size, not from the count the COPY returned. A failed COPY has already
  // thrown by this point.
  result.hands_written = static_cast<std::int64_t>(rows.hands.size());
  result.hand_ids.reserve(rows.hands.size());
  for (const auto& h : rows.hands) result.hand_ids.push_back(h.hand_id);
  // One warning per batch with a count and a sample id, instead of a line for each hand.
  if (!rows.undated_hand_ids.empty()) {
    VLOG_WARNING(log(), "{} hands stored without a date (unreadable time), first: {}",
                 rows.undated_hand_ids.size(), rows.undated_hand_ids.front());
  }
  if (postprocess) {
    ImportRowsPostprocess hook;
    {
      // The hook is copied under the lock and called after it is released. The mutex isn't
      // recursive, so a hook that registers another hook would otherwise deadlock, and a long hook
      // would block the setters.
      std::lock_guard lock(g_postprocess_mutex);
      hook = g_postprocess;
    }
    // Runs after all nine COPYs on the same connection, so it can read the new rows before any
    // commit. An exception from it reaches the caller like one from a COPY.
    if (hook) hook(connection, result.hand_ids, rows);
  }
  return result;
}

void set_import_postprocess(ImportPostprocess postprocess) {
  std::lock_guard lock(g_postprocess_mutex);
  // An empty function has to be caught before wrapping: the lambda below would make g_postprocess
  // non-empty, and the call would then throw bad_function_call instead of being skipped.
  if (!postprocess) {
    g_postprocess = nullptr;
    return;
  }
  // Adapts the two-argument hook to the stored three-argument form by dropping the rows. The
  // lambda owns the moved-in function, so the caller needn't keep it.
  g_postprocess = [postprocess = std::move(postprocess)](
                      pg::Connection& connection, const std::vector<std::string>& hand_ids,
                      const ImportRows&) { postprocess(connection, hand_ids); };
}

// Passing an empty function clears the slot, including a hook set through set_import_postprocess.
// A batch that has already copied its hook still runs the former one.
void set_import_rows_postprocess(ImportRowsPostprocess postprocess) {
  std::lock_guard lock(g_postprocess_mutex);
  g_postprocess = std::move(postprocess);
}

}  // namespace velmarn
