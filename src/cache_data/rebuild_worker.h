#pragma once

// The rebuild queue: players listed in pending_rebuild_players are rebuilt
// one at a time (their statistics rows and money results) for as long as the
// program runs. The queue lives in the database, so several workers (in this
// or other processes) share it: a claimed row is locked and skipped by the
// others, and a failed player waits longer after each failure.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QThread>

namespace velmarn {

class BulkStatsGenerator;

inline constexpr double REBUILD_POLL_INTERVAL_S = 10.0;
inline constexpr int REBUILD_BACKOFF_BASE_S = 60;
inline constexpr int REBUILD_BACKOFF_CAP_S = 600;
inline constexpr int REBUILD_SLEEP_SLICE_MS = 200;

// Seconds a row with this many failed attempts waits after its last attempt:
// min(600, 60 * 2^attempts).
int rebuild_backoff_seconds(int attempts);

// What processing one queued player came to.
struct QueueOutcome {
  enum Kind { Nothing, Rebuilt, Failed } kind = Nothing;
  std::string player;
  std::string error;
};

class RebuildWorker : public QThread {
  Q_OBJECT

 public:
  explicit RebuildWorker(double poll_interval_s = REBUILD_POLL_INTERVAL_S,
                         QString target_table = QStringLiteral("player_stats_cache"),
                         QObject* parent = nullptr);
  // Waits for the loop to end (never destroyed while running).
  ~RebuildWorker() override;

  // Sets the flag the loop checks; never blocks.
  void abort() { m_abort.store(true); }
  bool abort_requested() const { return m_abort.load(); }

  // Claims the oldest claimable player and rebuilds him (one pooled
  // connection, one transaction holding his queue row). Raises only for
  // errors outside the player's rebuild (claim, bookkeeping).
  QueueOutcome process_one_player();

 signals:
  void player_rebuilt(const QString& player_name);
  void rebuild_failed(const QString& player_name, const QString& error);
  void status(const QString& text);

 protected:
  void run() override;

 private:
  // Sleeps in slices, ending early once aborted.
  void sleep_poll_interval();

  double m_poll_interval_s;
  std::string m_target_table;
  std::unique_ptr<BulkStatsGenerator> m_generator;
  std::atomic<bool> m_abort{false};
};

}  // namespace velmarn
