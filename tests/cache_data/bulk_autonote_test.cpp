/*
 * These tests run against a PostgreSQL test database and check how rules in note_rules become rows
 * of player_notes_cache. The first tests feed the generator a provider with fixed breakdowns, so
 * the expected notes can be worked out by hand. Later ones fill random flag rows and compare three
 * routes to the same cells: the live breakdown of one statistic, one set query over many players,
 * and kept counts advanced after an import. The last test drives the worker through a Qt event
 * loop. Fixture writes are committed before the code under test runs, because that code is handed
 * no connection and can see only committed rows.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <map>
#include <string>
#include <vector>

#include "HUD/hud_stats_engine.h"
#include "cache_data/_scope_breakdowns.h"
#include "cache_data/autonote_builder.h"
#include "cache_data/bulk_autonote_generator.h"
#include "database/connection_pool.h"
#include "stats/stats_db_support.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

// Holds the two rules the tests start from and the hand-made provider. A test that changes a rule
// does so through exec and then runs the generator again, so rules have to be read anew at each
// run for the checks to hold.
class BulkAutoNoteTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Rules left by the base set-up would add notes of their own and upset exact counts such as
    // the 3 notes expected in the first test.
    exec("DELETE FROM note_rules");
    // Filled in for a BTN cell with value 50 and sample 40, this template gives "BTN: 50% (40)".
    add_rule("Open alto", R"({"op": ">=", "stat_id": "open_raise", "threshold": 40})",
             "{position}: {value}% ({sample})");
    add_rule("Limp", R"({"op": ">=", "stat_id": "limp", "threshold": 30})", "limp {value}");
  }
  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    // The connection lives only for this call. Without the commit, its changes would be invisible
    // to the generator.
    auto conn = get_postgres_connection();
    conn->exec(sql, args...);
    conn->commit();
  }
  void add_rule(const std::string& name, const std::string& conditions, const std::string& text) {
    exec("INSERT INTO note_rules (rule_name, conditions, template_text) VALUES ($1, $2::jsonb, $3)",
         name, conditions, text);
  }
  // Counts rows in the table itself rather than through get_cached_notes_for_player, so a test can
  // tell what is stored apart from what the reader returns.
  std::int64_t stored(const std::string& player) {
    auto conn = get_postgres_connection();
    return conn->exec("SELECT count(*) FROM player_notes_cache WHERE player_name = $1", player)
        .scalar<std::int64_t>();
  }

  // open_raise: BTN 50 % and the whole 45 % for everyone; limp 35 % overall for "Limper".
  BreakdownProvider provider() {
    // The lambda captures the fixture, not a copy of on_call, so a hook set after provider() was
    // called still takes effect. It must not outlive the test object.
    return
        [this](const std::string& player, const std::string& stat) -> std::optional<NoteBreakdown> {
          ++calls;
          if (on_call) on_call(player);
          NoteBreakdown b;
          if (stat == "open_raise") {
            // Of the two positions only BTN passes the open_raise rule: 50 >= 40 holds, 20 >= 40
            // does not. That gives one open-raise note per player.
            b.add("BTN", {}, {}, 50.0, 40);
            b.add("CO", {}, {}, 20.0, 40);
          } else if (stat == "limp" && player == "Limper") {
            b.add("ALL", {}, {}, 35.0, 200);
          }
          // A statistic with no data yields an empty breakdown here, not an empty optional. The
          // progress test uses the other form.
          return b;
        };
  }
  int calls = 0;
  // Called with the player's name at the start of each breakdown request. The abort test uses it
  // to act at a known point within a run.
  std::function<void(const std::string&)> on_call;
};

TEST_F(BulkAutoNoteTest, StoresExactlyTheCurrentNotes) {
  // Limper matches both rules and Other only the open-raise rule, hence 2 + 1 = 3 notes.
  const auto r =
      run_bulk_autonote(std::vector<std::string>{"Limper", "Other"}, {}, {}, {}, provider());
  EXPECT_EQ(r.players_total, 2);
  EXPECT_EQ(r.players_processed, 2);
  EXPECT_EQ(r.notes_generated, 3);
  EXPECT_FALSE(r.aborted);

  const auto notes = get_cached_notes_for_player("Limper");
  ASSERT_EQ(notes.size(), 2u);
  std::map<std::string, StoredNote> by_rule;
  // A note without a rule name would land under "?", and the lookups below would then meet a
  // default note and fail.
  for (const auto& n : notes) by_rule[n.rule_name.value_or("?")] = n;
  EXPECT_EQ(by_rule["Open alto"].note_text, "BTN: 50% (40)");
  EXPECT_EQ(by_rule["Open alto"].position, "BTN");
  EXPECT_EQ(by_rule["Open alto"].depth, 1);
  EXPECT_EQ(by_rule["Open alto"].value, 50.0);
  EXPECT_EQ(by_rule["Limp"].note_text, "limp 35");
  EXPECT_FALSE(by_rule["Limp"].position);
  EXPECT_EQ(by_rule["Limp"].depth, 0);
  EXPECT_EQ(by_rule["Limp"].sample_size, 200);

  // A rule switched off: its note goes at the next run, the others stay.
  exec("UPDATE note_rules SET active = FALSE WHERE rule_name = 'Limp'");
  // Only Limper is processed in this run. Other's note has to survive it, so the clean-up of
  // outdated notes must be limited to the players of the run.
  run_bulk_autonote(std::vector<std::string>{"Limper"}, {}, {}, {}, provider());
  ASSERT_EQ(get_cached_notes_for_player("Limper").size(), 1u);
  EXPECT_EQ(get_cached_notes_for_player("Limper")[0].rule_name, "Open alto");
  EXPECT_EQ(stored("Other"), 1);
}

TEST_F(BulkAutoNoteTest, AHitWithoutARuleIdIsCountedButNotStored) {
  // The last argument maps rule names to ids. "unknown" is missing from it, so its hit has no id
  // to be stored under, while the second hit goes in as usual.
  store_player_notes("P",
                     {NoteHit{"unknown", "open_raise", "x", 50, 40, "BTN", {}, {}, 1},
                      NoteHit{"Open alto", "open_raise", "y", 50, 40, "CO", {}, {}, 1}},
                     {{"Open alto", 1}});
  ASSERT_EQ(get_cached_notes_for_player("P").size(), 1u);
  EXPECT_EQ(get_cached_notes_for_player("P")[0].note_text, "y");
}

// With 40 players, five percent is two players, so progress is due at 2, 4, 6 and so on up to 40.
// The first player is reported as well, although 1 of 40 is only 2.5 percent. That makes 21 calls
// instead of 40.
TEST_F(BulkAutoNoteTest, ProgressInWholeFivePercentSteps) {
  std::vector<std::string> players;
  for (int i = 0; i < 40; ++i) players.push_back("p" + std::to_string(i));
  std::vector<std::int64_t> reported;
  run_bulk_autonote(
      players, {},
      [&](std::int64_t done, std::int64_t total) {
        EXPECT_EQ(total, 40);
        reported.push_back(done);
      },
      {}, [](const std::string&, const std::string&) { return std::optional<NoteBreakdown>(); });
  std::vector<std::int64_t> expected = {1};
  for (int i = 2; i <= 40; i += 2) expected.push_back(i);
  EXPECT_EQ(reported, expected);

  reported.clear();
  // Without players there is no progress call at all, not even one with 0 of 0.
  const auto none = run_bulk_autonote(
      std::vector<std::string>{}, {}, [&](std::int64_t d, std::int64_t) { reported.push_back(d); },
      {}, provider());
  EXPECT_EQ(none.players_total, 0);
  EXPECT_EQ(none.players_processed, 0);
  EXPECT_TRUE(reported.empty());
  // An empty list gives no result object, which differs from a result full of zeros.
  EXPECT_FALSE(refresh_autonote_for_players_of({}).has_value());
}

// The two entry points treat unreadable rules differently. run_bulk_autonote throws
// AutoNoteRulesError, while refresh_autonote_for_players_of logs the failure and returns nothing.
// In both cases the stored notes must stay: reading a failure as "no rules" would delete them all.
TEST_F(BulkAutoNoteTest, RulesThatCannotBeReadKeepTheStoredNotes) {
  run_bulk_autonote(std::vector<std::string>{"Limper"}, {}, {}, {}, provider());
  ASSERT_EQ(stored("Limper"), 2);
  struct Case {
    const char* what;
    const char* breaks;
    const char* repairs;
  };
  const Case cases[] = {
      {"a malformed rule",
       "UPDATE note_rules SET conditions = '{\"op\": \"?\"}' WHERE rule_name = 'Limp'",
       "UPDATE note_rules SET conditions = '{\"op\": \">=\", \"stat_id\": \"limp\", \"threshold\": "
       "30}' WHERE rule_name = 'Limp'"},
      {"no rules table", "ALTER TABLE note_rules RENAME TO nr",
       "ALTER TABLE nr RENAME TO note_rules"},
  };
  for (const auto& c : cases) {
    // The checks in this loop are EXPECTs, which do not leave the function when they fail, so the
    // repair at the end is still reached and the next case starts from working rules.
    exec(c.breaks);
    EXPECT_THROW(run_bulk_autonote(std::vector<std::string>{"Limper"}, {}, {}, {}, provider()),
                 AutoNoteRulesError)
        << c.what;
    // The capture is created after the throwing call, so the message checked below comes from the
    // refresh.
    testing::LogCapture logs("cache_data.autonote_builder");
    EXPECT_FALSE(refresh_autonote_for_players_of({"Limper"}, provider())) << c.what;
    EXPECT_TRUE(logs.contains("Refresh AutoNote fallito (non critico): ")) << c.what;
    EXPECT_EQ(stored("Limper"), 2) << c.what;
    exec(c.repairs);
  }
  // With the rules repaired, the same call succeeds and gives Limper's two notes again.
  const auto r = refresh_autonote_for_players_of({"Limper"}, provider());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->notes_generated, 2);
}

// A failure in one player's generation is contained: his old notes stay as a whole, including the
// one whose rule still works, and the next player is processed.
TEST_F(BulkAutoNoteTest, APlayerWhoseGenerationFailsKeepsHisNotesAndTheRunGoesOn) {
  run_bulk_autonote(std::vector<std::string>{"Limper", "Other"}, {}, {}, {}, provider());
  // The template now holds a placeholder that cannot be filled in. Only Limper reaches the limp
  // threshold, so only his generation fails.
  exec("UPDATE note_rules SET template_text = '{valore}' WHERE rule_name = 'Limp'");
  // Marks all stored notes, so that a kept note reads "old" and a rewritten one shows its text
  // again.
  exec("UPDATE player_notes_cache SET note_text = 'old'");
  std::vector<std::string> lines;
  const auto r = run_bulk_autonote(
      std::vector<std::string>{"Limper", "Other"},
      [&](const std::string& l) { lines.push_back(l); }, {}, {}, provider());
  // A player whose generation failed still counts as processed. Only the note count shows the
  // difference.
  EXPECT_EQ(r.players_processed, 2);
  EXPECT_EQ(r.notes_generated, 1);  // Other's open-raise note only
  // rfind with position 0 can match only at the start of the line, so this is a prefix test.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("  Limper: ERRORE ", 0) == 0; }),
            lines.end());
  EXPECT_EQ(get_cached_notes_for_player("Limper").size(), 2u);
  EXPECT_EQ(get_cached_notes_for_player("Limper")[0].note_text, "old");
  EXPECT_EQ(get_cached_notes_for_player("Other")[0].note_text, "BTN: 50% (40)");
}

// Here the controller gets no provider. Its hits are checked against the breakdown that
// HUDStatsEngine computes from the same rows.
TEST_F(BulkAutoNoteTest, TheDefaultControllerReadsLiveBreakdowns) {
  {
    auto conn = get_postgres_connection();
    testing::fill_random_flags(*conn, {"A", "B"}, 300, 3);
    conn->commit();
  }
  // A threshold of 0 lets any value pass, so hits do not depend on what the random rows happen to
  // give.
  exec(
      "UPDATE note_rules SET conditions = '{\"op\": \">=\", \"stat_id\": \"open_raise\","
      " \"threshold\": 0}' WHERE rule_name = 'Open alto'");
  AutoNoteController controller;
  const auto hits = controller.generate("A");
  const auto b = HUDStatsEngine().calculate_stat_breakdown("A", "open_raise");
  ASSERT_TRUE(b);
  int open = 0;
  for (const auto& h : hits) {
    if (h.stat_id != "open_raise") continue;
    ++open;
    // Only hits with one dimension are compared, since these are looked up by position alone in
    // by_position.
    if (h.dimension_depth == 1) {
      EXPECT_EQ(b->by_position.get(*h.position)->value, h.value) << *h.position;
      EXPECT_EQ(b->by_position.get(*h.position)->sample, h.sample_size);
    }
  }
  EXPECT_GE(open, 1);
  EXPECT_LE(open, 3);
}

// "pos/pc/stack=value@sample" of every cell, sorted.
std::vector<std::string> cells_text(const NoteBreakdown& b) {
  // Turns cells into comparable text. The BTN cell of the fixed provider becomes
  // "BTN//=50.000000@40": the two empty parts are the absent player count and stack range, and
  // std::to_string gives six decimals, which is also the precision of the comparison.
  std::vector<std::string> out;
  for (const NoteCell* c : b.cells()) {
    out.push_back(c->position + "/" + (c->player_count ? std::to_string(*c->player_count) : "") +
                  "/" + c->stack_range.value_or("") + "=" +
                  (c->value ? std::to_string(*c->value) : "none") + "@" +
                  std::to_string(c->sample));
  }
  // Sorting makes the comparison independent of the order in which cells() returns them.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(BulkAutoNoteTest, OneSetQueryGivesTheCellsOfEachLiveBreakdown) {
  {
    auto conn = get_postgres_connection();
    testing::fill_random_flags(*conn, {"A", "B", "C"}, 500, 8);
    conn->commit();
  }
  const auto set = scope_breakdowns_for_players({"A", "B", "C", "nobody"});
  // A player without flag rows gets no entry at all, so callers have to look him up with count or
  // find before using at.
  EXPECT_FALSE(set.count("nobody"));
  const auto live = hud_engine_breakdown_provider();
  int compared = 0;
  for (const char* player : {"A", "B", "C"}) {
    for (const auto& stat : PREFLOP_SCOPE_STAT_IDS) {
      const auto expected = live(player, stat);
      const NoteBreakdown* got = set.at(player).get(stat);
      // When the live provider has nothing, the set may either lack the statistic or hold an empty
      // breakdown. Both mean the same.
      if (!expected) {
        EXPECT_TRUE(got == nullptr || got->empty()) << player << "." << stat;
        continue;
      }
      ASSERT_NE(got, nullptr) << player << "." << stat;
      EXPECT_EQ(cells_text(*got), cells_text(*expected)) << player << "." << stat;
      compared += static_cast<int>(expected->cells().size());
    }
  }
  // Guards against a test that passes because there was nothing to compare.
  EXPECT_GT(compared, 100);

  // A bulk run without a provider of its own reads these cells.
  exec(
      "UPDATE note_rules SET conditions = '{\"op\": \">=\", \"stat_id\": \"open_raise\","
      " \"threshold\": 0}' WHERE rule_name = 'Open alto'");
  // The total of the bulk run has to equal the sum of the hits the controller gives for the two
  // players one at a time.
  const auto r = run_bulk_autonote(std::vector<std::string>{"A", "B"});
  AutoNoteController single;
  EXPECT_EQ(static_cast<std::size_t>(r.notes_generated),
            single.generate("A").size() + single.generate("B").size());
}

// Every cell of every statistic in scope, as text, by player.
std::map<std::string, std::vector<std::string>> all_cells(const PlayerNoteBreakdowns& set) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [player, breakdowns] : set) {
    for (const auto& stat : PREFLOP_SCOPE_STAT_IDS) {
      auto& cells = out[player];
      // The statistic's name goes in ahead of its cells and even when it has none, so equal cells
      // under different statistics cannot be mistaken for each other.
      cells.push_back(stat);
      if (const NoteBreakdown* b = breakdowns.get(stat)) {
        for (auto& c : cells_text(*b)) cells.push_back(std::move(c));
      }
    }
  }
  return out;
}

TEST_F(BulkAutoNoteTest, AfterAnImportTheKeptCountsAdvanceToTheFullCount) {
  const std::vector<std::string> players = {"A", "B", "C"};
  std::vector<std::string> new_ids;
  {
    auto conn = get_postgres_connection();
    testing::fill_random_flags(*conn, players, 300, 21);
    // Takes the 60 highest hand ids, in the column's sort order, to play the part of a later
    // import.
    for (const auto& row : conn->exec("SELECT hand_id FROM hands ORDER BY hand_id DESC LIMIT 60")) {
      new_ids.push_back(row.get<std::string>(0));
    }
    // The counts kept before these hands' flag rows were stored.
    conn->exec("CREATE TABLE later AS SELECT * FROM hand_action_flags WHERE hand_id = ANY($1)",
               new_ids);
    conn->exec("DELETE FROM hand_action_flags WHERE hand_id = ANY($1)", new_ids);
    conn->commit();
  }
  // This call writes the counts the later import starts from. It has to run while the 60 hands'
  // flag rows are absent, or those hands would be counted already.
  const auto before = all_cells(scope_breakdowns_after_import(players, {}));
  exec("INSERT INTO hand_action_flags SELECT * FROM later");
  const auto full = all_cells(scope_breakdowns_for_players(players));
  // If the 60 hands changed nothing, the equality below would prove nothing.
  ASSERT_NE(before, full);
  EXPECT_EQ(all_cells(scope_breakdowns_after_import(players, new_ids)), full);

  // The kept counts are what the next import starts from: a count changed
  // by hand stays...
  exec("UPDATE player_note_counts SET counts[2] = counts[2] + 1000 WHERE player_name = 'A'");
  // The added 1000 shows up again because no hands are new and the flag rows are unchanged. Counts
  // taken afresh would have lost it.
  const auto tampered = all_cells(scope_breakdowns_after_import(players, {}));
  EXPECT_NE(tampered.at("A"), full.at("A"));
  EXPECT_EQ(tampered.at("B"), full.at("B"));
  // ...until the player's flag rows are no longer those counted (a hand
  // deleted): then his counts are taken again over all his rows.
  exec("DELETE FROM hand_action_flags WHERE player_name = 'A' AND hand_id = $1", new_ids[0]);
  EXPECT_EQ(all_cells(scope_breakdowns_after_import(players, {})).at("A"),
            all_cells(scope_breakdowns_for_players({"A"})).at("A"));
  auto conn = get_postgres_connection();
  // One state row per player, even after several calls and a recount.
  EXPECT_EQ(conn->exec("SELECT count(*) FROM player_note_counts_state").scalar<std::int64_t>(), 3);
}

// Runs the event loop until the worker is gone (it deletes itself) or 10 s pass.
void wait_for(QPointer<BulkAutoNoteWorker> worker) {
  // A QPointer turns null when its object is destroyed, which ends the loop. Each pass handles
  // events for at most about 20 ms, so the time limit is checked often.
  QElapsedTimer t;
  t.start();
  while (worker && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(worker.isNull());
}

TEST_F(BulkAutoNoteTest, WorkerReportsAndAnAbortDuringTheLastPlayerFails) {
  QStringList outcome;
  std::vector<int> steps;
  {
    auto* worker = new BulkAutoNoteWorker(std::vector<std::string>{"a", "b"}, nullptr, provider());
    // The connected lambdas write to local variables by reference. Those are read only after
    // wait_for has seen the worker gone.
    QObject::connect(worker, &BulkAutoNoteWorker::step, [&](int d, int) { steps.push_back(d); });
    QObject::connect(worker, &BulkAutoNoteWorker::finished_ok, [&](const BulkAutoNoteResult& r) {
      outcome << QString("ok %1").arg(r.players_processed);
    });
    QObject::connect(worker, &BulkAutoNoteWorker::failed, [&](const QString& m) { outcome << m; });
    worker->start();
    wait_for(worker);
  }
  EXPECT_EQ(outcome, QStringList{"ok 2"});
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));

  outcome.clear();
  auto* worker = new BulkAutoNoteWorker(std::vector<std::string>{"a", "b"}, nullptr, provider());
  // The hook is set before start, and asks for the abort while the last player's breakdown is
  // being read. No player is left to skip, yet the run must end in failed and not in finished_ok.
  on_call = [worker](const std::string& player) {
    if (player == "b") worker->abort();
  };
  QObject::connect(worker, &BulkAutoNoteWorker::failed, [&](const QString& m) { outcome << m; });
  QObject::connect(worker, &BulkAutoNoteWorker::finished_ok,
                   [&](const BulkAutoNoteResult&) { outcome << "ok"; });
  worker->start();
  wait_for(worker);
  // The hook holds a pointer to the worker, which has been deleted by now.
  on_call = nullptr;
  EXPECT_EQ(outcome, QStringList{"Generazione interrotta dall'utente."});
  EXPECT_EQ(stored("b"), 1);  // the last player was processed all the same
}

}  // namespace
}  // namespace velmarn
