/*
 * Tells a callback about new and changed entries at the top level of one folder, in two ways
 * behind the same interface. The native watcher runs a Qt event loop on its own thread and turns
 * directory and file signals into events; the polling watcher compares a fresh listing with the
 * previous one at each interval. Both take a first listing in start(), so entries already there
 * raise no event, and both catch standard exceptions from the callback so that their thread goes
 * on. Entries that go away are dropped from the remembered listing without an event.
 */
#include "database/folder_watcher.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include "config/logging_config.h"

namespace velmarn {

namespace fs = std::filesystem;

namespace {

auto& log() {
  static auto logger = get_logger("folder_watcher");
  return logger;
}

QString to_qstring(const fs::path& p) {
  return QString::fromStdString(p.string());
}

fs::path from_qstring(const QString& s) {
  return fs::path(s.toStdString());
}

// What a listing remembers of one entry. Size and time keep their defaults for a directory, so two
// listings compare directories by name only.
struct EntryState {
  bool is_directory = false;
  std::uintmax_t size = 0;
  fs::file_time_type mtime{};
};

// Top-level entries of the folder; throws std::filesystem_error when the folder
// cannot be listed.
std::map<std::string, EntryState> list_entries(const fs::path& folder) {
  std::map<std::string, EntryState> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::error_code ec;
    EntryState st;
    st.is_directory = entry.is_directory(ec);
    if (!st.is_directory) {
      // Sockets, devices and entries that vanished since the listing are left out. The calls take
      // an error code because one entry going away must not throw and lose the rest of the
      // listing.
      if (!entry.is_regular_file(ec)) continue;
      st.size = entry.file_size(ec);
      if (ec) continue;  // vanished between listing and stat
      st.mtime = entry.last_write_time(ec);
    }
    out.emplace(entry.path().filename().string(), st);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Native: QFileSystemWatcher in a thread running its own Qt event loop. The
// folder itself reports entries that appear or go; content changes come from
// a watch on every file of the folder.

class NativeFolderWatcher final : public FolderWatcher {
 public:
  NativeFolderWatcher(fs::path folder, EventCallback callback)
      : m_folder(std::move(folder)), m_callback(std::move(callback)) {}

  ~NativeFolderWatcher() override { stop(std::chrono::milliseconds(5000)); }

  void start() override {
    if (m_thread) return;
    if (!QCoreApplication::instance()) {
      throw std::runtime_error("native folder notifications need a Qt application object");
    }
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("folder-watcher"));
    auto* context = new QObject;
    context->moveToThread(thread.get());
    thread->start();

    // The blocking call returns only after set_up has run on the new thread, which is what keeps
    // the reference to this local string valid and lets start() report a failure to its caller.
    std::string error;
    QMetaObject::invokeMethod(
        context, [this, context, &error] { error = set_up(context); },
        Qt::BlockingQueuedConnection);
    // Stored before the error is looked at: stop() does nothing without m_thread, so a failed
    // set-up could not be cleaned up otherwise.
    m_thread = std::move(thread);
    m_context = context;
    if (!error.empty()) {
      stop(std::chrono::milliseconds(5000));
      throw std::runtime_error(error);
    }
  }

  void stop(std::chrono::milliseconds wait) override {
    if (!m_thread) return;
    QObject* context = m_context;
    // Queued to the context's thread, because a QObject must be deleted on the thread it lives on
    // and quit() has to end that thread's own event loop.
    QMetaObject::invokeMethod(context, [context] {
      delete context;  // also deletes the QFileSystemWatcher, its child
      QThread::currentThread()->quit();
    });
    if (!m_thread->wait(static_cast<unsigned long>(wait.count()))) {
      // Never destroy a running QThread: leave it to finish on its own.
      VLOG_WARNING(log(), "Folder watcher thread did not stop within {} ms", wait.count());
      (void)m_thread.release();
    }
    m_thread.reset();
    m_context = nullptr;
  }

  bool is_native() const override { return true; }

 private:
  // Runs on the watcher's thread. Returns an error text, empty on success.
  std::string set_up(QObject* context) {
    try {
      m_known = list_entries(m_folder);
    } catch (const std::exception& e) {
      return e.what();
    }
    m_watcher = new QFileSystemWatcher(context);
    if (!m_watcher->addPath(to_qstring(m_folder))) {
      return "QFileSystemWatcher cannot watch " + m_folder.string();
    }
    QStringList files;
    for (const auto& [name, st] : m_known)
      if (!st.is_directory) files << to_qstring(m_folder / name);
    if (!files.isEmpty()) {
      const QStringList failed = m_watcher->addPaths(files);
      if (!failed.isEmpty()) {
        return "QFileSystemWatcher cannot watch " + std::to_string(failed.size()) + " file(s) of " +
               m_folder.string();
      }
    }
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, context,
                     [this](const QString&) { rescan(); });
    QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, context,
                     [this](const QString& path) { file_changed(path); });
    return {};
  }

