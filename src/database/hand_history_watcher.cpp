/*
 * Tails a folder of hand-history files and reports each range of appended bytes. The folder
 * watcher pushes events into a queue; a dispatch thread takes them out, filters and debounces them
 * by file name and path, compares the file's size with its tracker and calls the listeners. The
 * state is held by shared pointer, so a dispatch thread that outlasts the stop wait can still
 * finish on it. Existing files are tracked before watching begins, and stopping closes the event
 * source before the dispatch thread.
 */
#include "database/hand_history_watcher.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "config/logging_config.h"
#include "shared/errors.h"

namespace velmarn {

namespace fs = std::filesystem;

namespace {

auto& log() {
  static auto logger = get_logger("hand_history_watcher");
  return logger;
}

constexpr std::chrono::milliseconds STOP_WAIT{5000};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Glob with "*" only, on already lower-cased texts.
bool star_match(std::string_view name, std::string_view pattern) {
  // star is the place of the latest "*" in the pattern and mark is where the text it covers ends.
  // On a mismatch that star takes one more character and matching resumes behind it. For "hh1.txt"
  // against "hh*.txt" the star first covers nothing, "." fails on "1", the star then covers "1"
  // and the rest fits. Going back to the latest star is enough, as earlier ones gain nothing by
  // taking more.
  std::size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Whatever is left of the pattern after its trailing stars would need more characters, so the
  // name does not match.
  return p == pattern.size();
}

std::string python_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += "'" + items[i] + "'";
  }
  return out + "]";
}

double seconds_of(fs::file_time_type t) {
  // The epoch of the file clock depends on the implementation; converting to the system clock
  // gives seconds since 1970.
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

std::string folder_name(const fs::path& folder) {
  // A path such as "/a/PokerStars/" has an empty file name, so the trailing separator is peeled
  // off first. The root is its own parent, hence the test that ends the loop there; its name comes
  // out empty.
  fs::path p = folder;
  while (!p.empty() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
  return p.filename().string();
}

}  // namespace

// Order matters twice: detection takes the first client whose key occurs in the folder name, and
// the fallback takes the last entry, so "generic" must stay at the end. Keys must be lower case,
// because they are searched in a lower-cased name.
const std::vector<std::pair<std::string, std::vector<std::string>>> DEFAULT_PATTERNS = {
    {"ggpoker", {"HH*.txt", "*GGPoker*.txt"}}, {"pokerstars", {"HH*.txt", "*PokerStars*.txt"}},
    {"poker888", {"*.txt", "*888poker*.txt"}}, {"partypoker", {"*.txt", "*PartyPoker*.txt"}},
    {"winamax", {"*.txt", "*Winamax*.txt"}},   {"generic", {"*.txt", "HH*.txt"}},
};

bool file_name_matches(std::string_view name, std::string_view pattern) {
  return star_match(lower_ascii(name), lower_ascii(pattern));
}

bool file_name_matches_any(std::string_view name, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return file_name_matches(name, p); });
}

// ---------------------------------------------------------------------------

HandHistoryEventHandler::HandHistoryEventHandler(std::vector<std::string> patterns,
                                                 ChangeHandler handler)
    : m_patterns(std::move(patterns)), m_handler(std::move(handler)) {}

// The first change of a file passes at once and opens a quiet interval; later ones inside it
// collapse into one delivery at its end. With changes at 0, 200 and 300 ms, the first is reported
// at 0, the second is parked for 500 ms and the third adds nothing.
void HandHistoryEventHandler::on_event(const FolderEvent& event, Clock::time_point now) {
  if (event.is_directory) return;
  if (!file_name_matches_any(event.path.filename().string(), m_patterns)) return;
  const std::string key = event.path.string();
  if (event.kind == FolderEvent::Kind::CREATED) {
    VLOG_INFO(log(), "New hand history file created: {}", event.path.filename().string());
    // A creation skips the debounce and does not start a quiet interval, so the first change after
    // it can pass immediately.
    pass_on(event.path, true);
    return;
  }
  auto last = m_last_accepted.find(key);
  if (last != m_last_accepted.end() && now - last->second < DEBOUNCE_INTERVAL) {
    // An entry already parked is kept, so a steady stream of changes cannot push the delivery
    // back.
    m_pending.try_emplace(key, last->second + DEBOUNCE_INTERVAL);
    return;
  }
  m_last_accepted[key] = now;
  // This event covers the parked one as well, since the handler looks at the file's current size.
  m_pending.erase(key);
  pass_on(event.path, false);
}

