/*
 * Exercises RebuildWorker, which claims players from pending_rebuild_players, rebuilds their
 * statistics and money rows and takes them off the queue. Some tests call process_one_player on
 * their own thread and get one outcome per call; others start the worker and follow it through its
 * signals and the number of rows left in the queue. A claimed row stays locked during the rebuild,
 * and FOR UPDATE SKIP LOCKED lets other workers pass over it. Started workers are created with new
 * and are expected to disappear after abort(), so the tests hold a QPointer and process events
 * until it turns null.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cache_data/rebuild_worker.h"
#include "cache_data/stats_resolver.h"
#include "database/connection_pool.h"
#include "stats/stats_db_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

class RebuildQueueTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    auto conn = get_postgres_connection();
    testing::fill_random_flags(*conn, {"A", "B"}, 60, 9);
    conn->commit();
  }
  // Commits at once, because the worker reads through its own connection and would not see an open
  // transaction's rows.
  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    auto conn = get_postgres_connection();
    conn->exec(sql, args...);
    conn->commit();
  }
  template <class... A>
  std::int64_t count(const std::string& sql, const A&... args) {
    auto conn = get_postgres_connection();
    return conn->exec(sql, args...).template scalar<std::int64_t>();
  }
  // Queues a player; `age_s` seconds since his last failed attempt (none: never failed).
  void queue(const std::string& player, int attempts, std::optional<int> age_s, int order) {
    // invalidated_at lies 10000 - order seconds back, so a lower order is an older entry: order 1
    // is 9999 s old, order 2 is 9998 s old. The oldest entry that is due goes first.
    exec(
        "INSERT INTO pending_rebuild_players (player_name, invalidated_at, rebuild_attempts,"
        " last_attempt_at) VALUES ($1, NOW() - make_interval(secs => 10000 - $2),"
        " $3, NOW() - make_interval(secs => $4::int))",
        player, static_cast<double>(order), attempts, age_s.value_or(0));
    // Without an age the insert has written the current time, which would read as an attempt made
    // just now. This second statement turns it into "never attempted".
    if (!age_s) {
      exec("UPDATE pending_rebuild_players SET last_attempt_at = NULL WHERE player_name = $1",
           player);
    }
  }
  // Processes this thread's events while waiting, so that work posted to it, such as deferred
  // deletions, gets done. On a timeout it returns without failing; the assertion after it has to
  // catch that.
  static void spin(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
};

TEST_F(RebuildQueueTest, BackoffDoublesFromOneMinuteUpToTen) {
  // The wait is 60 s doubled per failure and capped at 600: three failures give 480, four would
  // give 960 and get 600.
  const std::pair<int, int> cases[] = {{0, 60}, {1, 120}, {2, 240}, {3, 480}, {4, 600}, {9, 600}};
  for (const auto& [attempts, wait] : cases) EXPECT_EQ(rebuild_backoff_seconds(attempts), wait);

  // The rows sit one second on either side of their limits. After three failures the wait is 480
  // s, so 479 s is too early and 481 s is due; with no failures an attempt 59 s ago still blocks
  // for one more second. A row never attempted is due at once.
  queue("fresh", 0, std::nullopt, 1);
  queue("three_failures_479s", 3, 479, 2);
  queue("three_failures_481s", 3, 481, 3);
  queue("no_failure_but_attempted_59s", 0, 59, 4);
  queue("four_failures_599s", 4, 599, 5);
  queue("ten_failures_601s", 10, 601, 6);
  RebuildWorker worker(0.2);
  std::vector<std::string> rebuilt;
  // Each call handles one player, and Nothing means that no row is due, not that the queue is
  // empty. A failed player would not be picked again at once, so the loop still ends.
  for (;;) {
    const QueueOutcome o = worker.process_one_player();
    if (o.kind == QueueOutcome::Nothing) break;
    EXPECT_EQ(o.kind, QueueOutcome::Rebuilt) << o.error;
    rebuilt.push_back(o.player);
  }
  EXPECT_EQ(rebuilt,
            (std::vector<std::string>{"fresh", "three_failures_481s", "ten_failures_601s"}));
  // The three rows left are the ones still waiting.
  EXPECT_EQ(count("SELECT count(*) FROM pending_rebuild_players"), 3);
}

TEST_F(RebuildQueueTest, ARebuiltPlayerLeavesTheQueueAndTheRebuildState) {
  // This invalid row alone puts A in rebuild: he is queued only after the first check.
  exec(
      "INSERT INTO player_stats_cache (player_name, stat_name, position, stat_value, count_value,"
      " sample_size, is_valid) VALUES ('A', 'vpip', 'BTN', 1, 1, 1, FALSE)");
  // Drops what is_player_in_rebuild may have remembered, so that it sees the row just inserted.
  detail::expire_in_rebuild_set();
  ASSERT_TRUE(is_player_in_rebuild("A"));
  queue("A", 0, std::nullopt, 1);
  RebuildWorker worker(0.2);
  const QueueOutcome o = worker.process_one_player();
  EXPECT_EQ(o.kind, QueueOutcome::Rebuilt) << o.error;
  EXPECT_EQ(o.player, "A");
  EXPECT_EQ(count("SELECT count(*) FROM pending_rebuild_players"), 0);
  // IS DISTINCT FROM TRUE also counts rows whose flag is NULL, which a plain NOT would leave out.
  EXPECT_EQ(count("SELECT count(*) FROM player_stats_cache WHERE player_name = 'A'"
                  " AND is_valid IS DISTINCT FROM TRUE"),
            0);
  // Without this, an emptied cache would satisfy the check above.
  EXPECT_GT(count("SELECT count(*) FROM player_stats_cache WHERE player_name = 'A'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM main_stats_cache WHERE player_name = 'A'"), 4);
  // The remembered state is not expired by hand here, so the rebuild itself must have brought it
  // up to date.
  EXPECT_FALSE(is_player_in_rebuild("A"));
}

TEST_F(RebuildQueueTest, AFailedRebuildCountsAnAttemptAndWaits) {
  queue("A", 0, std::nullopt, 1);
  // The table name points nowhere, so the claim succeeds and the rebuild after it fails.
  RebuildWorker worker(0.2, "no_such_table");
  const QueueOutcome o = worker.process_one_player();
  EXPECT_EQ(o.kind, QueueOutcome::Failed);
  EXPECT_FALSE(o.error.empty());
  // The time condition is part of the query: it yields the count of 1 only if the attempt was
  // stamped as well.
  EXPECT_EQ(count("SELECT rebuild_attempts FROM pending_rebuild_players WHERE player_name = 'A'"
                  " AND last_attempt_at > NOW() - INTERVAL '1 minute'"),
            1);
  // One failure means a wait of 120 s, so the same player is not due on the next call.
  EXPECT_EQ(worker.process_one_player().kind, QueueOutcome::Nothing);
}

TEST_F(RebuildQueueTest, ARowHeldByOneWorkerIsSkippedByTheOthers) {
  queue("A", 0, std::nullopt, 1);
  {
    // Another worker in the middle of this player's rebuild.
    auto other = get_postgres_connection();
    // There is no commit, so the row lock lasts until the connection leaves this block. SKIP
    // LOCKED makes the worker report Nothing instead of waiting for the lock.
    other->exec("SELECT player_name FROM pending_rebuild_players FOR UPDATE SKIP LOCKED");
    RebuildWorker worker(0.2);
    EXPECT_EQ(worker.process_one_player().kind, QueueOutcome::Nothing);
  }

  // Two running workers, one queued player: one rebuild.
  QStringList rebuilt;
  std::vector<QPointer<RebuildWorker>> workers;
  for (int i = 0; i < 2; ++i) {
    auto* w = new RebuildWorker(0.2);
    QObject::connect(w, &RebuildWorker::player_rebuilt, [&](const QString& p) { rebuilt << p; });
    workers.emplace_back(w);
    w->start();
  }
  spin([&] { return count("SELECT count(*) FROM pending_rebuild_players") == 0; });
  // The queue can be seen empty before the signal has arrived, hence a second, shorter wait.
  spin([&] { return !rebuilt.isEmpty(); }, 2000);
  for (auto& w : workers) w->abort();
  spin([&] { return workers[0].isNull() && workers[1].isNull(); });
  EXPECT_EQ(rebuilt, QStringList{"A"});
}

// Both caches, every row and figure, as text.
std::vector<std::string> cache_rows() {
  auto conn = get_postgres_connection();
  std::vector<std::string> rows;
  // concat_ws leaves NULLs out, while joining with || would turn a row with any NULL column into
  // NULL. Only the listed columns take part in the comparison.
  for (const char* sql :
       {"SELECT concat_ws('|', player_name, stat_name, position, stack_range, player_count,"
        " stat_value, count_value, sample_size, is_valid) FROM player_stats_cache",
        "SELECT concat_ws('|', player_name, period_key, total_hands, total_profit, total_ev,"
        " bb_100, std_dev_bb_100, run_index, seated_hands, is_valid) FROM main_stats_cache"}) {
    // The view points into the streamed row, so its text is copied into a string of its own.
    conn->stream(sql, [&](const pg::Row& r) { rows.emplace_back(r[0].view()); });
  }
  // The queries give no order, and parallel workers may write the rows in a different one.
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(RebuildQueueTest, WorkersSideBySideLeaveTheCachesAsOneWorkerDoes) {
  const std::vector<std::string> players = {"A", "B", "C", "D", "E", "F", "G", "H"};
  // Replaces the hands from SetUp, so that the eight players share one known set.
  exec("TRUNCATE hands, players, actions, showdown, hand_action_flags");
  {
    auto conn = get_postgres_connection();
    testing::fill_random_flags(*conn, players, 40, 12);
    // Seats get different results, such as -1.5 for seat 1, 0 for seat 3 and 1.5 for seat 5, so
    // the money rows have real figures to compare.
    conn->exec(
        "INSERT INTO pnl (hand_id, player, pnl) SELECT hand_id, name, (seat - 3) * 0.75"
        " FROM players");
    conn->commit();
  }
  auto queue_all = [&] {
    int order = 0;
    for (const auto& p : players) queue(p, 0, std::nullopt, ++order);
  };
  queue_all();
  // The reference run: a single worker, driven from the test's own thread until no player is left.
  RebuildWorker one(0.2, QStringLiteral("player_stats_cache"), nullptr, 1);
  while (one.process_one_player().kind == QueueOutcome::Rebuilt) {
  }
  const std::vector<std::string> by_one = cache_rows();
  ASSERT_FALSE(by_one.empty());

  // Both caches are emptied, so that rows of the first run cannot make the second one look right.
  exec("TRUNCATE player_stats_cache");
  exec("TRUNCATE main_stats_cache");
  queue_all();
  std::mutex mutex;
  QStringList rebuilt;
  std::set<std::thread::id> threads;
  auto* w = new RebuildWorker(0.2, QStringLiteral("player_stats_cache"), nullptr, 3);
  QPointer<RebuildWorker> guard(w);
  // The direct connection runs the lambda on the thread that emits the signal. That is what makes
  // the recorded thread ids meaningful, and why the list needs the mutex; a queued call would
  // always run on the test's thread.
  QObject::connect(
      w, &RebuildWorker::player_rebuilt, w,
      [&](const QString& p) {
        std::lock_guard lock(mutex);
        rebuilt << p;
        threads.insert(std::this_thread::get_id());
      },
      Qt::DirectConnection);
  {
    // Money results wait on this lock, each worker holding its claimed player
    // meanwhile: three rows are held at once.
    testing::TableLock money("main_stats_cache");
    w->start();
    spin([&] {
      // SKIP LOCKED leaves out the claimed rows, so 8 queued minus 3 held gives 5.
      return count(
                 "SELECT count(*) FROM (SELECT 1 FROM pending_rebuild_players"
                 " FOR UPDATE SKIP LOCKED) t") == 5;
    });
    // Asked again because spin() also returns on a timeout.
    EXPECT_EQ(count("SELECT count(*) FROM (SELECT 1 FROM pending_rebuild_players"
                    " FOR UPDATE SKIP LOCKED) t"),
              5);
  }
  spin([&] { return count("SELECT count(*) FROM pending_rebuild_players") == 0; });
  // The last signal may follow the emptying of the queue, so the list is waited for separately.
  spin([&] {
    std::lock_guard lock(mutex);
    return rebuilt.size() == 8;
  });
  w->abort();
  spin([&] { return guard.isNull(); });
  EXPECT_EQ(rebuilt.size(), 8);
  // Three ids prove that three threads each finished at least one player.
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(cache_rows(), by_one);
}

TEST_F(RebuildQueueTest, PlayersOnShowAreTakenFirst) {
  queue("A", 0, std::nullopt, 1);
  queue("B", 0, std::nullopt, 2);
  // B is queued after A but moves ahead of him. Z is not in the queue and must not get in the way.
  set_rebuild_priority_players({"B", "Z"});
  RebuildWorker worker(0.2);
  EXPECT_EQ(worker.process_one_player().player, "B");
  // The list belongs to no single worker, so it is cleared both to restore the usual order and to
  // keep it out of other tests.
  set_rebuild_priority_players({});
  EXPECT_EQ(worker.process_one_player().player, "A");
}

TEST_F(RebuildQueueTest, AnAbortEndsTheSleepWithinASlice) {
  QStringList statuses;
  // With a 10 s pause, an abort noticed only at the end of the sleep would break the one-second
  // limit below.
  auto* w = new RebuildWorker(10.0);
  QPointer<RebuildWorker> guard(w);
  QObject::connect(w, &RebuildWorker::status, [&](const QString& s) { statuses << s; });
  w->start();
  spin([&] { return !statuses.isEmpty(); });
  QThread::msleep(300);  // now sleeping on an empty queue
  QElapsedTimer t;
  t.start();
  w->abort();
  // wait() processes no events on this thread; the spin below does that and lets the worker object
  // go away.
  ASSERT_TRUE(w->wait(3000));
  EXPECT_LT(t.elapsed(), 1000);  // one 200 ms slice, with room for a loaded machine
  spin([&] { return guard.isNull(); });
  EXPECT_EQ(statuses, (QStringList{"RebuildWorker avviato", "RebuildWorker terminato"}));
}

}  // namespace
}  // namespace velmarn