  void emit_event(FolderEvent::Kind kind, const fs::path& path, bool is_directory) {
    try {
      m_callback(FolderEvent{kind, path, is_directory});
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Error in folder event callback: {}", e.what());
    }
  }

  void watch_file(const fs::path& path) {
    if (!m_watcher->addPath(to_qstring(path))) {
      VLOG_WARNING(log(), "Cannot watch file {} for changes", path.string());
    }
  }

  // Runs for each change signal of a watched file. The event goes out even when the path is no
  // longer a regular file, so the callback has to cope with a path that is gone.
  void file_changed(const QString& qpath) {
    const fs::path path = from_qstring(qpath);
    std::error_code ec;
    const bool exists = fs::is_regular_file(path, ec);
    // A file replaced under its name drops out of the watch list: take it back.
    if (exists && !m_watcher->files().contains(qpath)) watch_file(path);
    emit_event(FolderEvent::Kind::MODIFIED, path, false);
  }

  // Runs when the folder itself changes and compares names, not sizes or times. A new name is
  // CREATED; a known file that has dropped off the watch list, as happens when it is replaced, is
  // watched again and reported as MODIFIED. A listing that fails leaves m_known as it was, and the
  // next signal compares against the old state.
  void rescan() {
    std::map<std::string, EntryState> now;
    try {
      now = list_entries(m_folder);
    } catch (const std::exception& e) {
      VLOG_DEBUG(log(), "Cannot list {}: {}", m_folder.string(), e.what());
      return;
    }
    const QStringList watched = m_watcher->files();
    for (const auto& [name, st] : now) {
      const fs::path path = m_folder / name;
      if (m_known.find(name) == m_known.end()) {
        // Watched before the event is sent, so that a write made while the callback runs is still
        // noticed.
        if (!st.is_directory) watch_file(path);
        emit_event(FolderEvent::Kind::CREATED, path, st.is_directory);
      } else if (!st.is_directory && !watched.contains(to_qstring(path))) {
        watch_file(path);
        emit_event(FolderEvent::Kind::MODIFIED, path, false);
      }
    }
    m_known = std::move(now);
  }

  fs::path m_folder;
  EventCallback m_callback;
  std::unique_ptr<QThread> m_thread;
  QObject* m_context = nullptr;
  // Touched only on the watcher's thread.
  QFileSystemWatcher* m_watcher = nullptr;
  std::map<std::string, EntryState> m_known;
};

// ---------------------------------------------------------------------------
// Polling: lists the folder at a fixed interval and compares sizes and
// modification times with the previous listing.

class PollingFolderWatcher final : public FolderWatcher {
 public:
  PollingFolderWatcher(fs::path folder, EventCallback callback, std::chrono::milliseconds interval)
      : m_state(std::make_shared<State>()) {
    m_state->folder = std::move(folder);
    m_state->callback = std::move(callback);
    m_state->interval = interval;
  }