void HandHistoryEventHandler::deliver_due(Clock::time_point now) {
  // Due keys are collected first because erasing from the map inside the loop over it would
  // invalidate the iterator.
  std::vector<std::string> due;
  for (const auto& [key, when] : m_pending)
    if (when <= now) due.push_back(key);
  for (const auto& key : due) {
    m_pending.erase(key);
    // A trailing delivery counts as accepted, so it opens a quiet interval of its own.
    m_last_accepted[key] = now;
    pass_on(fs::path(key), false);
  }
}

std::optional<HandHistoryEventHandler::Clock::time_point> HandHistoryEventHandler::next_deadline()
    const {
  // Empty when nothing is parked, which the dispatch loop takes as leave to wait without a
  // timeout.
  std::optional<Clock::time_point> out;
  for (const auto& [_, when] : m_pending)
    if (!out || when < *out) out = when;
  return out;
}

void HandHistoryEventHandler::pass_on(const fs::path& path, bool created) {
  // Stops a handler's standard exception here, since one that escaped the dispatch thread would
  // end the process.
  try {
    m_handler(path, created);
  } catch (const std::exception& e) {
    if (created) {
      VLOG_ERROR(log(), "Error in file creation callback: {}", e.what());
    } else {
      VLOG_ERROR(log(), "Error in file modification callback: {}", e.what());
    }
  }
}

// ---------------------------------------------------------------------------

struct HandHistoryWatcher::State {
  // These three are set by the constructor and not changed afterwards, so the dispatch thread
  // reads the patterns without a lock.
  fs::path folder;
  std::vector<std::string> patterns;
  FolderWatcherFactories factories;

  mutable std::mutex trackers_mutex;
  // Keyed by the path as text and guarded by trackers_mutex. Entries survive a stop, so a later
  // start resumes from the old positions.
  std::map<std::string, FileTracker> trackers;

  std::mutex listeners_mutex;
  std::vector<ContentCallback> listeners;

  // Events travel from the folder watcher's thread to the dispatch thread,
  // which runs the debounce and calls the listeners.
  std::mutex queue_mutex;
  std::condition_variable queue_cv;
  // Guarded by queue_mutex, as is the generation below.
  std::deque<FolderEvent> queue;
  // A dispatch thread runs while the generation it was started with is
  // current; stop and start move it on, so a thread left finishing a slow
  // listener never keeps dispatching beside a new one.
  std::uint64_t generation = 0;
  std::thread dispatcher;
  // std::thread has no timed join; this future becomes ready when the dispatch loop has returned,
  // which gives stop something to wait on with a limit.
  std::future<void> dispatcher_done;

  std::unique_ptr<FolderWatcher> folder_watcher;
  std::atomic<bool> watching{false};
  std::atomic<bool> using_polling{false};
  std::string native_failure;

  // Makes a tracker for a file not yet tracked. A file present before watching
  // starts at its current size, so only later growth is reported; a file
  // created while watching starts at byte 0, so its first hand is reported.
  void track_file(const fs::path& path, bool from_start) {
    try {
      std::lock_guard lock(trackers_mutex);
      const std::string key = path.string();
      // A known file keeps its position. That covers names matching two patterns, and a restart:
      // what was appended while stopped is reported with the next change.
      if (trackers.count(key)) return;
      // Throws when the file has vanished meanwhile; the catch logs it and no tracker is left
      // behind.
      const auto size = static_cast<std::int64_t>(fs::file_size(path));
      const double mtime = seconds_of(fs::last_write_time(path));
      FileTracker t;
      t.path = path;
      // A file of 800 bytes starts at 800 when it was there before, and at 0 when newly created,
      // so handle_change then sees growth from 0 to 800.
      t.last_position = from_start ? 0 : size;
      t.last_size = from_start ? 0 : size;
      t.last_modified = mtime;
      trackers.emplace(key, t);
      VLOG_INFO(log(), "Now tracking: {} (size: {} bytes)", path.filename().string(), size);
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Error tracking file {}: {}", path.string(), e.what());
    }
  }

