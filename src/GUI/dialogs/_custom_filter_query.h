#pragma once

// The search of a custom filter: a version-2 filter document and the hero's
// player names become a SELECT over the hand tables. The text is made of
// fixed fragments and numbered placeholders only; every value (names,
// streets, action words, counts) is a bound parameter.
//
// Applied: one condition per action card (street, type, actor, and the
// properties edited in the drawer), the document's players, effective stack
// and pot ranges, and the Hand Strength tab: the query narrows the hands to
// those whose board reaches the streets it names (and whose chosen player's
// cards are known), and the search judges each one's board and hand value
// on its stored cards (_custom_filter_strength).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/sql_params.h"

namespace velmarn {

namespace pg {
class Connection;
}

// Card type -> the stored action words it matches, in this order. A stored
// "allin" matches the type of what it was (bet, raise or call).
struct ActionTypeVerbs {
  std::string_view type;
  std::vector<std::string> verbs;
  std::optional<std::string_view> allin_kind;  // "raise", "bet", "call"
};
const std::vector<ActionTypeVerbs>& action_type_to_verbs();

inline constexpr int FILTER_RESULT_LIMIT = 500;
// How many of the newest hands the first pass of a search looks through.
inline constexpr int FILTER_NEWEST_SCAN = 5000;

struct FilterQuery {
  std::string sql;
  pg::Params params;
};

// One found hand as the results window takes it.
struct FoundHand {
  std::string hand_id;
  std::optional<std::string> date;  // "yyyy-MM-dd HH:mm:ss", none without a date
  std::optional<double> stake;
};

// Pieces of the WHERE clause over the hands row h, each empty for no
// condition. Hero names are compared ignoring case.
std::string build_hero_clause(const std::vector<std::string>& hero_names, SqlParams& params);
std::string build_player_count_clause(const nlohmann::ordered_json& default_properties,
                                      SqlParams& params);
// The hand's effective stack (with a hero: his against the deepest other
// stack; without: the second deepest stack) and its final pot, both in big
// blinds, within the document's ranges; empty at the full ranges.
std::string build_default_stack_clause(const nlohmann::ordered_json& default_properties,
                                       const std::vector<std::string>& hero_names,
                                       SqlParams& params);
std::string build_default_pot_clause(const nlohmann::ordered_json& default_properties,
                                     SqlParams& params);
// What the Hand Strength tab needs of the stored hand: the board dealt to
// the last street it names and, for a hand value, the chosen player's cards.
std::string build_strength_clause(const nlohmann::ordered_json& document,
                                  const std::vector<std::string>& hero_names, SqlParams& params);

// Conditions over one actions row a.
std::string build_actor_condition(std::string_view actor, const std::vector<std::string>& hero_names,
                                  SqlParams& params);
// A card's drawer properties over its actions row a: positions, postflop
// position, place of the action on its street, effective stack and pot
// before it in big blinds, all-in, limp and players; none at the values a
// new card has.
std::vector<std::string> build_card_property_conditions(const nlohmann::ordered_json& card,
                                                        std::string_view street,
                                                        SqlParams& params);
std::string build_single_action_clause(const nlohmann::ordered_json& card, std::string_view street,
                                       const std::vector<std::string>& hero_names,
                                       SqlParams& params);
// One row condition per card that has one, streets in order.
std::vector<std::string> build_action_clauses(const nlohmann::ordered_json& actions,
                                              const std::vector<std::string>& hero_names,
                                              SqlParams& params);

// Where a query looks: the FILTER_NEWEST_SCAN newest hands, each tested
// hand by hand (quick when matches are common), or every hand, the cards
// tested in one pass over the actions they can match.
// StrengthRows: every hand that passes the query, newest first, with the
// board and the chosen player's cards for the Hand Strength tests.
enum class FilterScope { NewestHands, AllHands, StrengthRows };

// The query for a document (version 2) and the hero names (none or empty:
// no hero); at most FILTER_RESULT_LIMIT hands, newest first.
FilterQuery build_filter_query(const nlohmann::ordered_json& document,
                               const std::optional<std::vector<std::string>>& hero_players,
                               FilterScope scope = FilterScope::AllHands);

// Runs one query on the connection; raises the database error.
std::vector<FoundHand> execute_filter_query(pg::Connection& conn, const FilterQuery& query);

// What a long search reports while it runs and asks between its reads.
struct FilterSearchProgress {
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  std::function<bool()> stop_requested;
};

// The whole search on one pooled connection: the newest hands first, every
// hand when they hold fewer than FILTER_RESULT_LIMIT matches. With Hand
// Strength ticks the hands that pass the query are read newest first and
// judged on their cards until FILTER_RESULT_LIMIT match; the progress is the
// share of the history's dates read, and a stop request ends the search
// with what it found. Raises the database error.
std::vector<FoundHand> run_filter_search(const nlohmann::ordered_json& document,
                                         const std::optional<std::vector<std::string>>& hero_players,
                                         const FilterSearchProgress& report = {});

}  // namespace velmarn