  ~PollingFolderWatcher() override { stop(std::chrono::milliseconds(5000)); }

  void start() override {
    if (m_thread.joinable()) return;
    // Listed on the caller's thread, so that an unreadable folder throws out of start() before a
    // thread exists.
    auto snapshot = list_entries(m_state->folder);  // throws when the folder cannot be listed
    m_state->stop = false;
    // std::thread has no join with a time limit, so the thread signals its end through this
    // promise and stop() waits on the future instead.
    auto done = std::make_shared<std::promise<void>>();
    m_done = done->get_future();
    // The thread owns a share of the state, so a thread left running after a
    // timed-out stop never touches freed memory.
    m_thread = std::thread([state = m_state, snapshot = std::move(snapshot), done]() mutable {
      run(*state, std::move(snapshot));
      done->set_value();
    });
  }

  void stop(std::chrono::milliseconds wait) override {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard lock(m_state->mutex);
      m_state->stop = true;
    }
    m_state->cv.notify_all();
    if (m_done.wait_for(wait) == std::future_status::ready) {
      m_thread.join();
    } else {
      VLOG_WARNING(log(), "Polling watcher thread did not stop within {} ms", wait.count());
      m_thread.detach();
    }
  }

  bool is_native() const override { return false; }

 private:
  struct State {
    fs::path folder;
    EventCallback callback;
    std::chrono::milliseconds interval{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
  };

  static void run(State& state, std::map<std::string, EntryState> known) {
    std::unique_lock lock(state.mutex);
    // The predicate makes wait_for return true only once stop is set, and false when the interval
    // has passed without it, which is the cue to poll. The mutex is released during poll() so that
    // stop() can set the flag while a callback is still running.
    while (!state.cv.wait_for(lock, state.interval, [&state] { return state.stop; })) {
      lock.unlock();
      poll(state, known);
      lock.lock();
    }
  }

  // Compares by name, then by size and time. With a.txt known at 100 bytes, a listing that shows
  // 150 bytes, or 100 bytes with another time, gives one MODIFIED; b.txt, not known before, gives
  // CREATED. Directories are reported when they appear but not when they change. When the listing
  // fails, known stays untouched and the next poll compares with the last good listing.
  static void poll(State& state, std::map<std::string, EntryState>& known) {
    std::map<std::string, EntryState> now;
    try {
      now = list_entries(state.folder);
    } catch (const std::exception& e) {
      VLOG_DEBUG(log(), "Cannot list {}: {}", state.folder.string(), e.what());
      return;
    }
    for (const auto& [name, st] : now) {
      auto it = known.find(name);
      if (it == known.end()) {
        emit_event(state, FolderEvent::Kind::CREATED, state.folder / name, st.is_directory);
      } else if (!st.is_directory && (it->second.size != st.size || it->second.mtime != st.mtime)) {
        emit_event(state, FolderEvent::Kind::MODIFIED, state.folder / name, false);
      }
    }
    known = std::move(now);
  }

  static void emit_event(State& state, FolderEvent::Kind kind, const fs::path& path,
                         bool is_directory) {
    try {
      state.callback(FolderEvent{kind, path, is_directory});
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Error in folder event callback: {}", e.what());
    }
  }

  std::shared_ptr<State> m_state;
  std::thread m_thread;
  std::future<void> m_done;
};

}  // namespace

std::unique_ptr<FolderWatcher> make_native_folder_watcher(const fs::path& folder,
                                                          FolderWatcher::EventCallback callback) {
  return std::make_unique<NativeFolderWatcher>(folder, std::move(callback));
}

std::unique_ptr<FolderWatcher> make_polling_folder_watcher(const fs::path& folder,
                                                           FolderWatcher::EventCallback callback,
                                                           std::chrono::milliseconds interval) {
  return std::make_unique<PollingFolderWatcher>(folder, std::move(callback), interval);
}

}  // namespace velmarn
