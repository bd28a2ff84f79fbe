#pragma once

#include <vector>

#include "database/migration/runner.h"

namespace velmarn {

// Every schema step of the program, in the list file migration_list.cpp.
const std::vector<MigrationStep>& migration_steps();

}  // namespace velmarn
