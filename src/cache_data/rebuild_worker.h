#pragma once

// The rebuild queue: players listed in pending_rebuild_players are rebuilt
// (their statistics rows and money results) for as long as the program runs,
// several side by side. The queue lives in the database, so every worker (in
// this or other processes) shares it: a claimed row is locked and skipped by
// the others, and a failed player waits longer after each failure. Players
// the HUD shows are taken first.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Players a RebuildWorker rebuilds side by side: min(4, processors), at least 1.
int default_rebuild_workers();

// The players the queue takes before the others (oldest first among them):
// those whose HUD panels are on show, whose values are computed live until
// their rebuild. The HUD sets them (any thread); an empty list leaves the
// queue in its own order.
void set_rebuild_priority_players(std::vector<std::string> player_names);
std::vector<std::string> rebuild_priority_players();

// What processing one queued player came to.
struct QueueOutcome {
  enum Kind { Nothing, Rebuilt, Failed } kind = Nothing;
  std::string player;
  std::string error;
};

class RebuildWorker : public QThread {
  Q_OBJECT

 public:
  // `workers`: players rebuilt side by side, each on a thread of the worker's
  // own pool with its own connections.
  explicit RebuildWorker(double poll_interval_s = REBUILD_POLL_INTERVAL_S,
                         QString target_table = QStringLiteral("player_stats_cache"),
                         QObject* parent = nullptr, int workers = default_rebuild_workers());
  // Waits for the loop to end (never destroyed while running).
  ~RebuildWorker() override;

  // Sets the flag the loop checks; never blocks.
  void abort() { m_abort.store(true); }
  bool abort_requested() const { return m_abort.load(); }

  // Claims the first claimable player (the priority players first, then
  // the oldest) and rebuilds him (one pooled connection, one transaction
  // holding his queue row). Raises only for errors outside the player's
  // rebuild (claim, bookkeeping). Not to be called while the worker runs.
  QueueOutcome process_one_player();

  int workers() const { return m_workers; }

 signals:
  void player_rebuilt(const QString& player_name);
  void rebuild_failed(const QString& player_name, const QString& error);
  void status(const QString& text);

 protected:
  void run() override;

 private:
  QueueOutcome process_one_player(BulkStatsGenerator& generator);
  // One of the loops run side by side: claims and rebuilds until aborted,
  // sleeping the poll interval whenever nothing is claimable.
  void work_loop();
  // Sleeps in slices, ending early once aborted.
  void sleep_poll_interval();

  double m_poll_interval_s;
  std::string m_target_table;
  int m_workers;
  std::unique_ptr<BulkStatsGenerator> m_generator;  // process_one_player()'s
  std::atomic<bool> m_abort{false};
};

}  // namespace velmarn
