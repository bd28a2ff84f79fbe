#pragma once

// Board texture: what the flop looks like, what the turn and the river change,
// and one wetness number. Pure functions of card texts ("Ah", "Td", "7c").
//
// Straights follow the Short Deck deck the program handles (ranks 6 to A): the
// ace plays high (14) and, in the two straight rules, low below the six (5),
// so A-6-7-8-9 is the lowest straight and a flop such as A-6-7 can make one.
// Everything else (connectivity, overcards, bricks) takes the ace as 14.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/ordered_map.h"

namespace velmarn {

// A flag, a rank or connectivity text, or the texture score.
using BoardValue = std::variant<bool, std::string, double>;
// Column name of board_type_extended -> value, in classification order (flop
// entries, turn entries, river entries, texture_score). Keys are the static
// column names below.
using BoardClassification = OrderedMap<std::string_view, BoardValue>;

// Rank text -> number: "2".."9", "T" 10, "J" 11, "Q" 12, "K" 13, "A" 14; 0 otherwise.
int rank_value(std::string_view rank_text);
// Value the ace takes when it plays low: below the lowest Short Deck rank.
inline constexpr int LOW_ACE_VALUE = 5;

// The eleven flop entries; ValueError "classify_flop expects 3 cards, got N".
BoardClassification classify_flop(std::span<const std::string> flop);
// turn_is_flush_draw, turn_completes_flush, turn_pairs_board, turn_is_overcard,
// turn_completes_straight, turn_high_card.
BoardClassification classify_turn(std::span<const std::string> flop, std::string_view turn);
// river_completes_flush, river_completes_straight, river_pairs_board,
// river_is_brick, river_high_card.
BoardClassification classify_river(std::span<const std::string> flop, std::string_view turn,
                                   std::string_view river);

// Flop entries (with a flop), turn entries (flop and turn), river entries (all
// three) and texture_score when anything was classified; empty without a flop.
BoardClassification classify_board(const std::optional<std::vector<std::string>>& flop,
                                   const std::optional<std::string>& turn,
                                   const std::optional<std::string>& river);

// Wetness between 0 and 1 from classified entries (missing ones count false).
double texture_score(const BoardClassification& entries);

struct BoardCards {
  std::optional<std::vector<std::string>> flop;
  std::optional<std::string> turn;
  std::optional<std::string> river;
  bool operator==(const BoardCards&) const = default;
};

// "Ah Kd 7c 9s" -> flop, turn, river; fewer than three pieces give no flop.
BoardCards parse_board_string(const std::optional<std::string_view>& board);

}  // namespace velmarn