  // Decides by size alone whether there is something to report, updates the tracker under its
  // lock, then calls the listeners without it.
  void handle_change(const fs::path& path, bool created) {
    try {
      const std::string key = path.string();
      bool tracked = false;
      {
        std::lock_guard lock(trackers_mutex);
        tracked = trackers.count(key) > 0;
      }
      if (!tracked) {
        track_file(path, created);
        // A change to an untracked file sets its baseline at the current size; the bytes already
        // there are not reported.
        if (!created) return;
      }
      const auto current_size = static_cast<std::int64_t>(fs::file_size(path));
      std::int64_t start_position = 0;
      {
        std::lock_guard lock(trackers_mutex);
        auto it = trackers.find(key);
        if (it == trackers.end()) return;  // tracking failed; already logged
        FileTracker& t = it->second;
        // With 1000 bytes seen and 1500 now, the report is 1000 to 1500 and both marks move to
        // 1500. They move before the listeners run, so a range is not repeated if a listener
        // throws.
        if (current_size > t.last_size) {
          start_position = t.last_position;
          t.last_position = current_size;
          t.last_size = current_size;
          std::error_code ec;
          const auto mtime = fs::last_write_time(path, ec);
          if (!ec) t.last_modified = seconds_of(mtime);
        } else if (current_size < t.last_size) {
          VLOG_WARNING(log(),
                       "File {} shrunk from {} to {} bytes. Possible file rotation. Resetting "
                       "position to 0.",
                       path.filename().string(), t.last_size, current_size);
          // A shrink reports nothing by itself. If a file drops from 1500 to 300 and then grows to
          // 450, the next report is 0 to 450.
          t.last_position = 0;
          t.last_size = current_size;
          return;
        } else {
          return;
        }
      }
      const std::int64_t end_position = current_size;
      VLOG_DEBUG(log(), "New content in {}: {} bytes (position {} -> {})", path.filename().string(),
                 end_position - start_position, start_position, end_position);
      std::vector<ContentCallback> current;
      {
        std::lock_guard lock(listeners_mutex);
        // Calling a copy leaves the mutex free during callbacks, so a listener can register
        // another one without deadlock; the newcomer joins from the next report.
        current = listeners;
      }
      for (const auto& listener : current) {
        // Each call has its own try, so one failing listener does not keep the range from the
        // others.
        try {
          listener(path, start_position, end_position);
        } catch (const std::exception& e) {
          VLOG_ERROR(log(), "Error in new content callback: {}", e.what());
        } catch (...) {
          VLOG_ERROR(log(), "Error in new content callback: unknown error");
        }
      }
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Error processing file change {}: {}", path.string(), e.what());
    }
  }

  void enqueue(const FolderEvent& event) {
    {
      std::lock_guard lock(queue_mutex);
      queue.push_back(event);
    }
    // Notified after the lock is released, so the woken thread need not wait for it.
    queue_cv.notify_one();
  }

