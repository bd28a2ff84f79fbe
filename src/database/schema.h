#pragma once

namespace velmarn {

// Brings the current database's schema up to date (every pending migration
// step); errors propagate to the caller.
void initialize_full_schema();

}  // namespace velmarn
