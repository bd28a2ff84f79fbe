/*
 * Gives the schema steps their SQL as named constants, each a whole script that exec_script sends
 * in one go. The declarations are extern because a const at namespace scope would otherwise be
 * private to each source file. Scripts take no bound parameters, so values they need must stand in
 * the SQL text itself.
 */
#pragma once

#include <string_view>

namespace velmarn::schema_steps {

// Scripts of the program's own migration steps (run with exec_script).
extern const std::string_view V001_HAND_TABLES;
extern const std::string_view V002_BOARD_TEXTURE_AND_TRANSITIONS;
extern const std::string_view V004_PENDING_REBUILD_PLAYERS;
extern const std::string_view V005_MAIN_STATS_CACHE;
extern const std::string_view V006_SAVED_HANDS;
extern const std::string_view V007_HUD_POSITIONS;
extern const std::string_view V009_NOTE_RULES;
extern const std::string_view V010_PLAYER_NOTES_CACHE;
extern const std::string_view V020_SAVED_FILTERS;
extern const std::string_view V023_POPULATION_TYPES;
extern const std::string_view V027_PLAYER_STATS_CACHE;
extern const std::string_view V029_HUD_LAYOUTS;
extern const std::string_view V030_HUD_POPUP_TEMPLATES;
extern const std::string_view V031_HUD_MULTI_TEMPLATES;
extern const std::string_view V032_USER_PREFERENCES;
extern const std::string_view V035_MAIN_STATS_CACHE_COMPUTED_FOR;
extern const std::string_view V036_CACHE_POPULATION_INDEX;
extern const std::string_view V038_HANDS_STAKE_INDEX;
extern const std::string_view V040_PLAYER_HAND_RESULTS_DAY_STATISTICS;
// Three scripts share the number 041, so a number alone does not identify a step. The runner
// tracks and sorts by the full step name.
extern const std::string_view V041_MAIN_STATS_CACHE_SUMS;
extern const std::string_view V041_PLAYER_NOTE_COUNTS;
extern const std::string_view V041_ACTIONS_POSTFLOP_INDEX;
extern const std::string_view V042_CACHE_INVALID_PLAYERS_INDEX;
extern const std::string_view V044_HAND_TEXTS_WITHOUT_BYTE_ORDER_MARK;

}  // namespace velmarn::schema_steps
