/*
 * Fills the test database for the replayer tests and keeps Qt's events running while they wait.
 * Hands get in by two routes: real history files go through the importer, while synthetic ones are
 * written straight into the tables. The fixture's teardown deals with detached workers before the
 * base class takes down the database.
 */
#include "replay_fixtures.h"

#include <filesystem>
#include <functional>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "support/detached_workers_wait.h"

namespace velmarn::testing {

namespace fs = std::filesystem;

void import_replay_fixtures() {
  const fs::path data = VELMARN_TEST_DATA_DIR;
  // The process id keeps test runs side by side out of each other's folder; ids get reused, so
  // leftovers are removed first.
  const fs::path folder = fs::temp_directory_path() /
                          ("velmarn_replay_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path files[] = {data / "hand_tables/ps_showdown.txt", data / "parsing/ps_sidepots.txt",
                            data / "player_commit_ev/preflop_allin.txt",
                            data / "hand_replay/ps_walk.txt", data / "hand_tables/cp_run_twice.txt"};
  int n = 0;
  // Numbered names, 1.txt onwards, rule out clashes between files from different source folders.
  for (const auto& f : files) fs::copy_file(f, folder / (std::to_string(++n) + ".txt"));
  const ImportSummary summary = import_all_hands_from_directory(folder);
  fs::remove_all(folder);
  // A failed ASSERT leaves only this function; the calling test carries on.
  ASSERT_EQ(summary.imported, 5);
}

void insert_hero_hands(const std::string& hero, int count, long long first_id, double ante_even,
                       double ante_odd) {
  auto conn = get_postgres_connection();
  // Hand g: the hero's result is g antes of the hand, so each row's figure
  // in its own big blinds is g.
  conn->exec(
      "INSERT INTO hands (hand_id, date, stake, game_type, room) "
      "SELECT ($2::bigint + g)::text, timestamp '2024-01-01' + g * interval '1 minute', 0.5, "
      "'6+ Hold''em No Limit', 'pokerstars' FROM generate_series(0, $1 - 1) g",
      count, first_id);
  conn->exec(
      "INSERT INTO players (hand_id, seat, name, stack, position) "
      "SELECT ($2::bigint + g)::text, 1, $3, 50, 'BTN' FROM generate_series(0, $1 - 1) g "
      "UNION ALL SELECT ($2::bigint + g)::text, 2, 'Opponent', 50, 'CO' "
      "FROM generate_series(0, $1 - 1) g",
      count, first_id, hero);
  conn->exec(
      "INSERT INTO actions (hand_id, street, player, action, amount, action_order) "
      "SELECT ($2::bigint + g)::text, 'preflop', $3, 'ante', "
      "CASE WHEN g % 2 = 0 THEN $4::numeric ELSE $5::numeric END, 0 "
      "FROM generate_series(0, $1 - 1) g",
      count, first_id, hero, ante_even, ante_odd);
  // The CASE must match the ante insert's. With antes 0.5 and 2, hand 3 wins 6 and hand 4 wins 2:
  // 3 and 4 antes.
  conn->exec(
      "INSERT INTO pnl (hand_id, player, pnl) "
      "SELECT ($2::bigint + g)::text, $3, g * CASE WHEN g % 2 = 0 THEN $4::numeric "
      "ELSE $5::numeric END FROM generate_series(0, $1 - 1) g",
      count, first_id, hero, ante_even, ante_odd);
  conn->commit();
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout.
bool run_until(const std::function<bool()>& condition, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents alone leaves deleteLater objects alive here, so waiting for a closed window to
    // vanish would time out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(2);
  }
  return true;
}

void ReplayDbTest::TearDown() {
  finish_detached_workers();
  DatabaseTest::TearDown();
}

}  // namespace velmarn::testing
