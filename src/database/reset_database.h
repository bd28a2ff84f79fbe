#pragma once

namespace velmarn {

// Empties every table of schema public of the current database (identities
// restarted, cascading), schema_migrations included. Throws ValueError
// without confirm; the reset guards refuse (std::runtime_error) on the
// configured database name and again on the database the connection reached.
void truncate_all(bool confirm = false, bool allow_real_database = false);

}  // namespace velmarn
