/*
 * Takes players one at a time from the pending_rebuild_players table, regenerates their statistics
 * rows and money results, and removes them from the table on success. run() starts several copies
 * of work_loop(), each with its own BulkStatsGenerator, and every pass goes through
 * process_one_player(), which keeps the claimed row locked in a transaction until the outcome is
 * recorded. The loops share the abort flag and the priority list, which has its own mutex. After a
 * success the commit comes first, then the resolver's in-rebuild set is expired and the change
 * announced, so listeners read committed data.
 */
#include "cache_data/rebuild_worker.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <QThreadPool>

#include "cache_data/main_stats_cache.h"
#include "cache_data/stats_resolver.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/data_change_notifier.h"
#include "stats_builder/_cache_replacement.h"
#include "stats_builder/bulk_stats_generator.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("cache_data.rebuild_worker");
  return logger;
}

// $1 is the cap, $2 the base and $3 the priority names. A row never attempted is claimable at
// once; one with 2 failures waits min(600, 60 * 4) = 240 s. The wait repeats the formula of
// rebuild_backoff_seconds(), so the two must change together. True sorts above false, hence DESC
// to put priority players first.
constexpr const char* CLAIM_SQL =
    "SELECT player_name FROM pending_rebuild_players"
    " WHERE last_attempt_at IS NULL OR last_attempt_at <= NOW() - make_interval(secs =>"
    " LEAST($1::float8, $2::float8 * power(2, rebuild_attempts)))"
    " ORDER BY player_name = ANY($3::text[]) DESC, invalidated_at, player_name"
    " LIMIT 1 FOR UPDATE SKIP LOCKED";

struct PriorityPlayers {
  std::mutex mutex;
  std::vector<std::string> names;
};

PriorityPlayers& priority() {
  static auto* p = new PriorityPlayers;  // never destroyed: a worker may claim during exit
  return *p;
}

}  // namespace

int default_rebuild_workers() {
  return std::clamp(QThread::idealThreadCount(), 1, 4);
}

// Replaces the whole list and takes effect at the next claim; a rebuild under way is not
// interrupted.
void set_rebuild_priority_players(std::vector<std::string> player_names) {
  auto& p = priority();
  std::lock_guard lock(p.mutex);
  p.names = std::move(player_names);
}

std::vector<std::string> rebuild_priority_players() {
  auto& p = priority();
  std::lock_guard lock(p.mutex);
  return p.names;
}

// Three failures give 60 << 3 = 480 s; a fourth would give 960, above the cap. The early return
// also keeps the shift small for large counts, and a negative count is treated as 0.
int rebuild_backoff_seconds(int attempts) {
  if (attempts >= 4) return REBUILD_BACKOFF_CAP_S;
  return std::min(REBUILD_BACKOFF_CAP_S, REBUILD_BACKOFF_BASE_S << std::max(0, attempts));
}

