#pragma once

// One poller of the automatic import: a thread that looks at its folder
// every scan_interval and, when a "*.txt" file under it is new or has a new
// modification time, imports the whole folder (stored hands are skipped by
// the import). The files present when it was made form its baseline.

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QThread>

namespace velmarn {

class AutoImportWorker : public QThread {
  Q_OBJECT

 public:
  // A file: its full path and its modification time in seconds.
  using FileKey = std::pair<std::string, double>;

  static constexpr std::chrono::milliseconds DEFAULT_SCAN_INTERVAL{10000};
  static constexpr std::chrono::milliseconds SLEEP_SLICE{100};
  static constexpr std::chrono::milliseconds FAILED_CYCLE_PAUSE{1000};

  // Takes the baseline on the calling thread.
  explicit AutoImportWorker(const QString& watch_directory, QObject* parent = nullptr);
  // Never destroyed while running: the owner stops it first or detaches it.
  ~AutoImportWorker() override;

  void start_monitoring();
  // Clears the running flag; the thread ends after the step it is in (an
  // import under way runs to its end and is still reported). Does not wait.
  void stop_monitoring();
  // Also asks an import under way to stop before its commit (the window is
  // closing); once committed, its post-import work still runs.
  void abort_import();

  const QString& watch_directory() const { return m_watch_directory; }
  bool running() const { return m_running.load(); }
  std::chrono::milliseconds scan_interval() const { return m_scan_interval; }
  void set_scan_interval(std::chrono::milliseconds interval) { m_scan_interval = interval; }
  std::set<FileKey> known_files() const;

  // The pairs of the folder's hand-history files not yet known. Files whose
  // status cannot be read are left for the next scan.
  std::vector<FileKey> _scan_for_new_files() const;

  // The interval of pollers made from now on (tests shorten it).
  static void set_default_scan_interval(std::chrono::milliseconds interval);

 signals:
  // The ImportSummary's imported, skipped, failed and unsupported counts.
  void import_completed(int imported, int duplicates, int errors, int unsupported);
  // A poll whose import failed as a whole (no hand of it counted); it is
  // tried again at the next poll. server_unreachable: the database could
  // not be reached.
  void import_error(const QString& message, bool server_unreachable);

 protected:
  void run() override;

 private:
  void _scan_existing_files();
  void _process_new_files(const std::vector<FileKey>& found);
  void sleep_slices(std::chrono::milliseconds total);

  QString m_watch_directory;
  std::chrono::milliseconds m_scan_interval;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_abort{false};
  mutable std::mutex m_known_mutex;
  std::set<FileKey> m_known_files;
};

}  // namespace velmarn
