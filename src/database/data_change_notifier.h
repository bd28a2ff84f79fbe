#pragma once

// Listeners told when stored hands or statistics change under the windows'
// caches: an import committed, statistics rebuilt, hands deleted, the
// database emptied or another one made current. Upper layers register at
// start-up; the writers below call notify_data_changed after their commit.
// Listeners run on the writer's thread and must be quick and thread-safe.

#include <functional>

namespace velmarn {

enum class DataChange { Import, Rebuild, Deletion, DatabaseChanged };

using DataChangeListener = std::function<void(DataChange)>;

// Returns an id for remove_data_change_listener. Thread-safe.
int add_data_change_listener(DataChangeListener listener);
void remove_data_change_listener(int id);

// Calls every listener; whatever one throws is logged and the others still run.
void notify_data_changed(DataChange change);

}  // namespace velmarn
