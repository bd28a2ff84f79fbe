/*
 * Polls one folder on its own thread and imports the whole folder whenever a scan finds a path and
 * modification-time pair it has not recorded. The constructor records the pairs already present;
 * run() then repeats scan, import and sliced sleep until the running flag drops. New pairs join
 * the known set only after their import has returned, so a failed import comes up again. Two
 * atomic flags steer the thread from outside: one ends the loop, the other is polled by the import
 * itself. The known set is also read by callers on other threads, so it is touched only under its
 * mutex.
 */
#include "GUI/dialogs/auto_import.h"

#include <filesystem>

#include <fmt/format.h>

#include "GUI/application.h"
#include "config/logging_config.h"
#include "database/hand_splitter.h"
#include "database/import_controller.h"
#include "database/pg_connection.h"
#include "database/schema.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

auto& log() {
  static auto logger = get_logger("GUI.auto_import");
  return logger;
}

// A bare millisecond count in an atomic. A poller reads it once, in its constructor, so a later
// change leaves existing pollers as they are.
std::atomic<std::chrono::milliseconds::rep> g_default_interval{
    AutoImportWorker::DEFAULT_SCAN_INTERVAL.count()};

// The folder's hand-history files with their modification times, as the
// import lists them; unreadable folders are reported with `error_lead`.
std::vector<AutoImportWorker::FileKey> list_files(const QString& folder,
                                                  std::string_view error_lead) {
  std::vector<AutoImportWorker::FileKey> out;
  const fs::path root = fs::path(folder.toStdString());
  std::error_code ec;
  // A missing folder gives an empty list without any message; the error-code overload keeps the
  // check from throwing.
  if (!fs::is_directory(root, ec)) return out;
  HandHistoryFileList listing;
  try {
    listing = list_hand_history_files(root);
  } catch (const std::exception& e) {
    // The folder went away between the two looks.
    print_console(fmt::format("{}{}", error_lead, e.what()));
    return out;
  }
  for (const std::string& problem : listing.unreadable_folders) {
    print_console(fmt::format("{}{}", error_lead, problem));
  }
  for (const fs::path& file : listing.files) {
    const auto time = fs::last_write_time(file, ec);
    if (ec) continue;  // gone or unreadable now; the next scan looks again
    // The count runs from the file clock's own epoch, so it serves to compare one scan with
    // another and is not a calendar time.
    out.emplace_back(file.string(),
                     std::chrono::duration<double>(time.time_since_epoch()).count());
  }
  return out;
}

}  // namespace

void AutoImportWorker::set_default_scan_interval(std::chrono::milliseconds interval) {
  g_default_interval.store(interval.count());
}

AutoImportWorker::AutoImportWorker(const QString& watch_directory, QObject* parent)
    : QThread(parent),
      m_watch_directory(watch_directory),
      m_scan_interval(std::chrono::milliseconds(g_default_interval.load())) {
  _scan_existing_files();
}

AutoImportWorker::~AutoImportWorker() {
  // Owners stop and wait, or detach; this is the last guard against a
  // destroyed running thread.
  m_running.store(false);
  m_abort.store(true);
  // Returns at once if the thread never started or has ended; otherwise it blocks until run()
  // leaves, which is why both flags are set first.
  wait();
}

void AutoImportWorker::_scan_existing_files() {
  const auto files = list_files(m_watch_directory, "Errore durante la scansione iniziale: ");
  const std::lock_guard lock(m_known_mutex);
  m_known_files.insert(files.begin(), files.end());
}

std::vector<AutoImportWorker::FileKey> AutoImportWorker::_scan_for_new_files() const {
  std::vector<FileKey> found;
  const auto files = list_files(m_watch_directory, "Errore durante la scansione: ");
  // Taken only after the folder has been listed, so a slow disk does not hold up known_files().
  const std::lock_guard lock(m_known_mutex);
  for (const FileKey& key : files) {
    // The pair is the key: a file known with time 100.0 and rewritten at 105.0 counts as new,
    // while its old pair stays in the set.
    if (!m_known_files.contains(key)) found.push_back(key);
  }
  return found;
}

std::set<AutoImportWorker::FileKey> AutoImportWorker::known_files() const {
  const std::lock_guard lock(m_known_mutex);
  return m_known_files;
}

void AutoImportWorker::start_monitoring() {
  // Must come before start(): run() tests the flag first and would end at once if it were still
  // false.
  m_running.store(true);
  start();
}

void AutoImportWorker::stop_monitoring() { m_running.store(false); }

void AutoImportWorker::abort_import() {
  m_running.store(false);
  m_abort.store(true);
}

// The pairs found only decide whether to import; the import itself is given the whole folder.
void AutoImportWorker::_process_new_files(const std::vector<FileKey>& found) {
  if (found.empty()) return;
  const std::string folder = m_watch_directory.toStdString();
  try {
    initialize_full_schema();
    const ImportSummary summary =
        import_all_hands_from_directory(folder, nullptr, [this] { return m_abort.load(); });
    // Known only once imported: a failed import is tried again at the next poll.
    {
      const std::lock_guard lock(m_known_mutex);
      // Records the pairs of the scan, not the folder's state after the import, so a file changed
      // meanwhile is picked up by the next scan.
      m_known_files.insert(found.begin(), found.end());
    }
    emit import_completed(static_cast<int>(summary.imported), static_cast<int>(summary.skipped),
                          static_cast<int>(summary.failed), static_cast<int>(summary.unsupported));
  } catch (const ImportAbortedError&) {
    // The window is closing: nothing of this import was stored.
    VLOG_INFO(log(), "Auto Import interrotto alla chiusura: directory={}", folder);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Auto Import fallito: directory={}: {}: {}", folder,
               current_exception_kind(), e.what());
    emit import_error(QString::fromUtf8(e.what()), pg::is_connection_failure(e));
  }
}

// Sleeps in short slices so that a stop is noticed within about one of them. A total of 250 ms
// sleeps 100, 100 and 50.
void AutoImportWorker::sleep_slices(std::chrono::milliseconds total) {
  for (auto slept = std::chrono::milliseconds(0); slept < total; slept += SLEEP_SLICE) {
    if (!m_running.load()) return;
    QThread::msleep(static_cast<unsigned long>(std::min(SLEEP_SLICE, total - slept).count()));
  }
}

void AutoImportWorker::run() {
  while (m_running.load()) {
    // Nothing may escape run(), since an exception leaving the thread would end the program. A
    // std::exception from an import is already handled in _process_new_files and is followed by
    // the normal interval; what arrives here gets the shorter pause.
    try {
      _process_new_files(_scan_for_new_files());
      sleep_slices(m_scan_interval);
    } catch (const std::exception& e) {
      emit import_error(QString::fromUtf8(e.what()), pg::is_connection_failure(e));
      sleep_slices(FAILED_CYCLE_PAUSE);
    } catch (...) {
      emit import_error(QString::fromStdString(current_exception_kind()), false);
      sleep_slices(FAILED_CYCLE_PAUSE);
    }
  }
}

}  // namespace velmarn
