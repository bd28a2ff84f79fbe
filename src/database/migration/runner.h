#pragma once

// Applies the ordered migration steps under a PostgreSQL advisory lock, each
// step in its own transaction together with its row in schema_migrations.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn {

// Key of the connection-level advisory lock that serialises runners.
inline constexpr std::int64_t SCHEMA_MIGRATION_LOCK_KEY = 9826514370LL;

struct MigrationResult {
  std::vector<std::string> applied;
  std::vector<std::string> failed;   // at most one: the runner stops there
  std::vector<std::string> skipped;  // already applied before this run
  bool ok() const { return failed.empty(); }
};

// One schema step: upgrade runs inside the runner's transaction and raises to
// fail; it never commits. It must succeed again over tables it created before
// (an emptied database keeps its tables) and put its seed rows back.
struct MigrationStep {
  std::string name;  // "v001_hand_tables": zero-padded, compared as text
  std::function<void(pg::Connection&)> upgrade;
};

// True for a name of the step form: starts with "v" and contains "_".
bool is_migration_name(const std::string& name);

// Every step of the list (database/migration/migrations) with a name of the
// step form, sorted by name.
std::vector<MigrationStep> discover_migrations();

// Applies every pending step of `steps` (default: discover_migrations()).
// Raises when the lock connection cannot be opened, the tracking table cannot
// be read or created, or the lock cannot be released; a failing step ends the
// run with its name in `failed`.
MigrationResult ensure_schema(int connect_timeout = 5);
MigrationResult ensure_schema(int connect_timeout, const std::vector<MigrationStep>& steps);

}  // namespace velmarn
