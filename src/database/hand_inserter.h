#pragma once

// Rows of the nine hand tables built from parsed hands and written by COPY.
//
//   ImportRows rows = new_import_rows();
//   for (each parsed hand) append_import_rows(rows, id, hand, raw, config, room, &evs);
//   copy_import_rows(conn, rows);   // nine COPYs on the caller's transaction
//   conn.commit();                  // the caller commits
//   clear_import_rows(rows);        // buffers are reused by the next batch

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/copy_format.h"
#include "database/pg_connection.h"
#include "parsing/hand_parser.h"
#include "parsing/platform_config.h"
#include "player_commit/commitment_tracker.h"
#include "player_commit_ev/multiway_allin_ev.h"
#include "shared/ordered_map.h"

namespace velmarn {

struct HandRow {
  std::string hand_id;
  std::string table_name;
  int button_seat = 0;
  std::optional<std::string> date;  // "YYYY-MM-DD HH:MM:SS", none when unreadable or absent
  double total_pot = 0.0;
  double rake = 0.0;
  double stake = 0.0;
  std::string game_type;
  std::string room;
  bool is_short_deck = false;
  bool operator==(const HandRow&) const = default;
};

struct PlayerRow {
  std::string hand_id;
  int seat = -1;
  std::string name;
  double stack = 0.0;
  std::string position;
  bool operator==(const PlayerRow&) const = default;
};

struct ActionRow {
  std::string hand_id;
  std::string street;
  std::string player;
  std::string action;
  double amount = 0.0;
  int action_order = 0;
  bool is_allin = false;
  double pot_size_at_action = 0.0;
  std::optional<std::string> sizing_category;
  bool operator==(const ActionRow&) const = default;
};

struct ShowdownRow {
  std::string hand_id;
  std::string player;
  std::string cards;
  int won = 0;
  bool operator==(const ShowdownRow&) const = default;
};

struct SummaryRow {
  std::string hand_id;
  std::string player;
  double amount_won = 0.0;
  double ev = 0.0;
  double total_commit = 0.0;
  bool operator==(const SummaryRow&) const = default;
};

struct PnlRow {
  std::string hand_id;
  std::string player;
  double pnl = 0.0;
  bool operator==(const PnlRow&) const = default;
};

struct BoardRow {
  std::string hand_id;
  std::string flop;
  std::string turn;
  std::string river;
  std::string board;
  std::string board_type;
  bool operator==(const BoardRow&) const = default;
};

struct HoleCardRow {
  std::string hand_id;
  std::string player;
  std::string cards;
  bool operator==(const HoleCardRow&) const = default;
};

struct HandHistoryRow {
  std::string hand_id;
  std::string hand_history;
  bool operator==(const HandHistoryRow&) const = default;
};

// The nine row buffers, in this fixed order.
struct ImportRows {
  std::vector<HandRow> hands;
  std::vector<PlayerRow> players;
  std::vector<ActionRow> actions;
  std::vector<ShowdownRow> showdown;
  std::vector<SummaryRow> summary;
  std::vector<PnlRow> pnl;
  std::vector<BoardRow> boards;
  std::vector<HoleCardRow> hole_cards;
  std::vector<HandHistoryRow> hand_histories;
  // Hands of these buffers whose header time could not be read (stored
  // with a NULL date).
  std::vector<std::string> undated_hand_ids;
};

struct CopyImportResult {
  std::int64_t hands_written = 0;
  std::vector<std::string> hand_ids;  // buffer order
  // Seconds spent formatting the nine texts (side by side), and sending each
  // table's COPY, in COPY order (hands ... hand_histories).
  double format_seconds = 0.0;
  std::array<double, 9> copy_seconds{};
};

// Column lists, in table order.
extern const std::vector<std::string> HANDS_COLUMNS;
extern const std::vector<std::string> PLAYERS_COLUMNS;
extern const std::vector<std::string> ACTIONS_COLUMNS;
extern const std::vector<std::string> SHOWDOWN_COLUMNS;
extern const std::vector<std::string> SUMMARY_COLUMNS;
extern const std::vector<std::string> PNL_COLUMNS;
extern const std::vector<std::string> BOARDS_COLUMNS;
extern const std::vector<std::string> HOLE_CARDS_COLUMNS;
extern const std::vector<std::string> HAND_HISTORIES_COLUMNS;

ImportRows new_import_rows();
void clear_import_rows(ImportRows& rows);

// "coinpoker" when the text, less a leading byte-order mark, begins with
// "CoinPoker"; else "pokerstars".
std::string detect_room(std::string_view raw_hand);

// The header's date and time as "YYYY-MM-DD HH:MM:SS", its zone word left out
// (the column has no zone); none when the text holds no valid date and time.
std::optional<std::string> parse_hand_timestamp(std::string_view timestamp);

// Appends one hand's rows to every buffer. evs: none or empty = no EV (0.0
// stored). total_commit: computed here with `config` when none. Throws
// ValueError naming the hand for a hand without a summary, before anything is
// appended.
void append_import_rows(ImportRows& rows, const std::string& hand_id, const HandHistoryInfo& hand,
                        std::string_view raw_hand, const PlatformConfig& config,
                        std::string_view room, const EVMap* evs = nullptr,
                        const CommitmentMap* total_commit = nullptr);

// The actions rows of one hand: antes, blinds, preflop, then the first run's
// flop, turn and river, with the running pot and the size bucket.
std::vector<ActionRow> action_rows_from_hand(const std::string& hand_id,
                                             const HandHistoryInfo& hand);

// "unknown", "monotone", "paired", "set", "straight_draw", "flush_draw" or "rainbow".
std::string determine_board_type(const std::vector<std::string>& flop);

// Chip accounting of the hand with `config`; without one, CoinPoker's for a
// text beginning with "CoinPoker" (less a byte-order mark), else PokerStars/Sisal.
CommitmentMap calculate_total_commit(const HandHistoryInfo& hand, std::string_view raw_hand,
                                     const PlatformConfig* config = nullptr);

BoardRow build_board_rows(const std::string& hand_id, std::string_view raw_hand);
std::vector<SummaryRow> build_summary_rows(const std::string& hand_id, const HandHistoryInfo& hand,
                                           const CommitmentMap& total_commit, const EVMap* evs);
std::vector<PnlRow> build_pnl_rows(const std::string& hand_id, const HandHistoryInfo& hand,
                                   const CommitmentMap& total_commit);
std::vector<HoleCardRow> build_hole_card_rows(const std::string& hand_id,
                                              const HandHistoryInfo& hand,
                                              std::string_view raw_hand);

// Generic COPY of rows into `table` (columns in row order). An empty list
// sends nothing. A failure logs the table, columns, row count and first row
// and re-raises.
std::int64_t copy_table(pg::Connection& connection, std::string_view table,
                        const std::vector<std::string>& columns,
                        const std::vector<pg::CopyRow>& rows);
std::int64_t copy_hands(pg::Connection& connection, const std::vector<HandRow>& rows);
std::int64_t copy_players(pg::Connection& connection, const std::vector<PlayerRow>& rows);
std::int64_t copy_actions(pg::Connection& connection, const std::vector<ActionRow>& rows);
std::int64_t copy_showdown(pg::Connection& connection, const std::vector<ShowdownRow>& rows);
std::int64_t copy_summary(pg::Connection& connection, const std::vector<SummaryRow>& rows);
std::int64_t copy_pnl(pg::Connection& connection, const std::vector<PnlRow>& rows);
std::int64_t copy_boards(pg::Connection& connection, const std::vector<BoardRow>& rows);
std::int64_t copy_hole_cards(pg::Connection& connection, const std::vector<HoleCardRow>& rows);
std::int64_t copy_hand_histories(pg::Connection& connection,
                                 const std::vector<HandHistoryRow>& rows);

// Writes the nine tables in the order hands, players, actions, showdown,
// boards, summary, pnl, hole_cards, hand_histories; then, with postprocess,
// runs the registered per-batch post-process on the batch's hand ids on the
// same connection. Neither commits nor rolls back.
CopyImportResult copy_import_rows(pg::Connection& connection, const ImportRows& rows,
                                  bool postprocess = true);

// The per-batch post-process of the import (flags, board texture,
// transitions), registered by the import pipeline; none by default.
using ImportPostprocess =
    std::function<void(pg::Connection& connection, const std::vector<std::string>& hand_ids)>;
void set_import_postprocess(ImportPostprocess postprocess);
// The same with the batch's rows, for steps that derive their rows from them
// instead of reading the tables back. One slot: the last registration holds.
using ImportRowsPostprocess = std::function<void(
    pg::Connection& connection, const std::vector<std::string>& hand_ids, const ImportRows& rows)>;
void set_import_rows_postprocess(ImportRowsPostprocess postprocess);

}  // namespace velmarn
