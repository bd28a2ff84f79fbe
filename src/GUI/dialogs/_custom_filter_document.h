#pragma once

// The saved custom filter document (CustomFilterState, version 2) and its
// action cards: how the editor writes it, how a stored document of either
// form (version 2, or the older flat form) is read back, and the defaults of
// every field. Plain data: the custom filter dialog maps it onto its widgets,
// the filter query reads it, the filter store keeps it as JSONB.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarn {

inline constexpr int FILTER_DOCUMENT_VERSION = 2;

inline constexpr std::array<std::string_view, 4> STREET_KEYS = {"preflop", "flop", "turn",
                                                                "river"};
inline constexpr std::array<std::string_view, 4> STREET_NAMES = {"Preflop", "Flop", "Turn",
                                                                 "River"};
// Index of a street key in STREET_KEYS, or none.
std::optional<std::size_t> street_index(std::string_view street);

inline constexpr std::array<std::string_view, 5> HERO_ACTIONS = {
    "Hero Raises", "Hero Calls", "Hero Folds", "Hero Bets", "Hero Checks"};
inline constexpr std::array<std::string_view, 5> VILLAIN_ACTIONS = {
    "Villain Raises", "Villain Calls", "Villain Folds", "Villain Bets", "Villain Checks"};

// "Hero" for a caption beginning with "Hero", else "Villain".
std::string card_actor(std::string_view caption);
// The caption after its first blank; the whole caption without one.
std::string card_type(std::string_view caption);
// A random version-4 UUID, 36 characters.
std::string new_card_id();

inline constexpr std::array<std::string_view, 6> REAL_POSITIONS = {"UTG", "UTG+1", "MP",
                                                                   "HJ",  "CO",    "BTN"};
inline constexpr std::array<std::string_view, 3> POSTFLOP_POSITIONS = {"Qualsiasi", "IP", "OOP"};
inline constexpr std::array<std::string_view, 5> ACTION_ON_STREET_OPTIONS = {
    "Prima azione del giocatore sulla street", "Ultima azione del giocatore sulla street",
    "Prima azione non-fold sulla street", "Ultima azione non-fold sulla street",
    "Primo raise sulla street"};
inline constexpr std::array<std::string_view, 3> TRI_STATE_OPTIONS = {"Indifferente", "Si", "No"};
// Creation value of postflop_position; the drawer shows it as "Qualsiasi".
inline constexpr std::string_view ANY_POSTFLOP_POSITION = "Any";

// Range limits of the drawer's spin boxes.
inline constexpr int EFF_STACK_LIMIT = 10000;
inline constexpr int INIT_POT_LIMIT = 100000;
inline constexpr int INIT_PLAYERS_LOW = 2;
inline constexpr int INIT_PLAYERS_HIGH = 6;
// A new card's init_player_max, kept until the card is edited.
inline constexpr int CARD_INIT_PLAYER_MAX = 10;

// The eleven properties of a card. Defaults are the creation values, which
// are also what a missing key stands for.
struct FilterCardProperties {
  std::vector<std::string> positions;
  std::string postflop_position{ANY_POSTFLOP_POSITION};
  std::vector<std::string> action_on_street;
  int eff_stack_min = 0;
  int eff_stack_max = EFF_STACK_LIMIT;
  std::string allin = "Indifferente";
  std::string limp = "Indifferente";
  int init_pot_min = 0;
  int init_pot_max = INIT_POT_LIMIT;
  int init_player_min = INIT_PLAYERS_LOW;
  int init_player_max = CARD_INIT_PLAYER_MAX;

  // All eleven keys, in the document's order.
  nlohmann::ordered_json to_json() const;
  // Missing or ill-typed keys take the creation values.
  static FilterCardProperties from_json(const nlohmann::ordered_json& object);
  bool operator==(const FilterCardProperties&) const = default;
};

// One action card. The card is kept as the object it is stored as, so that
// whatever a stored card holds (keys of its own, properties with missing
// keys) is written back unchanged; only id and street are always set.
class FilterActionCard {
 public:
  // A new card of that street for a palette caption, with a new id and the
  // creation values as properties.
  static FilterActionCard create(std::string_view street, std::string_view caption);
  // A stored card placed in a street's array: its street becomes the array's
  // key and it gets a new id when it has none (or an empty or non-text one).
  static FilterActionCard from_stored(const nlohmann::ordered_json& card, std::string_view street);

  const std::string& id() const { return m_id; }
  std::string street() const;
  // The stored caption, "Unknown" when the card has none.
  std::string label() const;
  // Stored texts, empty when absent (the query's defaults apply).
  std::optional<std::string> actor() const;
  std::optional<std::string> type() const;
  // The properties with creation values for missing keys.
  FilterCardProperties properties() const;
  // Replaces the card's properties with all eleven keys.
  void set_properties(const FilterCardProperties& properties);

