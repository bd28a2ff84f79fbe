#pragma once

// Board texture rows of newly imported hands: read their boards, classify
// them and write one board_type_extended row per hand with a flop, inside the
// caller's transaction (never committing). Small batches go through grouped
// upserts, large ones through a COPY into a temporary staging table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/board_classifier.h"

namespace velmarn {

namespace pg {
class Connection;
}

// The 18 flag columns of board_type_extended.
inline constexpr std::array<std::string_view, 18> BOARD_TYPE_COLUMNS = {"flop_is_dry",
                                                                        "flop_is_set",
                                                                        "flop_is_paired",
                                                                        "flop_is_rainbow",
                                                                        "flop_is_broadway",
                                                                        "flop_is_monotone",
                                                                        "flop_is_two_tone",
                                                                        "flop_has_flush_draw",
                                                                        "flop_has_straight_draw",
                                                                        "turn_is_overcard",
                                                                        "turn_is_flush_draw",
                                                                        "turn_pairs_board",
                                                                        "turn_completes_flush",
                                                                        "turn_completes_straight",
                                                                        "river_is_brick",
                                                                        "river_pairs_board",
                                                                        "river_completes_flush",
                                                                        "river_completes_straight"};

// Every writable column and its SQL type; also the whitelist of the writers.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 23>
    BOARD_TYPE_COLUMN_TYPES = {{
        {"flop_is_dry", "BOOLEAN DEFAULT FALSE"},
        {"flop_is_set", "BOOLEAN DEFAULT FALSE"},
        {"flop_is_paired", "BOOLEAN DEFAULT FALSE"},
        {"flop_is_rainbow", "BOOLEAN DEFAULT FALSE"},
        {"flop_is_broadway", "BOOLEAN DEFAULT FALSE"},
        {"flop_is_monotone", "BOOLEAN DEFAULT FALSE"},
        {"flop_is_two_tone", "BOOLEAN DEFAULT FALSE"},
        {"flop_has_flush_draw", "BOOLEAN DEFAULT FALSE"},
        {"flop_has_straight_draw", "BOOLEAN DEFAULT FALSE"},
        {"turn_is_overcard", "BOOLEAN DEFAULT FALSE"},
        {"turn_is_flush_draw", "BOOLEAN DEFAULT FALSE"},
        {"turn_pairs_board", "BOOLEAN DEFAULT FALSE"},
        {"turn_completes_flush", "BOOLEAN DEFAULT FALSE"},
        {"turn_completes_straight", "BOOLEAN DEFAULT FALSE"},
        {"river_is_brick", "BOOLEAN DEFAULT FALSE"},
        {"river_pairs_board", "BOOLEAN DEFAULT FALSE"},
        {"river_completes_flush", "BOOLEAN DEFAULT FALSE"},
        {"river_completes_straight", "BOOLEAN DEFAULT FALSE"},
        {"flop_connectivity", "VARCHAR(20)"},
        {"flop_high_card", "VARCHAR(2)"},
        {"turn_high_card", "VARCHAR(2)"},
        {"river_high_card", "VARCHAR(2)"},
        {"texture_score", "REAL"},
    }};

// Batches of at least this many hands take the COPY path in the import.
inline constexpr std::size_t BULK_BOARDS_MIN_HANDS = 1000;

namespace board_storage {

// One row read from boards.
struct BoardRow {
  std::string hand_id;
  std::optional<std::string> board;
  std::optional<std::string> flop;
  std::optional<std::string> turn;
  std::optional<std::string> river;
};

// One hand's classified values, only whitelisted columns, classification order.
struct BoardEntry {
  std::string hand_id;
  BoardClassification values;
};

// The cards of a boards row: the summary board, else the street columns.
BoardCards board_cards(const BoardRow& row);
// The entry to write for a row, or nullopt when it has no classifiable flop.
std::optional<BoardEntry> classify_board_row(const BoardRow& row);

}  // namespace board_storage

// Grouped upserts (one group per set of streets, each under its own savepoint)
// on the caller's transaction; returns the rows written.
std::int64_t classify_boards_in_transaction(pg::Connection& cursor,
                                            const std::vector<std::string>& hand_ids);

// COPY into a temporary staging table and one merging insert; returns the
// boards classified and merged. Database errors propagate.
std::int64_t classify_boards_bulk_copy(pg::Connection& cursor,
                                       const std::vector<std::string>& hand_ids,
                                       std::string_view staging_table = "board_type_staging");

// The COPY path over boards rows the caller already holds (the import, right
// after writing them): the same rows and count as classify_boards_bulk_copy
// once they are stored, without reading them back; classified on idle pool
// threads.
std::int64_t classify_board_rows_bulk_copy(pg::Connection& cursor,
                                           const std::vector<board_storage::BoardRow>& rows,
                                           std::string_view staging_table = "board_type_staging");

}  // namespace velmarn
