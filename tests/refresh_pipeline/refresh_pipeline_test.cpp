#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "HUD/_hud_hand_feed.h"
#include "HUD/panel_values.h"
#include "cache_data/autonote_builder.h"
#include "cache_data/full_rebuild_worker.h"
#include "cache_data/post_import_stats_refresh.h"
#include "cache_data/rebuild_worker.h"
#include "cache_data/stats_resolver.h"
#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "import/import_test_support.h"
#include "stats/stats_db_support.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

// Generated sessions of a small player pool (so a few dozen players recur).
void write_hands(const fs::path& folder, long hands, std::uint64_t seed) {
  hhgen::Options options;
  options.seed = seed;
  options.pool_size = 12;
  options.pokerstars_share = 0.6;
  options.sisal_share = 0.2;
  options.coinpoker_share = 0.2;
  options.min_session_hands = 20;
  options.max_session_hands = 80;
  testing::write_generated_folder(folder, hands, options);
}

// Every row of the statistics cache: key -> (value, count, sample, valid).
using Key = std::tuple<std::string, std::string, std::string, std::string, int>;
using Cell = std::tuple<double, std::int64_t, std::int64_t, bool>;
using Snapshot = std::map<Key, Cell>;

Snapshot snapshot() {
  auto conn = get_postgres_connection();
  Snapshot out;
  conn->stream(
      "SELECT player_name, stat_name, COALESCE(position, '~'), COALESCE(stack_range, '~'),"
      " COALESCE(player_count, -1), stat_value, count_value, sample_size,"
      " COALESCE(is_valid, FALSE) FROM player_stats_cache",
      [&](const pg::Row& r) {
        out[{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2),
             r.get<std::string>(3), r.get<int>(4)}] = {r.get<double>(5), r.get<std::int64_t>(6),
                                                       r.get<std::int64_t>(7), r.get<bool>(8)};
      });
  return out;
}

testing::MoneyRows money_snapshot() {
  auto conn = get_postgres_connection();
  return testing::money_result_rows(*conn);
}

std::string name_of(const Key& k) {
  return std::get<0>(k) + "." + std::get<1>(k) + "[" + std::get<2>(k) + "," + std::get<3>(k) + "," +
         std::to_string(std::get<4>(k)) + "]";
}

class RefreshPipelineTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_post_import_stats_refresh();
  }
  void TearDown() override {
    register_post_import_refresh({});
    DatabaseTest::TearDown();
  }
  std::int64_t count(const std::string& sql) {
    auto conn = get_postgres_connection();
    return conn->exec(sql).scalar<std::int64_t>();
  }
  void exec(const std::string& sql) {
    auto conn = get_postgres_connection();
    conn->exec_script(sql);
    conn->commit();
  }
  std::vector<std::string> names(const std::string& sql) {
    auto conn = get_postgres_connection();
    std::vector<std::string> out;
    for (const auto& row : conn->exec(sql)) out.push_back(row.get<std::string>(0));
    return out;
  }
  // Rebuilds queued players until the queue is empty.
  int drain_queue() {
    RebuildWorker worker(0.2);
    int rebuilt = 0;
    for (;;) {
      const QueueOutcome o = worker.process_one_player();
      if (o.kind == QueueOutcome::Nothing) return rebuilt;
      EXPECT_EQ(o.kind, QueueOutcome::Rebuilt) << o.player << ": " << o.error;
      ++rebuilt;
    }
  }
  testing::ScopedProgramRoot m_root;
};