  const nlohmann::ordered_json& json() const { return m_data; }
  bool operator==(const FilterActionCard& other) const { return m_data == other.m_data; }

 private:
  std::string m_id;
  nlohmann::ordered_json m_data;
};

// The filter's default ranges (the drawer's three range sections).
struct DefaultRanges {
  int eff_stack_min = 0;
  int eff_stack_max = EFF_STACK_LIMIT;
  int init_pot_min = 0;
  int init_pot_max = INIT_POT_LIMIT;
  int init_player_min = INIT_PLAYERS_LOW;
  int init_player_max = INIT_PLAYERS_HIGH;

  nlohmann::ordered_json to_json() const;
  // Absent keys read as 0, 10000, 0, 100000, 2 and 10.
  static DefaultRanges from_json(const nlohmann::ordered_json& object);
  bool operator==(const DefaultRanges&) const = default;
};

// ---- Hand strength ---------------------------------------------------------

inline constexpr std::array<std::string_view, 3> HAND_STRENGTH_TABS = {"flop", "turn", "river"};

struct HandValueCategory {
  std::string_view name;
  std::vector<std::string_view> captions;
};
// "Air", "Pair", "Draw", "Nuts" with their captions, in panel order.
const std::vector<HandValueCategory>& hand_value_categories();

struct HandValueState {
  std::string active_tab = "flop";
  std::vector<std::string> selected;  // "Category.Caption"
  // The same entries sub-tab by sub-tab (index as HAND_STRENGTH_TABS), which
  // "selected" does not tell: written as "by_street", so that a saved filter
  // loads and searches its ticks on their own streets. None when read from a
  // document without it (its entries then load on the Flop sub-tab).
  std::optional<std::array<std::vector<std::string>, 3>> by_street =
      std::array<std::vector<std::string>, 3>{};
  nlohmann::ordered_json to_json() const;
  static HandValueState from_json(const nlohmann::ordered_json& object);
  bool operator==(const HandValueState&) const = default;
};

inline constexpr std::array<std::string_view, 9> BOARD_RANKS = {"A", "K", "Q", "J", "T",
                                                                "9", "8", "7", "6"};
enum class BoardSectionKind { Ranks, OverCard, Captions };
struct BoardSection {
  std::string_view heading;  // shown above the boxes; empty: the previous section's
  std::string_view key;
  BoardSectionKind kind;
  std::vector<std::string_view> captions;  // Captions sections only
};
// The sections of each street's sub-tab, top to bottom (index as HAND_STRENGTH_TABS).
const std::array<std::vector<BoardSection>, 3>& board_sections();
// The entry of a card section's one box: "Turn Card is an overcard".
std::string overcard_caption(std::string_view heading);

// One street of the board: section key -> ticked entries, every section of
// the street in panel order.
using BoardStreetState = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct BoardTextureState {
  std::string active_tab = "flop";
  // Index as HAND_STRENGTH_TABS. When read from a document, none for a street
  // whose object is absent or empty (its boxes stay as they are).
  std::array<std::optional<BoardStreetState>, 3> streets;
  nlohmann::ordered_json to_json() const;
  static BoardTextureState from_json(const nlohmann::ordered_json& object);
  // Every section of every street, nothing ticked.
  static BoardTextureState fresh();
  bool operator==(const BoardTextureState&) const = default;
};

struct HandStrengthState {
  std::string actor = "Hero";
  // When read: none for an absent or empty object (the panel stays as it is).
  std::optional<HandValueState> hand_value;
  std::optional<BoardTextureState> board;
  // The document's logic.items as read; always written as the fixed object.
  nlohmann::ordered_json logic_items = nlohmann::ordered_json::array();

  nlohmann::ordered_json to_json() const;
  static HandStrengthState from_json(const nlohmann::ordered_json& object);
  bool operator==(const HandStrengthState&) const = default;
};

// ---- The document ----------------------------------------------------------

struct CustomFilterState {
  std::string filter_name;  // as typed, blanks included
  // Cards by street (index as STREET_KEYS), in the order they entered the editor.
  std::array<std::vector<FilterActionCard>, 4> actions;
  // When read: none for an absent or empty object.
  std::optional<HandStrengthState> hand_strength;
  std::optional<DefaultRanges> default_properties;

  // Version 2 in its key order; absent parts are written with the fresh
  // editor's values.
  nlohmann::ordered_json to_json() const;
  // Either form. Version 2 only when "version" is the number 2; anything else
  // is the older flat form, converted (new card ids at every read).
  static CustomFilterState from_json(const nlohmann::ordered_json& document);
  // Every card, street by street.
  std::vector<FilterActionCard> all_cards() const;
};

// The text of a JSON value that should be text: itself for a string, empty
// for null or absent, the JSON text otherwise.
std::string json_text_or_empty(const nlohmann::ordered_json& object, std::string_view key);

}  // namespace velmarn
