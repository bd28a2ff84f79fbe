#pragma once

#include <string_view>

#include "database/pg_connection.h"

namespace velmarn {

// Name of the built-in HUD layout profile.
inline constexpr std::string_view BUILTIN_LAYOUT_PROFILE = "Default";

// Puts the built-in HUD rows back: the default layout profile, the two tile
// templates and the two multi templates, all built-in, from the layout model's
// defaults. Rows already present are left alone; the default profile is made
// active only when no profile is. Runs inside the caller's transaction.
void seed_hud_builtins(pg::Connection& conn);

}  // namespace velmarn
