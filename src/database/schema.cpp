/*
 * Hands full schema initialization over to the migration runner's ensure_schema.
 */
#include "database/schema.h"

#include "database/migration/runner.h"

namespace velmarn {

void initialize_full_schema() {
  ensure_schema();
}

}  // namespace velmarn
