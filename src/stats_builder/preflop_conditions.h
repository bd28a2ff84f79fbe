#pragma once

// Preflop conditions that look into the hand's actions rows, beside the
// hand_action_flags row f of the player.

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmarn::preflop_terms {

// The player has a preflop action with one of the words (and, with
// allin_only, marked all-in).
std::string player_action(std::initializer_list<std::string_view> words, bool allin_only = false);
// The player has no preflop raise marked all-in.
std::string no_player_allin_raise();
// action_order of the first preflop raise of the player named by name_column
// (NULL when he has none, so that every comparison with it fails).
std::string first_raise_order(std::string_view name_column);
// The first preflop raise of the player named by name_column is marked all-in.
std::string first_raise_is_allin(std::string_view name_column);
// ... is not marked all-in (false, null, or no such raise).
std::string first_raise_not_allin(std::string_view name_column);
// The player has a preflop action with one of the words after the first raise
// of the player named by name_column.
std::string player_action_after_first_raise(std::initializer_list<std::string_view> words,
                                            std::string_view name_column);
// No player has a preflop call or check before the first raise of the player
// named by name_column.
std::string no_call_or_check_before_first_raise(std::string_view name_column);

}  // namespace velmarn::preflop_terms