  // Runs on the dispatch thread until the generation differs from mine. The shared pointer keeps
  // the state alive even if the watcher object is destroyed first.
  static void dispatch_loop(const std::shared_ptr<State>& self, std::uint64_t mine) {
    State& s = *self;
    // The debounce memory belongs to this run and this thread, so it needs no lock and a restart
    // begins without it.
    HandHistoryEventHandler handler(
        s.patterns, [&s](const fs::path& path, bool created) { s.handle_change(path, created); });
    std::unique_lock lock(s.queue_mutex);
    for (;;) {
      const auto ready = [&s, mine] { return s.generation != mine || !s.queue.empty(); };
      if (const auto deadline = handler.next_deadline()) {
        // Returns at the deadline even with an empty queue, which is how a parked change gets
        // delivered when no further event arrives.
        s.queue_cv.wait_until(lock, *deadline, ready);
      } else {
        s.queue_cv.wait(lock, ready);
      }
      // Tested before the queue is taken, so events still waiting at a stop are dropped.
      if (s.generation != mine) break;
      std::deque<FolderEvent> events;
      // Taking the whole queue in one swap lets the handlers run unlocked, so a slow listener does
      // not block enqueue.
      events.swap(s.queue);
      lock.unlock();
      handler.deliver_due(HandHistoryEventHandler::Clock::now());
      for (const auto& e : events) handler.on_event(e, HandHistoryEventHandler::Clock::now());
      lock.lock();
    }
  }
};

HandHistoryWatcher::HandHistoryWatcher(fs::path watch_directory,
                                       std::vector<std::string> file_patterns,
                                       bool auto_detect_client, FolderWatcherFactories factories)
    : m_state(std::make_shared<State>()) {
  std::error_code ec;
  // With an error code the check does not throw; a folder that cannot be examined is treated like
  // a missing one.
  if (!fs::is_directory(watch_directory, ec)) {
    throw ValueError(fmt::format("Watch directory does not exist: {}", watch_directory.string()));
  }
  m_state->folder = std::move(watch_directory);
  m_state->factories = std::move(factories);
  // Patterns given by the caller win and switch detection off.
  if (!file_patterns.empty()) {
    m_state->patterns = std::move(file_patterns);
  } else {
    const std::string name = lower_ascii(folder_name(m_state->folder));
    if (auto_detect_client) {
      for (const auto& [client, patterns] : DEFAULT_PATTERNS) {
        // A substring is enough: a folder named "PokerStars.IT" is lower-cased and selects the
        // "pokerstars" entry.
        if (name.find(client) != std::string::npos) {
          m_state->patterns = patterns;
          VLOG_INFO(log(), "Auto-detected poker client: {}", client);
          break;
        }
      }
    }
    if (m_state->patterns.empty()) {
      m_state->patterns = DEFAULT_PATTERNS.back().second;
      VLOG_INFO(log(), "Using generic patterns (no client detected)");
    }
  }
  VLOG_INFO(log(), "HandHistoryWatcher initialized for: {}", m_state->folder.string());
  VLOG_INFO(log(), "Watching patterns: {}", python_list(m_state->patterns));
}

HandHistoryWatcher::~HandHistoryWatcher() {
  // Destroying a std::thread that is still joinable terminates the process; stop joins or detaches
  // it.
  stop();
}

void HandHistoryWatcher::on_new_content(ContentCallback callback) {
  std::lock_guard lock(m_state->listeners_mutex);
  m_state->listeners.push_back(std::move(callback));
}

