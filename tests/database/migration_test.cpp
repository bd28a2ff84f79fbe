/*
 * Runs the schema migrations against a PostgreSQL database that starts empty and checks what they
 * leave behind. A test calls ensure_schema, either with the discovered steps or with a list of its
 * own, and compares the applied, skipped and failed names with the step list. It then looks at the
 * catalogue and the rows through a separate connection. That connection has to commit its changes
 * before the next run, both to make them visible and to release its locks. The last test starts
 * this same binary twice to let two processes provision one database at once.
 */
#include "database/migration/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "database/connection_pool.h"
#include "database/schema.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velmarn::testing::TestDatabase;

// Keeps the list order, so comparing the result with applied or skipped also checks the order in
// which the steps were handled.
std::vector<std::string> names(const std::vector<MigrationStep>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(s.name);
  return out;
}

// Reads the recorded step names, sorted so that they can be compared with an ordered step list.
// The SELECT opens a transaction, and the rollback ends it; otherwise this connection would keep a
// lock on schema_migrations while a later ensure_schema works on it. Uncommitted work of the
// caller is lost as well, so commit before calling.
std::vector<std::string> tracked(pg::Connection& conn) {
  std::vector<std::string> out;
  for (auto row : conn.exec("SELECT name FROM schema_migrations ORDER BY name")) {
    out.push_back(row.get<std::string>(0));
  }
  conn.rollback();
  return out;
}

// The lambda holds its own copy of sql, so the step stays valid after the argument is gone. The
// script may hold several statements separated by semicolons.
MigrationStep step(std::string name, std::string sql) {
  return MigrationStep{std::move(name), [sql](pg::Connection& c) { c.exec_script(sql); }};
}

// GoogleTest builds a new fixture object for each test, so no test sees tables or tracking rows
// left by another.
class MigrationTest : public ::testing::Test {
 protected:
  TestDatabase db{TestDatabase::EMPTY};
};

// Columns every other part of the program relies on, by table.
const std::map<std::string, std::vector<std::string>> EXPECTED_COLUMNS = {
    {"hands",
     {"hand_id", "table_name", "button_seat", "date", "total_pot", "rake", "stake", "game_type",
      "room", "is_short_deck"}},
    {"players", {"hand_id", "seat", "name", "stack", "position"}},
    {"actions",
     {"hand_id", "street", "player", "action", "amount", "action_order", "is_allin",
      "pot_size_at_action", "sizing_category"}},
    {"showdown", {"hand_id", "player", "cards", "won"}},
    {"summary", {"hand_id", "player", "amount_won", "ev", "total_commit"}},
    {"pnl", {"hand_id", "player", "pnl"}},
    {"boards", {"hand_id", "flop", "turn", "river", "board", "board_type"}},
    {"hole_cards", {"hand_id", "player", "cards"}},
    {"hand_histories", {"hand_id", "hand_history"}},
    {"action_transitions",
     {"hand_id", "trigger_order", "response_order", "trigger_player", "response_player",
      "trigger_street", "response_street", "trigger_sizing", "response_action", "response_sizing",
      "board_filter_key"}},
    {"player_stats_cache",
     {"player_name", "stat_name", "position", "stack_range", "player_count", "stat_value",
      "count_value", "sample_size", "is_valid", "updated_at"}},
    {"pending_rebuild_players",
     {"player_name", "invalidated_at", "rebuild_attempts", "last_attempt_at"}},
    {"note_rules",
     {"rule_id", "rule_name", "category", "active", "priority", "filter_position",
      "filter_stack_range", "filter_player_count", "conditions", "template_text",
      "min_sample_size"}},
    {"player_notes_cache",
     {"player_name", "rule_id", "position", "stack_range", "player_count", "aggregated_data",
      "note_text", "sample_size", "has_min_sample", "last_updated"}},
    {"saved_filters", {"id", "filter_name", "criteria", "updated_at"}},
    {"population_types", {"id", "name", "description", "criteria", "updated_at"}},
    {"hud_layouts", {"id", "profile_name", "is_active", "rows", "is_builtin", "updated_at"}},
    {"hud_popup_templates",
     {"id", "template_name", "columns", "tiles", "is_builtin", "updated_at"}},
    {"hud_multi_templates", {"id", "template_name", "stat_ids", "is_builtin", "updated_at"}},
    {"user_preferences", {"setting_key", "setting_value", "updated_at"}},
    {"saved_hands", {"hand_id", "note", "saved_at"}},
    {"hud_positions",
     {"namespace", "table_size", "seat", "table_name", "rel_x", "rel_y", "updated_at"}},
};

