#pragma once

// The Hand Strength tab of a custom filter as the search applies it: the
// board texture of each street and the hand value of the chosen player
// (Hero or Villain), judged on the stored cards of a hand (its board and the
// players' hole cards). Short Deck rules: ranks 6 to A, the ace also low in
// A-6-7-8-9, a flush above a full house.
//
// How the ticks combine: within one section (or one street of Hand Value)
// any ticked entry will do; sections, streets and the two panels must all
// hold. A street with a tick needs the board to reach that street.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarn {

struct StrengthCard {
  int rank = 0;  // 2 to 14 (T=10, J=11, Q=12, K=13, A=14)
  int suit = 0;  // 0 to 3: c, d, h, s
  bool operator==(const StrengthCard&) const = default;
};

// Cards written "Ah Kd" (blanks between them) or "AhKd"; none when any card
// is not a rank letter followed by a suit letter.
std::optional<std::vector<StrengthCard>> parse_strength_cards(std::string_view text);

// Streets of the Hand Strength tab.
enum StrengthStreet { STRENGTH_FLOP = 0, STRENGTH_TURN = 1, STRENGTH_RIVER = 2 };

struct StrengthSection {
  std::string key;                   // "high_card", "pairness", ...
  std::vector<std::string> entries;  // the ticked entries, as the document holds them
};

struct StrengthCriteria {
  std::array<std::vector<StrengthSection>, 3> board;   // per street, sections with a tick
  std::array<std::vector<std::string>, 3> hand_value;  // per street, "Category.Caption"
  bool villain = false;  // Hand Value judged on the Villain's cards instead of the Hero's

  bool has_board() const;
  bool has_hand_value() const;
  bool empty() const { return !has_board() && !has_hand_value(); }
  // The last street a tick concerns (its board must be dealt), none without ticks.
  std::optional<StrengthStreet> deepest_street() const;
};

// The criteria of a document's "hand_strength" object. Hand Value entries
// come from the per-street lists the editor writes beside "selected", else
// from "selected" as flop entries (where a load puts them). Entries the tab
// does not offer, and the Draw entries that no street can hold (a river has
// no card to come), are left out.
StrengthCriteria strength_criteria(const nlohmann::ordered_json& document);

// The board texture ticks against a board of 3 to 5 cards.
bool board_matches(const StrengthCriteria& criteria, const std::vector<StrengthCard>& board);
// The Hand Value ticks against one player's two cards on that board.
bool hand_value_matches(const StrengthCriteria& criteria, const std::vector<StrengthCard>& board,
                        const std::vector<StrengthCard>& hole);

// Whether one Hand Value entry can hold on a street: a draw needs a card to
// come (no draw on the river, no backdoor draw after the flop).
bool hand_value_offered(std::string_view entry, StrengthStreet street);

// One entry's test, for the tests: the player's two cards on a board of the
// street's length.
bool hand_value_holds(std::string_view entry, const std::vector<StrengthCard>& board,
                      const std::vector<StrengthCard>& hole);
// One board entry's test: the section key and the entry of that street.
bool board_entry_holds(StrengthStreet street, std::string_view section, std::string_view entry,
                       const std::vector<StrengthCard>& board);

// Short Deck score of 5 to 7 cards (higher wins, equal ties): the category
// and its ranks, as the equity engine orders them.
std::int32_t short_deck_score(const std::vector<StrengthCard>& cards);

}  // namespace velmarn
