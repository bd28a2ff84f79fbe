#pragma once

// Folder change notifications behind a small interface of our own: native
// notifications through QFileSystemWatcher, and a polling watcher for where
// they are unavailable. Both look at the folder's top level only and report on
// their own thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmarn {

struct FolderEvent {
  enum class Kind { CREATED, MODIFIED };
  Kind kind = Kind::MODIFIED;
  std::filesystem::path path;
  bool is_directory = false;
};

class FolderWatcher {
 public:
  using EventCallback = std::function<void(const FolderEvent&)>;

  virtual ~FolderWatcher() = default;

  // Begins watching; throws std::runtime_error when the facility cannot serve
  // the folder. Events reach the callback on the watcher's own thread, one at
  // a time.
  virtual void start() = 0;
  // Stops watching and waits up to `wait` for the watcher's thread to end.
  virtual void stop(std::chrono::milliseconds wait) = 0;
  virtual bool is_native() const = 0;
};

// QFileSystemWatcher on a thread of its own. Needs a Qt application object in
// the process (its thread runs a Qt event loop); start() throws otherwise.
std::unique_ptr<FolderWatcher> make_native_folder_watcher(const std::filesystem::path& folder,
                                                          FolderWatcher::EventCallback callback);

// Lists the folder every `interval` and reports new and changed entries.
std::unique_ptr<FolderWatcher> make_polling_folder_watcher(const std::filesystem::path& folder,
                                                           FolderWatcher::EventCallback callback,
                                                           std::chrono::milliseconds interval);

inline constexpr std::chrono::milliseconds DEFAULT_POLLING_INTERVAL{250};

}  // namespace velmarn