TEST_F(MigrationTest, FreshProvisioningCreatesTheWholeSchemaAndASecondRunSkipsIt) {
  const auto steps = discover_migrations();
  ASSERT_FALSE(steps.empty());
  // The names must already be in sorted order, because tracked() returns them by name and is
  // compared with this same list further down.
  for (const auto& s : steps) EXPECT_TRUE(is_migration_name(s.name)) << s.name;
  EXPECT_TRUE(
      std::is_sorted(steps.begin(), steps.end(), [](auto& a, auto& b) { return a.name < b.name; }));

  MigrationResult first = ensure_schema();
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(first.applied, names(steps));
  EXPECT_THAT(first.skipped, IsEmpty());

  auto conn = db.connect();
  for (const auto& [table, columns] : EXPECTED_COLUMNS) {
    std::set<std::string> present;
    for (auto row : conn.exec("SELECT column_name FROM information_schema.columns "
                              "WHERE table_schema = 'public' AND table_name = $1",
                              table)) {
      present.insert(row.get<std::string>(0));
    }
    // Only missing columns are reported; extra ones in the database do not matter. If a whole
    // table is missing, the set is empty and each of its expected columns fails by name.
    for (const auto& column : columns)
      EXPECT_TRUE(present.contains(column)) << table << "." << column;
  }
  // The statistics cache: UNLOGGED, its NULLS NOT DISTINCT key, the seven
  // partial indexes and the upsert's conflict target.
  EXPECT_EQ(conn.exec("SELECT relpersistence FROM pg_class WHERE relname = 'player_stats_cache'")
                .scalar<std::string>(),
            "u");
  // The flag belongs to the index and not to the constraint, so the query goes from the constraint
  // to its backing index through conindid.
  EXPECT_TRUE(conn.exec("SELECT i.indnullsnotdistinct FROM pg_constraint c "
                        "JOIN pg_index i ON i.indexrelid = c.conindid "
                        "WHERE c.conname = 'uix_player_stats_cache'")
                  .scalar<bool>());
  for (const char* index :
       {"idx_cache_lookup", "idx_cache_scan", "idx_cache_invalidate", "idx_cache_cleanup",
        "idx_cache_hud_display", "idx_cache_population", "idx_cache_invalid_players",
        "uix_player_stats_cache_upsert",
        "idx_main_stats_cache_lookup",
        "idx_main_stats_cache_valid"}) {
    // Looking the indexes up one by one lets a failure name the one that is missing.
    EXPECT_EQ(
        conn.exec("SELECT count(*) FROM pg_indexes WHERE indexname = $1", index).scalar<int>(), 1)
        << index;
  }
  // These have to be constraints and not just unique indexes: ON CONFLICT ON CONSTRAINT, used on
  // hud_positions in the next test, accepts only a constraint name.
  EXPECT_EQ(conn.exec("SELECT count(*) FROM pg_constraint WHERE conname IN "
                      "('uq_hud_positions', 'uq_player_notes_cache')")
                .scalar<int>(),
            2);
  EXPECT_EQ(tracked(conn), names(steps));

  // tracked() has just ended the transaction on conn, so the second run does not have to wait for
  // locks held by this test.
  MigrationResult second = ensure_schema();
  EXPECT_TRUE(second.ok());
  EXPECT_THAT(second.applied, IsEmpty());
  EXPECT_EQ(second.skipped, names(steps));
}

