#include "database/migration/migrations/note_rules_seed.h"

namespace velmarn::schema_steps {

// Rules over the preflop statistics the note generation breaks down
// (open_raise, iso_nai, iso_ai, open_jam, limp, limp_call, limp_raise_nai,
// limp_jam, three_bet). Values and thresholds are percentages.
const std::string_view V028_NOTE_RULES_SEED = R"sql(
INSERT INTO note_rules (rule_name, category, active, priority, conditions, template_text,
                        min_sample_size)
VALUES
  ('Open raise alto', 'preflop', TRUE, 50,
   '{"op": ">=", "stat_id": "open_raise", "threshold": 45}',
   'Apre molto da {position}: open raise {value}% ({sample} occasioni)', 10),
  ('Open raise basso', 'preflop', TRUE, 40,
   '{"op": "<=", "stat_id": "open_raise", "threshold": 10}',
   'Apre poco da {position}: open raise {value}% ({sample} occasioni)', 10),
  ('Open jam frequente', 'preflop', TRUE, 60,
   '{"op": ">=", "stat_id": "open_jam", "threshold": 15}',
   'Apre all-in spesso da {position}: {value}% ({sample} occasioni)', 10),
  ('Limp frequente', 'preflop', TRUE, 50,
   '{"op": ">=", "stat_id": "limp", "threshold": 30}',
   'Limpa spesso da {position}: {value}% ({sample} occasioni)', 10),
  ('Limp-call vs raise', 'preflop', TRUE, 30,
   '{"op": ">=", "stat_id": "limp_call", "threshold": 60}',
   'Dopo il limp paga il raise: {value}% ({sample} occasioni)', 10),
  ('Limp-reraise', 'preflop', TRUE, 30,
   '{"op": "sum_of", "stat_ids": ["limp_raise_nai", "limp_jam"], "threshold": 25}',
   'Dopo il limp rilancia spesso: {value}% ({sample} occasioni)', 10),
  ('Isola spesso', 'preflop', TRUE, 40,
   '{"op": "sum_of", "stat_ids": ["iso_nai", "iso_ai"], "threshold": 40}',
   'Isola spesso i limper da {position}: {value}% ({sample} occasioni)', 10),
  ('3-bet alto', 'preflop', TRUE, 50,
   '{"op": ">=", "stat_id": "three_bet", "threshold": 15}',
   '3-bet alto da {position}: {value}% ({sample} occasioni)', 10),
  ('3-bet raro', 'preflop', TRUE, 20,
   '{"op": "<=", "stat_id": "three_bet", "threshold": 3}',
   '3-bet raro da {position}: {value}% ({sample} occasioni)', 10),
  ('Open raise standard', 'preflop', FALSE, 0,
   '{"op": "between", "stat_id": "open_raise", "threshold": 20, "threshold_max": 35}',
   'Open raise nella media da {position}: {value}% ({sample} occasioni)', 10)
ON CONFLICT (rule_name) DO NOTHING;
)sql";

}  // namespace velmarn::schema_steps