TEST_F(RefreshPipelineTest, ImportRefreshAndDrainedQueueEqualAFullRebuild) {
  testing::TempDir first("refresh_first"), second("refresh_second");
  write_hands(first.path(), 160, 41);
  write_hands(second.path(), 80, 42);
  ASSERT_GT(import_all_hands_from_directory(first.path()).imported, 120);
  drain_queue();
  run_full_rebuild(50);  // the cache before the second import: a full rebuild
  const std::vector<std::string> everyone = names("SELECT DISTINCT name FROM players");
  refresh_autonote_for_players_of(everyone);

  const auto summary = import_all_hands_from_directory(second.path());
  ASSERT_GT(summary.imported, 60);
  const std::int64_t queued = count("SELECT count(*) FROM pending_rebuild_players");
  EXPECT_GT(queued, 3);
  const Snapshot refreshed = snapshot();
  const testing::MoneyRows money_refreshed = money_snapshot();
  // The notes the import wrote from the kept counts are those of a count
  // over every hand.
  const char* notes_sql =
      "SELECT concat_ws('|', player_name, rule_id, position, stack_range, player_count,"
      " note_text, sample_size) FROM player_notes_cache ORDER BY 1";
  const std::vector<std::string> notes_refreshed = names(notes_sql);
  refresh_autonote_for_players_of(names("SELECT DISTINCT name FROM players"));
  EXPECT_EQ(notes_refreshed, names(notes_sql));
  EXPECT_GT(notes_refreshed.size(), 10u);

  EXPECT_EQ(drain_queue(), queued);
  const Snapshot drained = snapshot();
  detail::expire_in_rebuild_set();
  for (const auto& [key, cell] : drained) {
    EXPECT_TRUE(std::get<3>(cell)) << name_of(key);
  }

  run_full_rebuild(50);
  const Snapshot rebuilt = snapshot();
  EXPECT_EQ(drained.size(), rebuilt.size());
  for (const auto& [key, cell] : rebuilt) {
    const auto it = drained.find(key);
    ASSERT_NE(it, drained.end()) << "missing after the queue: " << name_of(key);
    EXPECT_EQ(it->second, cell) << name_of(key);
  }
  for (const auto& [key, cell] : drained) {
    EXPECT_TRUE(rebuilt.count(key)) << "not in a full rebuild: " << name_of(key);
  }

  // Right after the refresh, before any rebuild: every valid all-hands row
  // already had the counts of a full rebuild (0 of 0 where it writes none).
  int aggregates = 0;
  for (const auto& [key, cell] : refreshed) {
    if (std::get<2>(key) != "~" || std::get<3>(key) != "~" || std::get<4>(key) != -1) continue;
    if (!std::get<3>(cell)) continue;
    ++aggregates;
    const auto it = rebuilt.find(key);
    const std::int64_t count = it == rebuilt.end() ? 0 : std::get<1>(it->second);
    const std::int64_t sample = it == rebuilt.end() ? 0 : std::get<2>(it->second);
    EXPECT_EQ(std::get<1>(cell), count) << name_of(key);
    EXPECT_EQ(std::get<2>(cell), sample) << name_of(key);
    if (it != rebuilt.end()) {
      // The update keeps the value unrounded; the rebuild rounds to 2 decimals.
      EXPECT_NEAR(std::get<0>(cell), std::get<0>(it->second), 0.00501) << name_of(key);
    }
  }
  EXPECT_GT(aggregates, 1000);
  // A per-dimension row left valid is one no new hand touches: it already
  // holds the figures of a full rebuild.
  int untouched = 0, invalid = 0;
  for (const auto& [key, cell] : refreshed) {
    if (std::get<2>(key) == "~" && std::get<3>(key) == "~" && std::get<4>(key) == -1) continue;
    if (!std::get<3>(cell)) {
      ++invalid;
      continue;
    }
    ++untouched;
    const auto it = rebuilt.find(key);
    ASSERT_NE(it, rebuilt.end()) << name_of(key);
    EXPECT_EQ(std::get<1>(cell), std::get<1>(it->second)) << name_of(key);
    EXPECT_EQ(std::get<2>(cell), std::get<2>(it->second)) << name_of(key);
  }
  EXPECT_GT(invalid, 0);
  EXPECT_GT(untouched, 0);
  // The money results the import advanced by its hands are those of a full
  // recount (sums taken in another order: equal to rounding). The import
  // also writes rows for anonymous names, which the full rebuild leaves out.
  const testing::MoneyRows money_rebuilt = money_snapshot();
  int advanced = 0;
  for (const auto& [key, row] : money_rebuilt) {
    const auto it = money_refreshed.find(key);
    ASSERT_NE(it, money_refreshed.end()) << key.first << " " << key.second;
    for (std::size_t c = 0; c < row.size(); ++c) {
      EXPECT_NEAR(it->second[c], row[c], 1e-9 * std::max(1.0, std::abs(row[c])))
          << key.first << " " << key.second << " column " << c;
    }
    advanced += key.second == "Overall" && row[0] > 0;
  }
  EXPECT_GT(advanced, 3);
  // Players of the import have left the rebuild state.
  EXPECT_EQ(count("SELECT count(*) FROM player_stats_cache WHERE is_valid IS DISTINCT FROM TRUE"),
            0);
  EXPECT_FALSE(is_player_in_rebuild("Hero"));
}