// By default a unique key in PostgreSQL treats NULLs as different from each other, so two rows
// with a NULL in a key column would both be stored. The duplicates here leave the optional key
// columns out and must still collide.
TEST_F(MigrationTest, KeysThatNullsDoNotDefeat) {
  initialize_full_schema();
  auto conn = db.connect();
  // All-hands rows (three NULL dimensions) are unique per player and statistic.
  conn.exec("INSERT INTO player_stats_cache (player_name, stat_name) VALUES ('p', 'vpip')");
  EXPECT_THROW(
      conn.exec("INSERT INTO player_stats_cache (player_name, stat_name) VALUES ('p', 'vpip')"),
      pg::DatabaseError);
  // The failed insert aborted the transaction, and the server refuses further statements until it
  // ends. The first insert goes with it, which is fine because the next check uses another table.
  conn.rollback();
  conn.exec("INSERT INTO player_notes_cache (player_name, rule_id) VALUES ('p', 1)");
  EXPECT_THROW(conn.exec("INSERT INTO player_notes_cache (player_name, rule_id) VALUES ('p', 1)"),
               pg::DatabaseError);
  conn.rollback();
  conn.exec(
      "INSERT INTO hud_positions (namespace, seat, rel_x, rel_y) VALUES ('live', 3, 0.1, 0.2)");
  // The same columns are left out as in the first insert, and they must count as equal for the
  // conflict to be found. The second insert then becomes an update and the count stays at 1.
  conn.exec(
      "INSERT INTO hud_positions (namespace, seat, rel_x, rel_y) VALUES ('live', 3, 0.5, 0.6) "
      "ON CONFLICT ON CONSTRAINT uq_hud_positions DO UPDATE SET rel_x = EXCLUDED.rel_x");
  EXPECT_EQ(conn.exec("SELECT count(*) FROM hud_positions").scalar<int>(), 1);
}

TEST_F(MigrationTest, AnEmptyListCreatesOnlyTheTrackingTable) {
  // An empty list is taken as given and is not replaced by the discovered steps. The one table
  // counted below is schema_migrations, which the run creates itself and tracked() can read.
  MigrationResult result = ensure_schema(5, {});
  EXPECT_TRUE(result.ok());
  EXPECT_THAT(result.applied, IsEmpty());
  EXPECT_THAT(result.failed, IsEmpty());
  EXPECT_THAT(result.skipped, IsEmpty());
  auto conn = db.connect();
  EXPECT_EQ(conn.exec("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'").scalar<int>(),
            1);
  EXPECT_THAT(tracked(conn), IsEmpty());
}

TEST_F(MigrationTest, AFailingStepStopsTheRunAndIsRetriedFirst) {
  // The second step creates b before its unknown function fails, so a table b left behind would
  // show that the step was not undone as a whole. The third step would succeed by itself, so a
  // table c would show that the run went on after the failure.
  const std::vector<MigrationStep> broken = {
      step("v001_a", "CREATE TABLE a (x INTEGER)"),
      step("v002_b", "CREATE TABLE b (x INTEGER); SELECT no_such_function()"),
      step("v003_c", "CREATE TABLE c (x INTEGER)"),
      step("not_a_step", "SELECT 1"),
  };
  MigrationResult result = ensure_schema(5, broken);
  EXPECT_FALSE(result.ok());
  EXPECT_THAT(result.applied, ElementsAre("v001_a"));
  EXPECT_THAT(result.failed, ElementsAre("v002_b"));
  EXPECT_THAT(result.skipped, IsEmpty());
  auto conn = db.connect();
  // Table a comes from the step that succeeded, and the tracking table from the run itself. The
  // cast is there because tablename has the type name, and the result is read as an array of text.
  EXPECT_EQ(conn.exec("SELECT array_agg(tablename::text ORDER BY tablename) FROM pg_tables "
                      "WHERE schemaname = 'public'")
                .scalar<std::vector<std::string>>(),
            (std::vector<std::string>{"a", "schema_migrations"}));
  EXPECT_THAT(tracked(conn), ElementsAre("v001_a"));

  // The mended step keeps the name v002_b. That name was not recorded when it failed, so the step
  // runs now, followed by v003_c, while the recorded v001_a is skipped.
  const std::vector<MigrationStep> mended = {
      broken[0], step("v002_b", "CREATE TABLE b (x INTEGER)"), broken[2]};
  result = ensure_schema(5, mended);
  EXPECT_TRUE(result.ok());
  EXPECT_THAT(result.skipped, ElementsAre("v001_a"));
  EXPECT_THAT(result.applied, ElementsAre("v002_b", "v003_c"));
}

