#pragma once

#include <string_view>

namespace velmarn::schema_steps {

// The default automatic-note rules, so a new database yields notes at once.
// Inserted by name: a rule the user changed or removed keeps its state when
// the step runs again over an emptied schema_migrations.
extern const std::string_view V028_NOTE_RULES_SEED;

}  // namespace velmarn::schema_steps
