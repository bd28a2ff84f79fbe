// The program's schema steps. Adding a step is one entry in this list (plus
// the include of the header that holds its text). Names keep their
// zero-padded numbers: the runner applies steps in name order.
#include "database/migration/migrations/migration_list.h"

#include "database/hand_action_flags.h"
#include "database/migration/migrations/note_rules_seed.h"
#include "database/migration/migrations/schema_steps.h"

#include "database/alias_manager.h"
#include "database/hud_builtin_seed.h"
#include "database/player_hand_results.h"
#include "database/saved_hands_store.h"

namespace velmarn {
namespace {

// A step that runs one schema script.
MigrationStep script(std::string name, std::string_view sql) {
  return MigrationStep{std::move(name), [sql](pg::Connection& c) { c.exec_script(sql); }};
}

}  // namespace

const std::vector<MigrationStep>& migration_steps() {
  using namespace schema_steps;
  static const std::vector<MigrationStep> steps = {
      script("v001_hand_tables", V001_HAND_TABLES),
      script("v002_board_texture_and_transitions", V002_BOARD_TEXTURE_AND_TRANSITIONS),
      {"v003_hand_action_flags",
       [](pg::Connection& c) {
         c.exec_script(hand_action_flags::SQL_CREATE_TABLE);
         c.exec_script(hand_action_flags::SQL_CREATE_INDEXES);
       }},
      script("v004_pending_rebuild_players", V004_PENDING_REBUILD_PLAYERS),
      script("v005_main_stats_cache", V005_MAIN_STATS_CACHE),
      script("v006_saved_hands", V006_SAVED_HANDS),
      script("v007_hud_positions", V007_HUD_POSITIONS),
      script("v009_note_rules", V009_NOTE_RULES),
      script("v010_player_notes_cache", V010_PLAYER_NOTES_CACHE),
      script("v020_saved_filters", V020_SAVED_FILTERS),
      script("v023_population_types", V023_POPULATION_TYPES),
      script("v027_player_stats_cache", V027_PLAYER_STATS_CACHE),
      script("v028_note_rules_seed", V028_NOTE_RULES_SEED),
      script("v029_hud_layouts", V029_HUD_LAYOUTS),
      script("v030_hud_popup_templates", V030_HUD_POPUP_TEMPLATES),
      script("v031_hud_multi_templates", V031_HUD_MULTI_TEMPLATES),
      script("v032_user_preferences", V032_USER_PREFERENCES),
      MigrationStep{"v033_hud_builtin_seed", seed_hud_builtins},
      script("v034_player_aliases", PLAYER_ALIASES_SCHEMA_SQL),
      script("v035_main_stats_cache_computed_for", V035_MAIN_STATS_CACHE_COMPUTED_FOR),
      script("v036_cache_population_index", V036_CACHE_POPULATION_INDEX),
      // Hands stored before the table existed get their rows here once.
      {"v037_player_hand_results",
       [](pg::Connection& c) {
         c.exec_script(PLAYER_HAND_RESULTS_SCHEMA_SQL);
         const bool empty =
             c.exec("SELECT NOT EXISTS (SELECT 1 FROM player_hand_results)").scalar<bool>();
         if (empty) refill_all_player_hand_results(c);
       }},
      script("v038_hands_stake_index", V038_HANDS_STAKE_INDEX),
      // Tables of older versions may hold a hand twice.
      {"v039_saved_hands_one_row_per_hand", ensure_saved_hands_unique},
      script("v040_player_hand_results_day_statistics", V040_PLAYER_HAND_RESULTS_DAY_STATISTICS),
      script("v041_main_stats_cache_sums", V041_MAIN_STATS_CACHE_SUMS),
      script("v041_player_note_counts", V041_PLAYER_NOTE_COUNTS),
      script("v041_actions_postflop_index", V041_ACTIONS_POSTFLOP_INDEX),
      script("v042_cache_invalid_players_index", V042_CACHE_INVALID_PLAYERS_INDEX),
      script("v044_hand_texts_without_byte_order_mark", V044_HAND_TEXTS_WITHOUT_BYTE_ORDER_MARK),
  };
  return steps;
}

}  // namespace velmarn
