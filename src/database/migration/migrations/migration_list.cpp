// The program's schema steps. Adding a step: one entry here (its name keeps
// the zero-padded number; the runner sorts by name).
#include "database/migration/migrations/migration_list.h"

namespace velmarn {

const std::vector<MigrationStep>& migration_steps() {
  static const std::vector<MigrationStep> steps = {};
  return steps;
}

}  // namespace velmarn