TEST_F(RefreshPipelineTest, AFullRebuildClearsTheQueueItFoundAndKeepsWhatIsQueuedMeanwhile) {
  testing::TempDir folder("refresh_queue");
  write_hands(folder.path(), 60, 46);
  ASSERT_EQ(import_all_hands_from_directory(folder.path()).imported, 60);
  std::vector<std::string> found;
  {
    auto conn = get_postgres_connection();
    for (const auto& row :
         conn->exec("SELECT player_name FROM pending_rebuild_players ORDER BY player_name")) {
      found.push_back(row.get<std::string>(0));
    }
  }
  ASSERT_GT(found.size(), 3u);
  // While the statistics are regenerated, one player found in the queue is
  // queued again and one is queued for the first time.
  FullRebuildCallbacks cb;
  cb.log = [&](const std::string& line) {
    if (line == "Rigenerazione cache player_stats_cache...") {
      queue_players_for_rebuild({found[1], "Newcomer"});
    }
  };
  run_full_rebuild(50, std::nullopt, cb);
  std::vector<std::string> left;
  {
    auto conn = get_postgres_connection();
    for (const auto& row :
         conn->exec("SELECT player_name FROM pending_rebuild_players ORDER BY player_name")) {
      left.push_back(row.get<std::string>(0));
    }
  }
  std::vector<std::string> expected = {found[1], "Newcomer"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // The notes' counts of every player are kept for the next import.
  EXPECT_EQ(count("SELECT count(*) FROM player_note_counts_state"),
            count("SELECT count(DISTINCT player_name) FROM hand_action_flags"));
}

TEST_F(RefreshPipelineTest, FullRebuildStepsProgressAndAbort) {
  // No hands: refused before anything changes.
  exec("INSERT INTO player_stats_cache (player_name, stat_name) VALUES ('x', 'vpip')");
  try {
    run_full_rebuild();
    ADD_FAILURE() << "rebuilt without hands";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Nessuna mano nel database. Importa prima le hand history.");
  }
  EXPECT_EQ(count("SELECT count(*) FROM player_stats_cache"), 1);

  testing::TempDir folder("refresh_95");
  write_hands(folder.path(), 95, 43);
  ASSERT_EQ(import_all_hands_from_directory(folder.path()).imported, 95);

  // A whole run: steps 1..5, flag progress by tens of per cent.
  std::vector<std::string> lines;
  std::vector<int> steps;
  FullRebuildCallbacks cb;
  cb.log = [&](const std::string& l) { lines.push_back(l); };
  cb.progress = [&](int s, int total) {
    EXPECT_EQ(total, 5);
    steps.push_back(s);
  };
  std::int64_t last_populated = -1;
  cb.populate_progress = [&](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, 95);
    last_populated = done;
  };
  const FullRebuildResult r = run_full_rebuild(5, 1, cb);
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(last_populated, 95);
  std::vector<std::string> flag_lines;
  for (const auto& l : lines) {
    if (l.rfind("  Processate ", 0) == 0) flag_lines.push_back(l);
  }
  // 0 %, then each further 10 points (batches of 5 hands: 10, 21, 31, ... 94), then 100 %.
  ASSERT_EQ(flag_lines.size(), 11u);
  EXPECT_EQ(flag_lines.front(), "  Processate 0/95 mani (0%)");
  EXPECT_EQ(flag_lines[2], "  Processate 20/95 mani (21%)");
  EXPECT_EQ(flag_lines.back(), "  Processate 95/95 mani (100%)");
  EXPECT_EQ(lines.front(), "Verifica connessione al database...");
  EXPECT_EQ(lines[1], "  Mani nel database: 95");
  EXPECT_EQ(r.steps.populate_flags.hands_processed, 95);
  EXPECT_EQ(r.steps.populate_flags.batches, 19);
  EXPECT_EQ(r.steps.populate_flags.workers, 1);
  EXPECT_EQ(r.steps.invalidate_cache.action, "TRUNCATE");
  EXPECT_GT(r.steps.rebuild_player_stats.dimensions_generated, 0);
  EXPECT_EQ(r.steps.rebuild_main_stats.rows, 4 * r.steps.rebuild_main_stats.players);
  EXPECT_EQ(r.to_json()["steps"].size(), 5u);
  const std::int64_t full_rows = count("SELECT count(*) FROM player_stats_cache");
  EXPECT_EQ(full_rows, r.steps.rebuild_player_stats.dimensions_generated);

  // An abort asked during step 3 takes effect before step 4; one asked after
  // step 4 before step 5: either way both caches are left empty, so the
  // start-up rebuild runs again.
  for (const char* during : {"  Hand da processare: ", "  Cache rigenerata: "}) {
    bool abort = false;
    FullRebuildCallbacks stop;
    stop.log = [&](const std::string& l) { abort = abort || l.rfind(during, 0) == 0; };
    stop.abort_check = [&] { return abort; };
    try {
      run_full_rebuild(50, std::nullopt, stop);
      ADD_FAILURE() << "not aborted " << during;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Operazione annullata dall'utente.");
    }
    EXPECT_EQ(count("SELECT count(*) FROM player_stats_cache"), 0) << during;
    EXPECT_EQ(count("SELECT count(*) FROM main_stats_cache"), 0) << during;
    EXPECT_EQ(count("SELECT count(*) FROM hand_action_flags"),
              count("SELECT count(*) FROM players p JOIN hands h ON h.hand_id = p.hand_id"
                    " WHERE NOT h.is_short_deck"))
        << during;
  }
}