TEST_F(MigrationTest, EmptiedDatabaseGetsEveryStepAgainWithItsSeedRows) {
  auto steps = discover_migrations();
  // A seeding step of the usual kind: its rows come back after emptying.
  steps.push_back(step("v999_test_seed",
                       "INSERT INTO note_rules (rule_name, category, conditions) "
                       "VALUES ('seed_rule', 'preflop', '{\"stat\": \"vpip\"}') "
                       "ON CONFLICT (rule_name) DO NOTHING"));
  ASSERT_TRUE(ensure_schema(5, steps).ok());
  auto conn = db.connect();
  // The program's own seed steps run first; identities restart, so the rule
  // gets the same id again.
  const int seed_rule_id =
      conn.exec("SELECT rule_id FROM note_rules WHERE rule_name = 'seed_rule'").scalar<int>();
  // Stands for imported data: the second run must bring the seed rows back but not this hand.
  conn.exec("INSERT INTO hands (hand_id) VALUES ('1')");
  conn.commit();

  // Empty every public table, as the database reset does.
  std::string tables;
  // The list includes schema_migrations, so emptying it also makes the runner forget what it has
  // applied. Each step then runs again on tables that still exist, and has to cope with that.
  for (auto row : conn.exec("SELECT tablename FROM pg_tables WHERE schemaname = 'public'")) {
    if (!tables.empty()) tables += ", ";
    // A table name cannot be passed as a parameter, so it is quoted and put into the statement
    // text.
    tables += conn.escape_identifier(row.get<std::string>(0));
  }
  // RESTART IDENTITY sets the id sequences back to their start, without which the seed rule would
  // return with a higher id than seed_rule_id. CASCADE extends the truncation to tables that refer
  // to these by foreign key.
  conn.exec("TRUNCATE " + tables + " RESTART IDENTITY CASCADE");
  // TRUNCATE holds exclusive locks until the transaction ends, and ensure_schema would wait for
  // them on its own connection.
  conn.commit();

  MigrationResult again = ensure_schema(5, steps);
  EXPECT_TRUE(again.ok()) << (again.failed.empty() ? "" : again.failed.front());
  EXPECT_EQ(again.applied, names(steps));
  EXPECT_EQ(conn.exec("SELECT rule_id FROM note_rules WHERE rule_name = 'seed_rule'").scalar<int>(),
            seed_rule_id);
  EXPECT_EQ(conn.exec("SELECT count(*) FROM hands").scalar<int>(), 0);
  EXPECT_EQ(conn.exec("SELECT count(*) FROM pg_constraint WHERE conname = 'uix_player_stats_cache'")
                .scalar<int>(),
            1);
}

TEST_F(MigrationTest, TheCacheKeyComesBackWhenTheBulkLoadLeftItOut) {
  initialize_full_schema();
  auto conn = db.connect();
  conn.exec("ALTER TABLE player_stats_cache DROP CONSTRAINT uix_player_stats_cache");
  // With the tracking rows gone the steps run again, but player_stats_cache is still there, now
  // without its key. The constraint therefore has to be added to an existing table; a CREATE TABLE
  // IF NOT EXISTS would skip the table and leave the key out.
  conn.exec("TRUNCATE schema_migrations");
  conn.commit();
  EXPECT_TRUE(ensure_schema().ok());
  EXPECT_EQ(conn.exec("SELECT count(*) FROM pg_constraint WHERE conname = 'uix_player_stats_cache'")
                .scalar<int>(),
            1);
}

