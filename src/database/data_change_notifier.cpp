/*
 * Keeps a process-wide list of callbacks behind one mutex and runs them, in order of registration,
 * when a writer reports a change. Ids count up from 1, and removing an unknown id does nothing.
 */
#include "database/data_change_notifier.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "config/logging_config.h"

namespace velmarn {

namespace {

struct Registry {
  std::mutex mutex;
  int next_id = 1;
  std::vector<std::pair<int, DataChangeListener>> listeners;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: writers may notify during exit
  return *r;
}

}  // namespace

int add_data_change_listener(DataChangeListener listener) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const int id = r.next_id++;
  r.listeners.emplace_back(id, std::move(listener));
  return id;
}

void remove_data_change_listener(int id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.listeners, [id](const auto& entry) { return entry.first == id; });
}

void notify_data_changed(DataChange change) {
  // The list is copied under the lock and called after its release, so a listener may add or
  // remove listeners without deadlock. One removed meanwhile can still get this call.
  std::vector<std::pair<int, DataChangeListener>> listeners;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    listeners = r.listeners;
  }
  for (const auto& [id, listener] : listeners) {
    try {
      listener(change);
    } catch (const std::exception& e) {
      static auto log = get_logger("data_change_notifier");
      VLOG_WARNING(log, "Listener {} fallito: {}", id, e.what());
    }
  }
}

}  // namespace velmarn