TEST_F(RefreshPipelineTest, WorkerReportsAnAbortDuringTheLastStepAsAFailure) {
  testing::TempDir folder("refresh_worker");
  write_hands(folder.path(), 40, 44);
  ASSERT_EQ(import_all_hands_from_directory(folder.path()).imported, 40);

  QStringList outcome;
  auto* worker = new FullRebuildWorker(20, std::nullopt, "test");
  QPointer<FullRebuildWorker> guard(worker);
  QObject::connect(worker, &FullRebuildWorker::step, [&](int s, int) {
    if (s == 5) worker->abort();
  });
  QObject::connect(worker, &FullRebuildWorker::finished_ok,
                   [&](const FullRebuildResult&) { outcome << "ok"; });
  QObject::connect(worker, &FullRebuildWorker::failed, [&](const QString& m) { outcome << m; });
  // The step signal is queued to this thread: run the loop while it works.
  worker->start();
  QElapsedTimer t;
  t.start();
  while (guard && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(outcome, QStringList{"Operazione annullata dall'utente."});
}

TEST_F(RefreshPipelineTest, FullRebuildWaitsForAnImportWritePhase) {
  testing::TempDir folder("refresh_lock");
  write_hands(folder.path(), 30, 45);
  ASSERT_EQ(import_all_hands_from_directory(folder.path()).imported, 30);

  auto writer = create_postgres_connection();
  writer.exec("SELECT pg_advisory_xact_lock($1)", IMPORT_WRITE_LOCK_KEY);  // a write phase
  std::atomic<bool> started{false}, done{false};
  std::thread rebuild([&] {
    FullRebuildCallbacks cb;
    cb.progress = [&](int, int) { started = true; };
    run_full_rebuild(50, std::nullopt, cb);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(started.load());
  writer.commit();
  rebuild.join();
  EXPECT_TRUE(done.load());
}

// One full rebuild at a time: a second waits for the first (saying so), and
// may be aborted while it waits. The empty database ends both at once.
TEST_F(RefreshPipelineTest, OneFullRebuildAtATimeInTheProcess) {
  std::atomic<bool> release{false}, first_in{false};
  std::thread first([&] {
    FullRebuildCallbacks cb;
    cb.log = [&](const std::string&) {
      first_in = true;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    EXPECT_THROW(run_full_rebuild(50, std::nullopt, cb), std::runtime_error);
  });
  while (!first_in.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  for (const bool abort : {true, false}) {
    std::vector<std::string> lines;
    std::atomic<bool> waiting{false};
    FullRebuildCallbacks cb;
    cb.log = [&](const std::string& line) {
      lines.push_back(line);
      if (line.find("altro rebuild") != std::string::npos) waiting = true;
    };
    cb.abort_check = [&] { return abort && waiting.load(); };
    std::string error;
    std::thread second([&] {
      try {
        run_full_rebuild(50, std::nullopt, cb);
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
    });
    if (!abort) {
      while (!waiting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      release = true;
    }
    second.join();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "  In attesa della fine di un altro rebuild in corso...");
    EXPECT_EQ(error, abort ? ABORTED_MESSAGE : NO_HANDS_MESSAGE);
  }
  first.join();
}


namespace hud {

// The statistic values of a panel (its bookkeeping keys left out).
std::map<std::string, double> stat_values(const PanelStats& stats) {
  std::map<std::string, double> out;
  for (const auto& [key, value] : stats) {
    if (key == PANEL_TOTAL_HANDS || key == PANEL_PLAYER_COUNT_FILTER ||
        key == PANEL_NOT_CURRENT_KEY || !value)
      continue;
    out[key] = *value;
  }
  return out;
}

std::optional<double> value_of(const PanelStats& stats, std::string_view key) {
  const auto* v = stats.get(std::string(key));
  return v ? *v : std::nullopt;
}

// Panel updates of a feed, delivered to this thread.
struct Updates {
  std::vector<PanelStats> stats;
  explicit Updates(HUDHandFeed& feed) {
    QObject::connect(&feed, &HUDHandFeed::update_ui_signal,
                     [this](int, const QString&, const QString&, const PanelStats& s) {
                       stats.push_back(s);
                     });
  }
  bool wait_for(std::size_t n) {
    QElapsedTimer t;
    t.start();
    while (stats.size() < n && t.elapsed() < 30000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return stats.size() >= n;
  }
};

void expect_same_values(const std::map<std::string, double>& got,
                        const std::map<std::string, double>& want, const char* what) {
  for (const auto& [key, value] : got) EXPECT_TRUE(want.contains(key)) << what << ": " << key;
  for (const auto& [key, value] : want) {
    const auto it = got.find(key);
    ASSERT_NE(it, got.end()) << what << ": " << key;
    // Live figures are rounded to 2 decimals, cached ones may not be.
    EXPECT_NEAR(it->second, value, 0.00501) << what << ": " << key;
  }
}

}  // namespace hud

// A player whose cells an import marked invalid: his panel gets his last
// valid values at once, marked as not current, then the exact ones; after
// his rows are rebuilt the cache gives those same values, current.
TEST_F(RefreshPipelineTest, HudShowsLastValidValuesOfAPlayerInRebuildThenTheExactOnes) {
  testing::TempDir first("hud_first"), second("hud_second");
  write_hands(first.path(), 160, 51);
  write_hands(second.path(), 80, 52);
  ASSERT_GT(import_all_hands_from_directory(first.path()).imported, 120);
  drain_queue();

  // The player with most hands in the second folder, at a table size he
  // plays there.
  auto conn = get_postgres_connection();
  const auto before_ids = conn->exec("SELECT hand_id FROM hands");
  std::set<std::string> stored;
  for (const auto& row : before_ids) stored.insert(row.get<std::string>(0));
  conn->rollback();
  const auto summary = import_all_hands_from_directory(second.path());
  ASSERT_GT(summary.imported, 60);
  std::vector<std::string> new_ids;
  for (const auto& row : conn->exec("SELECT hand_id FROM hands")) {
    if (!stored.contains(row.get<std::string>(0))) new_ids.push_back(row.get<std::string>(0));
  }
  const auto pick = conn->exec(
      "SELECT f.player_name, f.player_count FROM hand_action_flags f"
      " WHERE f.hand_id = ANY($1::text[]) AND f.player_name <> 'Hero'"
      "   AND EXISTS (SELECT 1 FROM player_stats_cache c WHERE c.player_name = f.player_name"
      "               AND c.player_count = f.player_count AND c.position IS NULL"
      "               AND c.stack_range IS NULL AND c.is_valid = FALSE)"
      " GROUP BY 1, 2 ORDER BY count(*) DESC, 1, 2 LIMIT 1",
      new_ids);
  ASSERT_EQ(pick.rows(), 1);
  const std::string player = pick[0].get<std::string>(0);
  const int table_size = pick[0].get<int>(1);
  // What his invalid and valid rows of that table size held before (the
  // general statistics, kept over all hands only, from those rows).
  std::map<std::string, double> last_valid;
  for (const auto& row : conn->exec(
           "SELECT stat_name, stat_value FROM player_stats_cache WHERE player_name = $1"
           " AND position IS NULL AND stack_range IS NULL AND sample_size > 0"
           " AND player_count IS NOT DISTINCT FROM"
           "   CASE WHEN stat_name LIKE '%\_general' THEN NULL ELSE $2 END",
           player, table_size)) {
    last_valid[row.get<std::string>(0)] = row.get<double>(1);
  }
  conn->rollback();
  ASSERT_FALSE(last_valid.empty());
  detail::expire_in_rebuild_set();
  ASSERT_TRUE(is_player_in_rebuild(player));

  HUDHandFeed feed;
  feed.set_player_count_filter(player, table_size);
  hud::Updates updates(feed);
  feed._fetch_and_emit_stats(2, player, "T");
  ASSERT_TRUE(updates.wait_for(2));
  const PanelStats& at_once = updates.stats[0];
  const PanelStats& exact = updates.stats[1];
  EXPECT_EQ(hud::value_of(at_once, PANEL_NOT_CURRENT_KEY), 1.0);
  EXPECT_FALSE(exact.contains(std::string(PANEL_NOT_CURRENT_KEY)));
  std::map<std::string, double> last_panel;
  for (const auto& [id, value] : last_valid) last_panel[id] = value;
  for (const auto& [id, key] : {std::pair{"af_general", "AF"}, std::pair{"wtsd_general", "wtsd"},
                                std::pair{"wsd_general", "wsd"},
                                std::pair{"fold_to_three_bet", "fold_to_3bet"}}) {
    if (last_panel.contains(id)) last_panel[key] = last_panel[id];
  }
  hud::expect_same_values(hud::stat_values(at_once), last_panel, "at once");
  // The hand count is read once and is already the current one.
  EXPECT_EQ(hud::value_of(at_once, PANEL_TOTAL_HANDS), hud::value_of(exact, PANEL_TOTAL_HANDS));
  EXPECT_EQ(hud::value_of(exact, PANEL_TOTAL_HANDS),
            static_cast<double>(*_get_total_hands(player, table_size)));
  const auto exact_values = hud::stat_values(exact);
  EXPECT_NE(exact_values, hud::stat_values(at_once));  // the new hands count

  drain_queue();
  detail::expire_in_rebuild_set();
  const PanelStats refreshed = feed.panel_stats_at_once(player, "T");
  EXPECT_FALSE(refreshed.contains(std::string(PANEL_NOT_CURRENT_KEY)));
  hud::expect_same_values(hud::stat_values(refreshed), exact_values, "refreshed");

  // A live hand waits for exact values that come in time; without the wait
  // its panel gets the marked ones first and the exact ones last.
  const std::string table_seats = [&] {
    std::string t = "PokerStars Hand #1: 6+ Hold'em No Limit (Button Blind \xE2\x82\xAC" "1)\n"
                    "Table 'Live' 6-max Seat #1 is the button\n";
    t += "Seat 1: Hero (\xE2\x82\xAC" "100 in chips)\n";
    t += "Seat 2: " + player + " (\xE2\x82\xAC" "100 in chips)\n";
    return t + "*** HOLE CARDS ***\nDealt to Hero [Ah Kd]\n";
  }();
  const auto import_more = [&](std::uint64_t seed) {
    testing::TempDir more("hud_more");
    write_hands(more.path(), 40, seed);
    import_all_hands_from_directory(more.path());
    detail::expire_in_rebuild_set();
    return is_player_in_rebuild(player);
  };
  for (const int wait_ms : {30000, 0}) {
    ASSERT_TRUE(import_more(53 + static_cast<std::uint64_t>(wait_ms)));
    detail::set_hud_exact_wait_ms(wait_ms);
    updates.stats.clear();
    feed._process_raw_hand(table_seats);
    const std::size_t emitted = updates.stats.size();
    ASSERT_GE(emitted, 1u);
    const bool marked = updates.stats[0].contains(std::string(PANEL_NOT_CURRENT_KEY));
    if (wait_ms > 0) EXPECT_FALSE(marked);
    if (marked) ASSERT_TRUE(updates.wait_for(2));
    EXPECT_FALSE(updates.stats.back().contains(std::string(PANEL_NOT_CURRENT_KEY)));
    hud::expect_same_values(hud::stat_values(updates.stats.back()),
                            hud::stat_values(feed.panel_stats(player, "Live")), "live hand");
  }
  detail::set_hud_exact_wait_ms(-1);
}

}  // namespace
}  // namespace velmarn
