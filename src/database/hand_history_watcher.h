#pragma once

// Follows one hand-history folder while the user plays: remembers how many
// bytes of every hand-history file were already seen and reports each newly
// appended byte range to its listeners. It reads no file content itself.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/folder_watcher.h"

namespace velmarn {

struct FileTracker {
  std::filesystem::path path;
  std::int64_t last_position = 0;  // end of what was reported; the next report starts here
  double last_modified = 0.0;      // seconds, at the last report or when tracking began
  std::int64_t last_size = 0;      // size last seen
  bool is_active = true;
};

// File-name patterns per poker client, in detection order.
extern const std::vector<std::pair<std::string, std::vector<std::string>>> DEFAULT_PATTERNS;

// Both lower-cased, the name equals the pattern with every "*" standing for any
// run of characters (none included).
bool file_name_matches(std::string_view name, std::string_view pattern);
bool file_name_matches_any(std::string_view name, const std::vector<std::string>& patterns);

// Filters folder events and debounces changes of one file. Driven by the
// watcher's dispatch thread, with the time passed in; not thread-safe.
class HandHistoryEventHandler {
 public:
  using Clock = std::chrono::steady_clock;
  // Called with the path and whether the event was the file's creation.
  using ChangeHandler = std::function<void(const std::filesystem::path&, bool created)>;

  static constexpr std::chrono::milliseconds DEBOUNCE_INTERVAL{500};

  HandHistoryEventHandler(std::vector<std::string> patterns, ChangeHandler handler);

  void on_event(const FolderEvent& event, Clock::time_point now);
  // A change dropped inside the quiet interval is passed on when it ends, so
  // the last growth of a file is never left unreported.
  void deliver_due(Clock::time_point now);
  std::optional<Clock::time_point> next_deadline() const;

 private:
  void pass_on(const std::filesystem::path& path, bool created);

  std::vector<std::string> m_patterns;
  ChangeHandler m_handler;
  std::map<std::string, Clock::time_point> m_last_accepted;
  std::map<std::string, Clock::time_point> m_pending;  // path -> when its trailing event is due
};

// Which folder watchers the tailer may use (tests disable the native one).
struct FolderWatcherFactories {
  std::function<std::unique_ptr<FolderWatcher>(const std::filesystem::path&,
                                               FolderWatcher::EventCallback)>
      native = make_native_folder_watcher;
  std::chrono::milliseconds polling_interval = DEFAULT_POLLING_INTERVAL;
};

class HandHistoryWatcher {
 public:
  // (file path, start byte, end byte), end exclusive; called on the watcher's
  // own thread, one event at a time.
  using ContentCallback =
      std::function<void(const std::filesystem::path&, std::int64_t, std::int64_t)>;

  // Throws ValueError "Watch directory does not exist: ..." for a missing folder.
  explicit HandHistoryWatcher(std::filesystem::path watch_directory,
                              std::vector<std::string> file_patterns = {},
                              bool auto_detect_client = true,
                              FolderWatcherFactories factories = {});
  ~HandHistoryWatcher();

  HandHistoryWatcher(const HandHistoryWatcher&) = delete;
  HandHistoryWatcher& operator=(const HandHistoryWatcher&) = delete;

  void on_new_content(ContentCallback callback);
  // Tracks the files present now, then watches the folder (native
  // notifications, else polling). Throws std::runtime_error when no folder
  // watcher can serve it.
  void start();
  // Stops watching, waiting up to 5 s for the watcher's thread.
  void stop();

  std::vector<FileTracker> get_tracked_files() const;
  bool is_watching() const;
  bool is_using_polling() const;
  std::string native_failure() const;  // why the native watcher was not used
  const std::vector<std::string>& file_patterns() const;
  const std::filesystem::path& watch_directory() const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace velmarn