TEST_F(MigrationTest, StoredHandTextsLoseTheByteOrderMarkOfTheirFile) {
  auto steps = discover_migrations();
  // remove_if moves the kept steps to the front and returns their new end, so the copy holds the
  // discovered list without v044. What remains in steps behind that end is unspecified, so steps
  // is not used again.
  const auto without = std::vector<MigrationStep>(
      steps.begin(), std::remove_if(steps.begin(), steps.end(), [](const MigrationStep& s) {
        return s.name == "v044_hand_texts_without_byte_order_mark";
      }));
  // Stops the test if no step was removed, for example after a rename; the first run would then
  // apply the step before there are rows to change.
  ASSERT_LT(without.size(), discover_migrations().size());
  ASSERT_TRUE(ensure_schema(5, without).ok());
  auto conn = db.connect();
  // The three rows have the mark at the start, nowhere, and in the middle; only the first may
  // change. A hex escape runs on while hex digits follow, so the text directly after \xBF must not
  // begin with 0-9 or a letter from a to f.
  conn.exec(
      "INSERT INTO hand_histories (hand_id, hand_history) VALUES ('1', $1), ('2', $2), ('3', $3)",
      std::string("\xEF\xBB\xBFPokerStars Hand #1: a\n"), std::string("Sisal Hand #2: b\n"),
      std::string("CoinPoker Hand #3: \xEF\xBB\xBF\n"));
  conn.commit();
  // The other steps are already recorded, so this run applies only v044, and does so to the stored
  // rows.
  ASSERT_TRUE(ensure_schema().ok());
  std::vector<std::string> texts;
  for (auto row : conn.exec("SELECT hand_history FROM hand_histories ORDER BY hand_id")) {
    texts.push_back(row.get<std::string>(0));
  }
  EXPECT_THAT(texts, ElementsAre("PokerStars Hand #1: a\n", "Sisal Hand #2: b\n",
                                 "CoinPoker Hand #3: \xEF\xBB\xBF\n"));
}

// Run in a child process by the test below: provisions DB_NAME and prints
// the applied step names.
TEST(MigrationChild, DISABLED_ProvisionFromEnvironment) {
  MigrationResult result = ensure_schema();
  // The parent process searches for this exact prefix and splits the rest at spaces, so change
  // both sides together.
  std::printf("RESULT ok=%d", result.ok() ? 1 : 0);
  for (const auto& name : result.applied) std::printf(" %s", name.c_str());
  std::printf("\n");
}

TEST_F(MigrationTest, TwoProcessesProvisioningAtOnceApplyEachStepOnce) {
  // The path under /proc leads to this running test binary. The process id is written out because
  // /proc/self would mean the shell that popen starts. The flag enables the DISABLED_ test, which
  // ordinary runs leave out, and the filter limits the child to it.
  const std::string command =
      "DB_NAME=" + db.name() + " /proc/" + std::to_string(::getpid()) +
      "/exe --gtest_also_run_disabled_tests "
      "--gtest_filter=MigrationChild.DISABLED_ProvisionFromEnvironment 2>&1";
  // Both children are started before either is read, so that their runs can overlap.
  FILE* a = ::popen(command.c_str(), "r");
  FILE* b = ::popen(command.c_str(), "r");
  ASSERT_TRUE(a && b);
  // Reads until the child closes its output; pclose then waits for it and returns its exit status,
  // which is 0 only if the child's test passed.
  auto read_all = [](FILE* f) {
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) out.append(buffer, n);
    EXPECT_EQ(::pclose(f), 0) << out;
    return out;
  };
  const std::string out_a = read_all(a);
  const std::string out_b = read_all(b);
  // A multiset keeps duplicates: a step applied by both processes would appear twice and fail the
  // comparison, where a set would hide it.
  std::multiset<std::string> applied;
  for (const std::string& out : {out_a, out_b}) {
    auto pos = out.find("RESULT ok=1");
    ASSERT_NE(pos, std::string::npos) << out;
    // GoogleTest prints its own lines around the result, so only the part from the marker to the
    // end of that line is parsed.
    std::istringstream line(out.substr(pos, out.find('\n', pos) - pos));
    std::string word;
    line >> word >> word;  // RESULT ok=1
    while (line >> word) applied.insert(word);
  }
  const auto expected = names(discover_migrations());
  // How the steps are shared out between the two processes is left open; only the combined list
  // counts.
  EXPECT_EQ(applied, std::multiset<std::string>(expected.begin(), expected.end()));
  auto conn = db.connect();
  EXPECT_EQ(tracked(conn), expected);
}

}  // namespace
}  // namespace velmarn