RebuildWorker::RebuildWorker(double poll_interval_s, QString target_table, QObject* parent,
                             int workers)
    : QThread(parent),
      m_poll_interval_s(poll_interval_s),
      m_target_table(target_table.toStdString()),
      m_workers(std::max(1, workers)) {
  // The worker deletes itself once its thread has finished, so it must be created with new and not
  // be used after that.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

// The flag must be set before waiting, or the loops would not end. A loop in the middle of a
// player finishes him first, so this can last as long as a rebuild.
RebuildWorker::~RebuildWorker() {
  abort();
  wait();
}

QueueOutcome RebuildWorker::process_one_player() {
  if (!m_generator) m_generator = std::make_unique<BulkStatsGenerator>();
  return process_one_player(*m_generator);
}

QueueOutcome RebuildWorker::process_one_player(BulkStatsGenerator& generator) {
  QueueOutcome out;
  auto conn = get_postgres_connection();
  const auto claimed =
      conn->exec(CLAIM_SQL, static_cast<double>(REBUILD_BACKOFF_CAP_S),
                 static_cast<double>(REBUILD_BACKOFF_BASE_S), rebuild_priority_players());
  if (claimed.empty()) {
    conn->rollback();
    return out;
  }
  out.player = claimed[0][0].as<std::string>();
  VLOG_INFO(log(), "RebuildWorker: claim player={}", out.player);
  // The claimed row stays locked on this transaction for the whole rebuild.
  std::int64_t dimensions = 0;
  try {
    const auto r = generator.generate_for_players({out.player}, m_target_table);
    // A result without a count is taken as 0 and follows the path of a player with no statistics.
    dimensions = r.dimensions_generated.value_or(0);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "RebuildWorker: player={} rebuild FAILED: {}", out.player, e.what());
    // NOW() is the start of the transaction, so the wait runs from the claim: after a first
    // failure it is 120 s, of which a rebuild that took 50 s leaves 70.
    conn->exec(
        "UPDATE pending_rebuild_players SET rebuild_attempts = rebuild_attempts + 1,"
        " last_attempt_at = NOW() WHERE player_name = $1",
        out.player);
    conn->commit();
    out.kind = QueueOutcome::Failed;
    out.error = e.what();
    return out;
  }
  if (dimensions == 0) {
    // The player has no statistics (only Short Deck hands, say): the rows he
    // still has (the post-import update's empty rows, invalidated cells) are
    // what a full rebuild would not write, and must not keep him in rebuild.
    lock_cache_for_player_write(*conn);
    conn->exec("DELETE FROM " + conn->escape_identifier(m_target_table) + " WHERE player_name = $1",
               out.player);
  }
  try {
    const auto money = rebuild_main_stats_cache_for_players({out.player});
    VLOG_INFO(log(), "RebuildWorker: player={} main_stats_cache OK ({} rows)", out.player,
              money.rows);
  } catch (const std::exception& e) {
    // A money failure is only logged: the player still leaves the queue and counts as rebuilt.
    VLOG_WARNING(log(), "RebuildWorker: player={} main_stats_cache FAILED: {}", out.player,
                 e.what());
  }
  VLOG_INFO(log(), "RebuildWorker: player={} rebuild OK ({} dimensions)", out.player, dimensions);
  conn->exec("DELETE FROM pending_rebuild_players WHERE player_name = $1", out.player);
  conn->commit();
  detail::expire_in_rebuild_set();
  notify_data_changed(DataChange::Rebuild);
  out.kind = QueueOutcome::Rebuilt;
  return out;
}

void RebuildWorker::sleep_poll_interval() {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(m_poll_interval_s));
  while (!abort_requested() && std::chrono::steady_clock::now() < until) {
    const auto left = until - std::chrono::steady_clock::now();
    // Slices of at most 200 ms bound how late an abort is noticed during the 10 s default
    // interval.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        left, std::chrono::milliseconds(REBUILD_SLEEP_SLICE_MS)));
  }
}

// Only an empty queue or an error outside the rebuild leads to a sleep; after Rebuilt or Failed
// the next claim follows at once, the back-off keeping a failed player from being retaken
// immediately. The generator is created inside the try so that a failed construction is retried
// too.
void RebuildWorker::work_loop() {
  std::unique_ptr<BulkStatsGenerator> generator;
  while (!abort_requested()) {
    try {
      if (!generator) generator = std::make_unique<BulkStatsGenerator>();
      const QueueOutcome o = process_one_player(*generator);
      switch (o.kind) {
        case QueueOutcome::Nothing:
          sleep_poll_interval();
          break;
        case QueueOutcome::Rebuilt:
          emit player_rebuilt(QString::fromStdString(o.player));
          break;
        case QueueOutcome::Failed:
          emit rebuild_failed(QString::fromStdString(o.player),
                              o.error.empty() ? QStringLiteral("errore sconosciuto")
                                              : QString::fromStdString(o.error));
          break;
      }
    } catch (const std::exception& e) {
      VLOG_WARNING(log(), "RebuildWorker ciclo errore (non fatale): {}", e.what());
      sleep_poll_interval();
    }
  }
}

void RebuildWorker::run() {
  VLOG_INFO(log(), "RebuildWorker avviato (poll={:.1f}s)", m_poll_interval_s);
  VLOG_DEBUG(log(), "RebuildWorker: {} giocatori alla volta", m_workers);
  emit status(QStringLiteral("RebuildWorker avviato"));
  // Each loop claims its own player: the queue's row locks give every player
  // to one loop, so a long rebuild (the hero's) holds up only its own loop.
  QThreadPool pool;
  // This thread runs one loop itself, so 4 workers need 3 pool threads, and 1 worker needs none.
  pool.setMaxThreadCount(m_workers - 1);
  for (int i = 1; i < m_workers; ++i) pool.start([this] { work_loop(); });
  work_loop();
  // The pool's loops use this object, so they must end before run() returns and the finished
  // signal leads to its deletion.
  pool.waitForDone();
  VLOG_INFO(log(), "RebuildWorker terminato");
  emit status(QStringLiteral("RebuildWorker terminato"));
}

}  // namespace velmarn
