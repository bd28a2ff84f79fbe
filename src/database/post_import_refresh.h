#pragma once

// The hook through which the statistics layer refreshes the caches of the
// players of an import once its hands are committed. The statistics layer
// registers its refresh at start-up; the import calls it, best effort, and
// without one it only reports its "stats" progress.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

// (phase, current, total, elapsed seconds since the import began); phases
// "schema", "parsing", "ev", "db", "stats". Called on the importing thread.
using ProgressCallback = std::function<void(std::string_view phase, std::int64_t current,
                                            std::int64_t total, double elapsed)>;

// (imported hand ids, player names of those hands, the import's start time,
// the import's progress callback, possibly empty). Each step commits on its
// own connections; whatever it throws is logged by the import as non-critical.
using PostImportRefresh = std::function<void(
    const std::vector<std::string>& imported_hand_ids, const std::vector<std::string>& player_names,
    std::chrono::steady_clock::time_point import_start, const ProgressCallback& progress)>;

// Installs the refresh (an empty function removes it). Thread-safe.
void register_post_import_refresh(PostImportRefresh refresh);
// The refresh in force, or an empty function.
PostImportRefresh registered_post_import_refresh();

}  // namespace velmarn