void HandHistoryWatcher::start() {
  State& s = *m_state;
  if (s.watching) {
    VLOG_WARNING(log(), "Watcher is already running");
    return;
  }

  VLOG_INFO(log(), "Scanning for existing hand history files...");
  std::vector<fs::path> files;
  std::error_code ec;
  // Errors end the scan quietly, leaving the files found so far.
  for (fs::directory_iterator it(s.folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (it->is_regular_file(fec)) files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the tracking order repeatable.
  std::sort(files.begin(), files.end());
  std::size_t count = 0;
  for (const auto& pattern : s.patterns) {
    for (const auto& f : files) {
      if (!file_name_matches(f.filename().string(), pattern)) continue;
      ++count;
      s.track_file(f, false);
    }
  }
  VLOG_INFO(log(), "Found {} existing hand history file(s)", count);

  std::uint64_t generation = 0;
  {
    std::lock_guard lock(s.queue_mutex);
    // Events left from an earlier run are discarded, and the new number retires a dispatch thread
    // that is still busy from it.
    s.queue.clear();
    generation = ++s.generation;
  }
  auto done = std::make_shared<std::promise<void>>();
  s.dispatcher_done = done->get_future();
  // The thread owns a share of the state and of the promise, so both outlive a detach.
  s.dispatcher = std::thread([self = m_state, done, generation] {
    State::dispatch_loop(self, generation);
    done->set_value();
  });

  // The state owns the folder watcher, which holds this callback; a shared pointer here would
  // close a cycle and keep the state from being freed.
  std::weak_ptr<State> weak = m_state;
  auto forward = [weak](const FolderEvent& event) {
    if (auto self = weak.lock()) self->enqueue(event);
  };
  s.using_polling = false;
  try {
    // A missing native factory takes the same path as one that fails: the catch below records the
    // reason and turns to polling.
    if (!s.factories.native) throw std::runtime_error("no native folder watcher in this build");
    s.folder_watcher = s.factories.native(s.folder, forward);
    s.folder_watcher->start();
  } catch (const std::exception& native_error) {
    s.native_failure = native_error.what();
    s.folder_watcher.reset();
    try {
      s.folder_watcher =
          make_polling_folder_watcher(s.folder, forward, s.factories.polling_interval);
      s.folder_watcher->start();
      s.using_polling = true;
      VLOG_INFO(log(), "Using polling folder watcher for {} (native watcher unavailable: {})",
                s.folder.string(), s.native_failure);
    } catch (const std::exception& e) {
      s.folder_watcher.reset();
      {
        std::lock_guard lock(s.queue_mutex);
        // With no event source the dispatch thread has to be retired and joined before throwing,
        // as watching is still false and a later stop would return at once.
        ++s.generation;
      }
      s.queue_cv.notify_all();
      s.dispatcher.join();
      VLOG_ERROR(log(), "No folder watcher available for {}: {}", s.folder.string(), e.what());
      throw std::runtime_error(
          fmt::format("No folder watcher available for {}: {}", s.folder.string(), e.what()));
    }
  }

  s.watching = true;
  VLOG_INFO(log(), "Started watching: {}", s.folder.string());
}

void HandHistoryWatcher::stop() {
  State& s = *m_state;
  if (!s.watching) return;
  // One limit for both waits: time spent on the folder watcher is taken from what the dispatch
  // thread gets.
  const auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
  if (s.folder_watcher) {
    // The event source goes first, so nothing more is queued for a thread about to end.
    s.folder_watcher->stop(STOP_WAIT);
    s.folder_watcher.reset();
  }
  {
    std::lock_guard lock(s.queue_mutex);
    // Changed under the lock so the dispatch thread cannot miss it between testing its condition
    // and going to sleep.
    ++s.generation;
  }
  s.queue_cv.notify_all();
  if (s.dispatcher_done.wait_until(deadline) == std::future_status::ready) {
    // The loop has already returned, so this join is brief.
    s.dispatcher.join();
  } else {
    // A listener is still busy: let the thread finish on its own; it holds
    // its own share of the state.
    VLOG_WARNING(log(), "Watcher thread did not stop within 5 s");
    s.dispatcher.detach();
  }
  s.watching = false;
  VLOG_INFO(log(), "Stopped watching");
}

std::vector<FileTracker> HandHistoryWatcher::get_tracked_files() const {
  // Returns copies made under the lock, a snapshot the caller can keep while tracking goes on.
  std::lock_guard lock(m_state->trackers_mutex);
  std::vector<FileTracker> out;
  out.reserve(m_state->trackers.size());
  for (const auto& [_, t] : m_state->trackers) out.push_back(t);
  return out;
}

bool HandHistoryWatcher::is_watching() const {
  return m_state->watching;
}
bool HandHistoryWatcher::is_using_polling() const {
  return m_state->using_polling;
}
std::string HandHistoryWatcher::native_failure() const {
  return m_state->native_failure;
}
// The reference is valid for as long as the watcher exists, since the patterns live in its state.
const std::vector<std::string>& HandHistoryWatcher::file_patterns() const {
  return m_state->patterns;
}
const fs::path& HandHistoryWatcher::watch_directory() const {
  return m_state->folder;
}

}  // namespace velmarn
