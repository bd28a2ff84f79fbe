/*
 * Checks how flag rows are computed for stored poker hands, comparing the table with a JSON
 * fixture and comparing the different ways of filling it with each other. Test hands go into the
 * hand tables first, a fill then derives the flag rows, and the result is read back as text or
 * reduced to a digest. Connection and transaction matter throughout: the fixture's own connection
 * sees its uncommitted hands, while parallel fills run on other connections and need the hands
 * committed beforehand. Equal digests mean equal row counts and equal text in every row.
 */
#include "database/hand_action_flags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/connection_pool.h"
#include "database/copy_format.h"
#include "database/hand_inserter.h"
#include "database/pg_connection.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using nlohmann::json;
namespace haf = hand_action_flags;

// ---------------------------------------------------------------------------
// Hand rows written straight into the hand tables: the flags read nothing else.

struct TestHand {
  // An absent stake or game_type is a case of its own, distinct from 0 or an empty text;
  // import_rows_of is where absent values are turned into those two. Players, actions and showdown
  // names keep their order, because seats and action numbers are derived from the position in the
  // vector.
  std::string id;
  std::optional<double> stake;
  std::optional<std::string> game_type;
  struct Seat {
    std::string name, position;
    double stack;
  };
  std::vector<Seat> players;
  struct Act {
    std::string street, player, action;
    bool allin;
  };
  std::vector<Act> actions;  // action_order = index
  std::vector<std::string> showdown;
};

// "flop Ann calls allin" -> street, player, word(s), all-in mark.
TestHand::Act parse_act(const std::string& text) {
  // The first two words are required: at() throws on a shorter text, which also protects the later
  // call to back(). The action may have several words, so "preflop Ann button blind" gives the
  // action "button blind".
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  TestHand::Act act{words.at(0), words.at(1), "", false};
  // A trailing "allin" is a mark and not part of the action, so it is cut off before joining. For
  // "flop Ann calls allin" there are four words, end drops to 3, and the loop takes index 2 alone:
  // action "calls", allin true.
  std::size_t end = words.size();
  if (words.back() == "allin") {
    act.allin = true;
    --end;
  }
  for (std::size_t i = 2; i < end; ++i) act.action += (i > 2 ? " " : "") + words[i];
  return act;
}

// Collects the rows of all hands in four buffers and sends each table with one COPY. Nothing is
// committed here, so the caller chooses between committing for other connections and filling on
// the same open transaction.
void store_hands(pg::Connection& c, const std::vector<TestHand>& hands) {
  pg::CopyBuffer h, p, a, s;
  for (const auto& hand : hands) {
    h.text(hand.id)
        .optional_number(hand.stake)
        .optional_text(hand.game_type)
        .boolean(false)
        .end_row();
    // Seats count from 1 and action_order from 0, both restarting for each hand. import_rows_of
    // numbers the same way, so a hand means the same whichever of the two routes stores it.
    int seat = 1;
    for (const auto& player : hand.players) {
      p.text(hand.id)
          .integer(seat++)
          .text(player.name)
          .number(player.stack)
          .text(player.position)
          .end_row();
    }
    std::int64_t order = 0;
    for (const auto& act : hand.actions) {
      a.text(hand.id)
          .text(act.street)
          .text(act.player)
          .text(act.action)
          .number(1.0)
          .integer(order++);
      a.boolean(act.allin).end_row();
    }
    for (const auto& player : hand.showdown)
      s.text(hand.id).text(player).text("").integer(0).end_row();
  }
  // COPY matches values to columns by position, so each list must name its columns in the order in
  // which the loop above appended the values. Swapping two text columns would load without an
  // error and give wrong flags.
  const std::vector<std::string> hc{"hand_id", "stake", "game_type", "is_short_deck"};
  const std::vector<std::string> pc{"hand_id", "seat", "name", "stack", "position"};
  const std::vector<std::string> ac{"hand_id", "street",       "player",  "action",
                                    "amount",  "action_order", "is_allin"};
  const std::vector<std::string> sc{"hand_id", "player", "cards", "won"};
  // Tables without rows are skipped, for example showdown when no hand of the batch reached one.
  if (!h.empty()) c.copy_from_stdin("hands", hc, h.data());
  if (!p.empty()) c.copy_from_stdin("players", pc, p.data());
  if (!a.empty()) c.copy_from_stdin("actions", ac, a.data());
  if (!s.empty()) c.copy_from_stdin("showdown", sc, s.data());
}

std::vector<std::string> ids_of(const std::vector<TestHand>& hands) {
  std::vector<std::string> ids;
  for (const auto& hand : hands) ids.push_back(hand.id);
  return ids;
}

// ---------------------------------------------------------------------------
// The golden fixture.

const json& golden() {
  // A function-local static is initialised once, so the file is read and parsed on first use and
  // later calls share the document. A file that cannot be opened yields no input, and the parse
  // throws.
  static const json doc = [] {
    std::ifstream in(std::string(VELMARN_TEST_DATA_DIR) + "/flags/golden_hands.json");
    return json::parse(in);
  }();
  return doc;
}

TestHand hand_from_json(const json& j, const std::string& id) {
  TestHand hand;
  hand.id = id;
  // The document is const, and operator[] on a const json object requires the key to exist. The
  // fixture therefore has to spell out a missing stake or game type as null instead of leaving the
  // key away.
  if (!j["stake"].is_null()) hand.stake = j["stake"].get<double>();
  if (!j["game_type"].is_null()) hand.game_type = j["game_type"].get<std::string>();
  for (const auto& p : j["players"]) hand.players.push_back({p[0], p[1], p[2].get<double>()});
  for (const auto& a : j["actions"]) hand.actions.push_back(parse_act(a.get<std::string>()));
  for (const auto& s : j["showdown"]) hand.showdown.push_back(s);
  return hand;
}

// The prefix goes in front of the fixture's id, which lets many_hands repeat the same hands
// without key clashes: prefix "1000" turns hand "105" into "1000105".
std::vector<TestHand> golden_hands(const std::string& id_prefix = "") {
  std::vector<TestHand> hands;
  for (const auto& j : golden()["hands"])
    hands.push_back(hand_from_json(j, id_prefix + j["id"].get<std::string>()));
  return hands;
}

// Expected text of a value as the server prints it (t/f for booleans).
std::optional<std::string> expected_text(const json& v) {
  // A JSON null stays distinct from any text, so a NULL column is not confused with an empty
  // string. Numbers go through default stream formatting, which drops trailing zeros: 3 gives "3"
  // and 0.5 gives "0.5". The server may print a decimal differently, which is why
  // expect_golden_rows compares stack and stake by value.
  if (v.is_null()) return std::nullopt;
  if (v.is_boolean()) return v.get<bool>() ? "t" : "f";
  if (v.is_string()) return v.get<std::string>();
  std::ostringstream out;
  out << v.get<double>();
  return out.str();
}

// Positions outside the map, such as the blinds, get 0. The ranks run from 1 to 6, so 0 cannot be
// mistaken for one of them.
int position_order(const std::string& position) {
  static const std::map<std::string, int> ORDER{{"UTG", 1}, {"UTG+1", 2}, {"MP", 3},
                                                {"HJ", 4},  {"CO", 5},    {"BTN", 6}};
  auto it = ORDER.find(position);
  return it == ORDER.end() ? 0 : it->second;
}

using Row = std::map<std::string, std::optional<std::string>>;

// Every flag row of the table as text, keyed by (hand, player).
std::map<std::pair<std::string, std::string>, Row> read_flags(pg::Connection& c) {
  // Reads each column by name, so the map follows the table's definition without a list of its
  // own. The key columns are dereferenced directly, which relies on both being NOT NULL. The read
  // leaves its transaction open; the caller ends it.
  std::map<std::pair<std::string, std::string>, Row> rows;
  auto result = c.exec("SELECT * FROM hand_action_flags");
  for (const auto& r : result) {
    Row row;
    for (int i = 0; i < result.columns(); ++i) {
      row[std::string(result.column_name(i))] =
          r[i].is_null() ? std::nullopt : std::optional<std::string>(std::string(r[i].view()));
    }
    rows[{*row["hand_id"], *row["player_name"]}] = row;
  }
  return rows;
}

// A digest of the whole table, for comparing two fills. Ends its read so the
// test connection holds no lock on the table.
std::string table_digest(pg::Connection& c) {
  // Rows are aggregated in key order, because the order in which they were inserted differs
  // between sequential and parallel fills. An empty table makes string_agg return NULL, which
  // COALESCE turns into an empty text, so its digest is exactly "0:".
  auto digest = c.exec(
                     "SELECT count(*) || ':' || COALESCE(md5(string_agg(f::text, '|' ORDER BY "
                     "hand_id, player_name)), '') "
                     "FROM hand_action_flags f")
                    .scalar<std::string>();
  c.commit();
  return digest;
}

std::string show(const std::optional<std::string>& v) {
  return v ? "'" + *v + "'" : "NULL";
}

class HandActionFlagsTest : public testing::DatabaseTest {
 protected:
  // The connection is opened on first use and then kept for the whole test. Statements in a test
  // thus share one session and, until a commit or rollback, one transaction.
  pg::Connection& conn() {
    if (!m_conn) m_conn.emplace(database().connect());
    return *m_conn;
  }
  // The populate call leaves its work uncommitted, so this helper adds the commit. Tests that need
  // the open transaction call populate_flags_for_hands themselves.
  void fill(const std::vector<std::string>& ids) {
    populate_flags_for_hands(conn(), ids);
    conn().commit();
  }

 private:
  std::optional<pg::Connection> m_conn;
};

// ---------------------------------------------------------------------------

// Compares every column of every golden hand's rows with what the fixture
// says the hand decides.
void expect_golden_rows(pg::Connection& conn) {
  // Expected values are built in layers, each overwriting the one before: column defaults, then
  // base values from the seat list, then the fixture's values for the hand, then those for the
  // player. The fixture has to list just the columns that differ from the defaults.
  auto rows = read_flags(conn);
  std::size_t expected_rows = 0;
  for (const auto& j : golden()["hands"]) {
    const std::string id = j["id"];
    const std::string label = "hand " + id + " (" + j["case"].get<std::string>() + ")";
    if (j.value("no_rows", false)) {
      // A hand marked no_rows must be absent for each of its players. It adds nothing to
      // expected_rows, so the size check at the end also catches rows that belong to no expected
      // player.
      for (const auto& p : j["players"]) EXPECT_EQ(rows.count({id, p[0]}), 0u) << label;
      continue;
    }
    for (const auto& p : j["players"]) {
      ++expected_rows;
      const std::string name = p[0];
      auto found = rows.find({id, name});
      ASSERT_NE(found, rows.end()) << label << ": no row for " << name;
      const Row& row = found->second;

      // Start from the defaults of each kind of column, then the hand's and
      // the player's values.
      std::map<std::string, json> expect;
      for (const auto& column : HAND_ACTION_FLAGS_COLUMNS) {
        // Plain flags default to false and the other kinds to NULL. An all-in flag has three
        // states, so its NULL must not be read as false.
        expect[std::string(column.name)] =
            column.kind == FlagColumnKind::Flag ? json(false) : json(nullptr);
      }
      expect["hand_id"] = id;
      expect["player_name"] = name;
      expect["position"] = p[1];
      expect["stack"] = p[2];
      expect["stake"] = j["stake"];
      expect["player_count"] = j["players"].size();
      expect["position_order"] = position_order(p[1]);
      // These two orders are expected as 0 instead of the NULL default, unless the fixture's
      // values for the hand or the player say otherwise.
      expect["first_pfr_position_order"] = 0;
      expect["isolator_position_order"] = 0;
      for (const auto& [k, v] : j["hand"].items()) {
        // Without this check a misspelled column in the fixture would only add an entry to the map
        // that the comparison below never reads, and the intended expectation would be lost
        // silently.
        ASSERT_TRUE(expect.count(k)) << label << ": unknown column " << k;
        expect[k] = v;
      }
      if (j["rows"].contains(name)) {
        for (const auto& [k, v] : j["rows"][name].items()) {
          ASSERT_TRUE(expect.count(k)) << label << ": unknown column " << k;
          expect[k] = v;
        }
      }
      for (const auto& column : HAND_ACTION_FLAGS_COLUMNS) {
        const std::string c(column.name);
        auto want = expected_text(expect[c]);
        auto got = row.at(c);
        // Stack and stake are compared as numbers, since "100" and "100.00" are the same amount.
        // If one side is NULL the text comparison below handles it and reports the mismatch.
        if ((c == "stack" || c == "stake") && want && got) {
          EXPECT_DOUBLE_EQ(std::stod(*got), std::stod(*want)) << label << " " << name << " " << c;
        } else {
          EXPECT_EQ(got, want) << label << ", " << name << ", " << c << ": got " << show(got)
                               << ", expected " << show(want);
        }
      }
    }
  }
  EXPECT_EQ(rows.size(), expected_rows);
  conn.commit();
}

TEST_F(HandActionFlagsTest, GoldenHandsGetTheValueOfEveryColumn) {
  auto hands = golden_hands();
  store_hands(conn(), hands);
  conn().commit();
  fill(ids_of(hands));
  expect_golden_rows(conn());
}

TEST_F(HandActionFlagsTest, UpdatesBringStoredRowsBackToTheirValues) {
  // Rows that exist before the batch keep their base columns and get every
  // other column from the update steps alone.
  auto hands = golden_hands();
  store_hands(conn(), hands);
  conn().commit();
  fill(ids_of(hands));
  std::string scramble;
  // Adds one assignment that is meant to alter the column in every row, chosen by the column's
  // kind. The lookup dereferences its result without a test for the end, so the step lists may
  // name only columns of HAND_ACTION_FLAGS_COLUMNS; TheStepsShareTheColumnsOut checks that.
  auto add = [&](std::string_view column) {
    const auto kind =
        std::find_if(HAND_ACTION_FLAGS_COLUMNS.begin(), HAND_ACTION_FLAGS_COLUMNS.end(),
                     [&](const auto& c) { return c.name == column; })
            ->kind;
    const std::string c(column);
    if (!scramble.empty()) scramble += ", ";
    switch (kind) {
      case FlagColumnKind::Flag:
        // Negation changes a flag whatever it held; setting a fixed TRUE would leave rows that
        // already held TRUE untouched.
        scramble += c + " = NOT " + c;
        break;
      case FlagColumnKind::Order:
        // 9 lies outside the position orders 0 to 6, so it cannot match a correct value by
        // accident.
        scramble += c + " = 9";
        break;
      case FlagColumnKind::AllIn:
        // NULL becomes TRUE, and both TRUE and FALSE become NULL through the missing ELSE. A plain
        // NOT would leave NULL as NULL and so miss those rows.
        scramble += c + " = CASE WHEN " + c + " IS NULL THEN TRUE END";
        break;
      default:
        scramble += c + " = 'scrambled'";
    }
  };
  for (auto c : haf::LIMP_AND_POSITION_COLUMNS) add(c);
  for (auto c : haf::LEVELS_COLUMNS) add(c);
  for (auto c : haf::LEVEL5_COLUMNS) add(c);
  // The update has no WHERE clause, so each stored row is scrambled. The second fill finds the
  // rows already there, and only the update steps can put the values right.
  conn().exec("UPDATE hand_action_flags SET " + scramble);
  conn().commit();
  fill(ids_of(hands));
  expect_golden_rows(conn());
}

TEST(HandActionFlagsColumns, TheStepsShareTheColumnsOut) {
  // 64 base columns (key and dimensions included) and the three updates'
  // own: every column exactly once.
  std::set<std::string_view> owned;
  // insert() reports false for a name already present, so a column claimed by two steps, or twice
  // by one, fails with its name. Such a column would depend on which step ran last.
  for (auto c : haf::LIMP_AND_POSITION_COLUMNS) EXPECT_TRUE(owned.insert(c).second) << c;
  for (auto c : haf::LEVELS_COLUMNS) EXPECT_TRUE(owned.insert(c).second) << c;
  for (auto c : haf::LEVEL5_COLUMNS) EXPECT_TRUE(owned.insert(c).second) << c;
  std::set<std::string_view> all;
  for (const auto& c : HAND_ACTION_FLAGS_COLUMNS) all.insert(c.name);
  // A set drops duplicates, so a size equal to the column count also proves that no name is listed
  // twice. Subtracting the columns owned by updates leaves those that the insert alone supplies.
  EXPECT_EQ(all.size(), HAND_ACTION_FLAGS_COLUMN_COUNT);
  for (auto c : owned) EXPECT_TRUE(all.count(c)) << c;
  EXPECT_EQ(all.size() - owned.size(), 64u);
}

TEST_F(HandActionFlagsTest, TableDefinitionMatchesTheColumnList) {
  // The migration created the table from SQL_CREATE_TABLE and SQL_CREATE_INDEXES.
  auto columns = conn().exec(
      "SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns "
      "WHERE table_name = 'hand_action_flags' ORDER BY ordinal_position");
  // The count is asserted before the loop because the loop indexes both lists by the same
  // position. Sorting by ordinal_position makes the order of the columns part of the check, not
  // just their names.
  ASSERT_EQ(static_cast<std::size_t>(columns.rows()), HAND_ACTION_FLAGS_COLUMN_COUNT);
  for (std::size_t i = 0; i < HAND_ACTION_FLAGS_COLUMN_COUNT; ++i) {
    const auto& want = HAND_ACTION_FLAGS_COLUMNS[i];
    auto r = columns[static_cast<int>(i)];
    EXPECT_EQ(r.get<std::string>(0), want.name);
    const auto type = r.get<std::string>(1);
    // Flag columns must be NOT NULL with default false, while all-in columns must accept NULL.
    // Kinds without a case here are checked by name and position alone.
    switch (want.kind) {
      case FlagColumnKind::Flag:
        EXPECT_EQ(type, "boolean") << want.name;
        EXPECT_EQ(r.get<std::string>(2), "NO") << want.name;
        EXPECT_EQ(r.get<std::optional<std::string>>(3), "false") << want.name;
        break;
      case FlagColumnKind::AllIn:
        EXPECT_EQ(type, "boolean") << want.name;
        EXPECT_EQ(r.get<std::string>(2), "YES") << want.name;
        break;
      case FlagColumnKind::Name:
      case FlagColumnKind::Word:
        EXPECT_EQ(type, "character varying") << want.name;
        break;
      case FlagColumnKind::Key:
        EXPECT_EQ(type, "character varying") << want.name;
        EXPECT_EQ(r.get<std::string>(2), "NO") << want.name;
        break;
      default:
        break;
    }
  }
  auto indexes = conn().exec(
      "SELECT indexname FROM pg_indexes WHERE tablename = 'hand_action_flags' AND indexname LIKE "
      "'idx_haf_%'");
  EXPECT_EQ(indexes.rows(), 16);
  // Numbering the entries of indkey keeps the order of the columns within the primary key. The
  // check therefore tells (hand_id, player_name) from the reverse, which would serve lookups by
  // hand poorly.
  auto key = conn().exec(
      "SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM pg_index i "
      "CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, n) "
      "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
      "WHERE i.indrelid = 'hand_action_flags'::regclass AND i.indisprimary");
  EXPECT_EQ(key.scalar<std::string>(), "hand_id,player_name");
}

TEST_F(HandActionFlagsTest, RunningTheStepsTwiceChangesNothing) {
  auto hands = golden_hands();
  store_hands(conn(), hands);
  conn().commit();
  fill(ids_of(hands));
  const auto first = table_digest(conn());
  fill(ids_of(hands));
  EXPECT_EQ(table_digest(conn()), first);
  // A row that already exists keeps its first insert; the updates bring
  // their own columns back to the computed values.
  conn().exec(
      "UPDATE hand_action_flags SET is_cbet_flop = NOT is_cbet_flop, is_ip_postflop = TRUE, "
      "hand_went_to_showdown = NOT hand_went_to_showdown WHERE hand_id = '103'");
  conn().commit();
  fill(ids_of(hands));
  // The digest covers whole rows, so it returns to the first value only if each of the columns
  // changed above was computed again for every player of the hand.
  EXPECT_EQ(table_digest(conn()), first);
}

TEST_F(HandActionFlagsTest, ShortDeckOnlyBatchInsertsNothing) {
  std::vector<TestHand> hands;
  for (const auto& hand : golden_hands()) {
    // The first digit of a fixture id carries the group, and the assertion on three hands guards
    // that convention. If the ids were renumbered, an empty batch would otherwise pass this test
    // for the wrong reason.
    if (hand.id.front() == '2') hands.push_back(hand);  // the Short Deck and untyped hands
  }
  ASSERT_EQ(hands.size(), 3u);
  store_hands(conn(), hands);
  conn().commit();
  auto timings = populate_flags_for_hands(conn(), ids_of(hands), true);
  conn().commit();
  EXPECT_EQ(conn().exec("SELECT count(*) FROM hand_action_flags").scalar<int>(), 0);
  ASSERT_TRUE(timings);
  // Each step is timed and reported in its fixed order even though the batch produces no rows.
  ASSERT_EQ(timings->size(), haf::STEP_NAMES.size());
  for (std::size_t i = 0; i < timings->size(); ++i) {
    EXPECT_EQ((*timings)[i].first, haf::STEP_NAMES[i]);
    EXPECT_GE((*timings)[i].second, 0.0);
  }
}

TEST_F(HandActionFlagsTest, StackRangeBoundariesAndUnusableStakes) {
  struct Case {
    std::optional<double> stake;
    double stack;
    std::string range;
  };
  // The range follows from stack divided by stake: 100 / 2 is 50 and falls in "50-70 BB", while 99
  // / 2 is 49.5 and stays in "0-50 BB". Lower bounds are included and upper bounds are not, so 70
  // opens the next range.
  const std::vector<Case> cases = {
      {2, 100, "50-70 BB"},       // exactly 50 big blinds: lower bound included
      {2, 99, "0-50 BB"},         //
      {1, 69.99, "50-70 BB"},     //
      {1, 70, "70-90 BB"},        //
      {1, 90, "90-120 BB"},       //
      {1, 120, "120-160 BB"},     //
      {1, 159.99, "120-160 BB"},  //
      {1, 160, "160-200 BB"},     //
      {1, 200, "200+ BB"},        //
      {0.1, 5, "50-70 BB"},       // decimal amounts divide exactly
      {0.14, 7, "50-70 BB"},      //
      {0.02, 1.4, "70-90 BB"},    //
      {0, 100, "200+ BB"},        // no usable big blind: the open-ended range
      {std::nullopt, 100, "200+ BB"},
  };
  std::vector<TestHand> hands;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TestHand hand;
    hand.id = "9" + std::to_string(i);
    hand.stake = cases[i].stake;
    // A game type is needed here because untyped hands get no flag rows, which would leave nothing
    // to compare. A missing stake does not exclude a hand.
    hand.game_type = "Hold'em No Limit";
    hand.players = {{"Ann", "BTN", cases[i].stack}, {"Bob", "CO", 50}};
    hand.actions = {parse_act("preflop Ann ante"), parse_act("preflop Bob ante"),
                    parse_act("preflop Ann button blind"), parse_act("preflop Bob fold")};
    hands.push_back(hand);
  }
  store_hands(conn(), hands);
  conn().commit();
  fill(ids_of(hands));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = conn().exec(
        "SELECT stack_range FROM hand_action_flags WHERE hand_id = $1 AND player_name = 'Ann'",
        hands[i].id);
    // The row is asserted before its value is read. A missing stake is printed as -1 in the
    // message, to tell it from the case with stake 0.
    ASSERT_EQ(r.rows(), 1) << "stake " << cases[i].stake.value_or(-1) << " stack "
                           << cases[i].stack;
    EXPECT_EQ(r.scalar<std::string>(), cases[i].range)
        << "stake " << cases[i].stake.value_or(-1) << " stack " << cases[i].stack;
  }
}

TEST_F(HandActionFlagsTest, BatchRunLeavesTheCallersPlannerSettingsAlone) {
  auto hands = golden_hands();
  store_hands(conn(), hands);
  std::vector<std::string> before;
  // The settings are read inside the transaction that the fill will use. Comparing them again
  // before any commit or rollback shows that the fill itself restores them and does not leave that
  // to the end of the transaction.
  for (const auto& [name, value] : haf::FILL_PLANNER_SETTINGS) {
    before.push_back(conn().exec("SELECT current_setting($1)", name).scalar<std::string>());
  }
  populate_flags_for_hands(conn(), ids_of(hands));
  std::size_t i = 0;
  for (const auto& [name, value] : haf::FILL_PLANNER_SETTINGS) {
    EXPECT_EQ(conn().exec("SELECT current_setting($1)", name).scalar<std::string>(), before[i++])
        << name;
  }
  EXPECT_EQ(conn().transaction_status(),
            pg::TransactionStatus::InTransaction);  // nothing committed
  // The rollback removes the hands together with their flags, which would fail if the fill had
  // committed on its own.
  conn().rollback();
  EXPECT_EQ(conn().exec("SELECT count(*) FROM hand_action_flags").scalar<int>(), 0);
}

TEST_F(HandActionFlagsTest, EmptyIdListDoesNothing) {
  testing::LogCapture logs("database.hand_action_flags");
  // Without the timing argument the result is empty as an optional; with it the optional holds an
  // empty list. Callers can thus tell "not measured" from "measured, no steps".
  EXPECT_FALSE(populate_flags_for_hands(conn(), {}).has_value());
  auto timings = populate_flags_for_hands(conn(), {}, true);
  ASSERT_TRUE(timings.has_value());
  EXPECT_TRUE(timings->empty());
  EXPECT_TRUE(logs.contains("No hand_ids to process for hand_action_flags"));

  // The parallel variant must return before it borrows a pooled connection, so the hit count may
  // not move. The callback fails the test if progress is reported for an empty run.
  const auto hits = get_connection_pool()->get_stats().pool_hits;
  auto result = populate_flags_parallel({}, 4, 2, true, [](std::size_t, std::size_t) { FAIL(); });
  EXPECT_EQ(result.batches, 0u);
  EXPECT_EQ(result.hands_processed, 0u);
  EXPECT_EQ(result.workers, 0);
  EXPECT_TRUE(result.phase_breakdown.empty());
  EXPECT_EQ(get_connection_pool()->get_stats().pool_hits, hits);
}

TEST(HandActionFlagsWorkers, DefaultCountIsAtMostFourAndTwoWhenUnknown) {
  // The count is the smaller of the processor count and 4. Zero is what the standard library
  // reports when the number of processors is unknown, and it maps to 2.
  const std::vector<std::pair<unsigned, int>> cases = {{16, 4}, {8, 4}, {4, 4},
                                                       {3, 3},  {1, 1}, {0, 2}};
  for (const auto& [cores, workers] : cases)
    EXPECT_EQ(default_flag_workers(cores), workers) << cores;
}

// Many copies of the golden hands under new ids.
std::vector<TestHand> many_hands(int copies) {
  std::vector<TestHand> hands;
  // Prefixes start at 1000 and so have four digits, which the failing-batch test relies on when it
  // cuts them off with substr(4). Each copy keeps the fixture's order: hand 105, fifth in the
  // fixture, is at index 4 of the first copy.
  for (int i = 0; i < copies; ++i) {
    for (auto& hand : golden_hands(std::to_string(1000 + i))) hands.push_back(std::move(hand));
  }
  return hands;
}

TEST_F(HandActionFlagsTest, ParallelFillAndRebuildEqualTheImportPath) {
  auto hands = many_hands(12);  // 168 hands, 36 of them without rows
  store_hands(conn(), hands);
  conn().commit();
  auto ids = ids_of(hands);

  // Import path: consecutive batches on one transaction, one commit.
  for (std::size_t start = 0; start < ids.size(); start += 50) {
    std::vector<std::string> batch(ids.begin() + start,
                                   ids.begin() + std::min(ids.size(), start + 50));
    populate_flags_for_hands(conn(), batch);
  }
  conn().commit();
  const auto import_digest = table_digest(conn());
  // rfind with start 0 returns 0 only when the text begins with "0:", the digest of an empty
  // table. Without this check, two fills that both stored nothing would count as equal.
  ASSERT_NE(import_digest.rfind("0:", 0), 0u);

  conn().exec("TRUNCATE hand_action_flags");
  // TRUNCATE holds an exclusive lock until its transaction ends. The parallel fill works on other
  // connections and would wait for that lock if the commit were missing.
  conn().commit();
  auto result = populate_flags_parallel(ids, 17, 3, true);
  // 168 hands in batches of 17 make nine full batches and one of 15. The processed count includes
  // the hands that get no rows, so it equals the number of ids.
  EXPECT_EQ(result.batches, 10u);
  EXPECT_EQ(result.hands_processed, ids.size());
  EXPECT_EQ(result.workers, 3);
  ASSERT_EQ(result.phase_breakdown.size(), haf::STEP_NAMES.size());
  EXPECT_EQ(result.phase_breakdown.front().first, haf::STEP_CREATE_BATCH_PLAYERS);
  EXPECT_EQ(table_digest(conn()), import_digest);

  // The rebuild takes no ids and finds the hands itself: 168 in batches of 40 make five. It must
  // reproduce the same rows and finish with the 16 indexes in place.
  auto rebuild = rebuild_hand_action_flags(40, 2);
  EXPECT_EQ(rebuild.fill.hands_processed, ids.size());
  EXPECT_EQ(rebuild.fill.batches, 5u);
  EXPECT_EQ(table_digest(conn()), import_digest);
  EXPECT_EQ(conn()
                .exec("SELECT count(*) FROM pg_indexes WHERE tablename = 'hand_action_flags' "
                      "AND indexname LIKE 'idx_haf_%'")
                .scalar<int>(),
            16);
}

TEST_F(HandActionFlagsTest, ProgressCountsFollowTheBatches) {
  auto hands = many_hands(1);
  hands.resize(10);
  store_hands(conn(), hands);
  conn().commit();
  auto ids = ids_of(hands);

  std::vector<std::pair<std::size_t, std::size_t>> calls;
  auto record = [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); };
  auto sequential = populate_flags_parallel(ids, 4, 1, false, record);
  EXPECT_EQ(sequential.batches, 3u);
  EXPECT_EQ(sequential.hands_processed, 10u);
  EXPECT_TRUE(sequential.phase_breakdown.empty());
  // With one worker the batches finish in order, so ten hands in fours give running totals of 4, 8
  // and 10.
  const std::vector<std::pair<std::size_t, std::size_t>> in_order{{4, 10}, {8, 10}, {10, 10}};
  EXPECT_EQ(calls, in_order);

  calls.clear();
  auto parallel = populate_flags_parallel(ids, 4, 3, false, record);
  EXPECT_EQ(parallel.batches, 3u);
  ASSERT_EQ(calls.size(), 3u);
  // With three workers the finishing order is open, so the increments are compared as a multiset.
  // If the short batch finishes first, the totals are 2, 6 and 10, and the differences are still
  // 2, 4 and 4.
  std::multiset<std::size_t> steps;
  std::size_t last = 0;
  for (const auto& [done, total] : calls) {
    EXPECT_EQ(total, 10u);
    steps.insert(done - last);
    last = done;
  }
  EXPECT_EQ(steps, (std::multiset<std::size_t>{2, 4, 4}));
  EXPECT_EQ(last, 10u);
}

TEST_F(HandActionFlagsTest, FailingBatchRaisesWhileTheOthersStayCommitted) {
  auto hands = many_hands(2);  // 28 hands
  store_hands(conn(), hands);
  // One hand's rows are refused by the server.
  conn().exec_script(R"(
    CREATE FUNCTION refuse_hand() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN
      IF NEW.hand_id = '1000105' THEN RAISE EXCEPTION 'refused hand %', NEW.hand_id; END IF;
      RETURN NEW;
    END $$;
    CREATE TRIGGER refuse_hand BEFORE INSERT ON hand_action_flags FOR EACH ROW EXECUTE FUNCTION refuse_hand();)");
  conn().commit();
  auto ids = ids_of(hands);
  // The position decides which batch fails: index 4 divided by the batch size 4 is batch 1,
  // counting from 0. The expectations below depend on it, so it is asserted instead of assumed.
  const auto failing = std::find(ids.begin(), ids.end(), "1000105") - ids.begin();
  ASSERT_EQ(failing, 4);  // in the second batch of four

  auto hands_with_rows = [&] {
    std::set<std::string> out;
    for (const auto& r : conn().exec("SELECT DISTINCT hand_id FROM hand_action_flags"))
      out.insert(r.get<std::string>(0));
    conn().commit();
    return out;
  };
  auto batch_of = [&](const std::string& id) {
    return (std::find(ids.begin(), ids.end(), id) - ids.begin()) / 4;
  };

  {
    testing::LogCapture logs("database.hand_action_flags");
    EXPECT_THROW(populate_flags_parallel(ids, 4, 3), pg::DatabaseError);
    EXPECT_TRUE(logs.contains("Error populating hand_action_flags: "));
    EXPECT_TRUE(logs.contains("refused hand 1000105"));
  }
  // Every other batch ran and committed; the failing one left nothing.
  auto stored = hands_with_rows();
  for (const auto& hand : hands) {
    // Dropping the four-digit prefix leaves the fixture's id, whose first digit tells whether the
    // hand gets rows at all. Hands sharing batch 1 with the refused one must be missing too, since
    // a batch is committed as a whole or not at all.
    const bool gets_rows = hand.id.substr(4).front() == '1';  // not a Short Deck or untyped hand
    EXPECT_EQ(stored.count(hand.id) == 1, gets_rows && batch_of(hand.id) != 1) << hand.id;
  }

  // With one worker the batches after the failing one do not run.
  conn().exec("TRUNCATE hand_action_flags");
  conn().commit();
  EXPECT_THROW(populate_flags_parallel(ids, 4, 1), pg::DatabaseError);
  // Batch 0 was committed before the failure and may have rows; a row from any later batch would
  // mean that the single worker carried on.
  for (const auto& id : hands_with_rows()) EXPECT_EQ(batch_of(id), 0) << id;
}

// ---------------------------------------------------------------------------
// Flag rows computed on worker connections from the batch's own rows.

// The rows the import would hold for the test hands (a hand without stake or
// game type gets what the import stores for one: 0 and an empty text).
ImportRows import_rows_of(const std::vector<TestHand>& hands) {
  // Builds in memory what store_hands writes to the tables, with the same seat numbers, action
  // order and fixed amount. A FlagRowsJob needs this form because its worker connections cannot
  // see the caller's uncommitted hands.
  ImportRows rows;
  for (const auto& hand : hands) {
    HandRow h;
    h.hand_id = hand.id;
    h.stake = hand.stake.value_or(0.0);
    h.game_type = hand.game_type.value_or("");
    rows.hands.push_back(h);
    int seat = 1;
    for (const auto& player : hand.players)
      rows.players.push_back({hand.id, seat++, player.name, player.stack, player.position});
    int order = 0;
    for (const auto& act : hand.actions) {
      ActionRow a;
      a.hand_id = hand.id;
      a.street = act.street;
      a.player = act.player;
      a.action = act.action;
      a.amount = 1.0;
      a.action_order = order++;
      a.is_allin = act.allin;
      rows.actions.push_back(a);
    }
    for (const auto& player : hand.showdown) rows.showdown.push_back({hand.id, player, "", 0});
  }
  return rows;
}

// The four tables the flags read, written as the import writes them.
void store_import_rows(pg::Connection& c, const ImportRows& rows) {
  // Nothing is committed, so a test can fill flags next to the open rows and then roll back both.
  copy_hands(c, rows.hands);
  copy_players(c, rows.players);
  copy_actions(c, rows.actions);
  copy_showdown(c, rows.showdown);
}

// The digest inside the open transaction (nothing committed).
std::string open_digest(pg::Connection& c) {
  // The query builds the same text as table_digest, so results of the two functions can be
  // compared with each other.
  return c
      .exec(
          "SELECT count(*) || ':' || COALESCE(md5(string_agg(f::text, '|' ORDER BY "
          "hand_id, player_name)), '') FROM hand_action_flags f")
      .scalar<std::string>();
}

std::vector<std::vector<std::string>> batches_of(const std::vector<std::string>& ids,
                                                 std::size_t size) {
  std::vector<std::vector<std::string>> out;
  // Batches are consecutive and the last may be shorter: 56 ids in twenties give 20, 20 and 16. An
  // empty id list gives no batches.
  for (std::size_t start = 0; start < ids.size(); start += size)
    out.emplace_back(ids.begin() + start, ids.begin() + std::min(ids.size(), start + size));
  return out;
}

TEST_F(HandActionFlagsTest, WorkerRowsOfUncommittedHandsEqualThePlainBatchRun) {
  auto hands = many_hands(4);  // 56 hands, including Short Deck and untyped ones
  const ImportRows rows = import_rows_of(hands);
  const auto batches = batches_of(ids_of(hands), 20);

  // As the import does: the hands and their flags on one open transaction.
  store_import_rows(conn(), rows);
  for (const auto& batch : batches) populate_flags_for_hands(conn(), batch);
  const auto plain = open_digest(conn());
  // Undoing the plain run removes its hands and flags, so the worker run starts from the same
  // empty tables and can store the same ids again.
  conn().rollback();
  ASSERT_NE(plain.rfind("0:", 0), 0u);

  store_import_rows(conn(), rows);
  for (const auto& batch : batches) {
    FlagRowsJob job(rows, batch, 3);
    EXPECT_EQ(job.workers(), 3);
    const auto timings = populate_flags_for_hands(conn(), batch, job, true);
    ASSERT_TRUE(timings.has_value());
    EXPECT_EQ(timings->front().first, haf::STEP_CREATE_BATCH_PLAYERS);
    // The last step is checked as well as the digest, because the digest would be equal too if the
    // caller's connection had computed the rows itself.
    EXPECT_EQ(timings->back().first, haf::STEP_COPY_WORKER_ROWS);
  }
  EXPECT_EQ(open_digest(conn()), plain);
  conn().commit();
  EXPECT_EQ(table_digest(conn()), plain);

  // A job has no more workers than hands; the caller's own overload starts one.
  conn().exec("TRUNCATE hand_action_flags");
  conn().commit();
  FlagRowsJob small(rows, {hands[0].id, hands[1].id}, 8);
  // Eight workers are requested for two hands, and the job limits itself to one per hand.
  EXPECT_EQ(small.workers(), 2);
  for (const auto& batch : batches) populate_flags_for_hands(conn(), batch, rows);
  EXPECT_EQ(open_digest(conn()), plain);
  conn().rollback();
}

TEST_F(HandActionFlagsTest, StoredRowsOrOtherHandsLeaveTheBatchToTheCallersConnection) {
  auto hands = many_hands(2);
  const ImportRows rows = import_rows_of(hands);
  const auto ids = ids_of(hands);
  store_import_rows(conn(), rows);
  conn().commit();
  // One stored row with a value of the insert and one of the updates changed:
  // the insert keeps the first, the updates bring the second back.
  populate_flags_for_hands(conn(), {ids[0]});
  conn().exec(
      "UPDATE hand_action_flags SET is_limper = NOT is_limper, is_ip_postflop = NOT "
      "is_ip_postflop WHERE hand_id = $1",
      ids[0]);
  conn().commit();

  populate_flags_for_hands(conn(), ids);
  const auto plain = open_digest(conn());
  // The rollback undoes just this reference run. The altered row was committed before it, so the
  // cases below start from the same stored state.
  conn().rollback();

  {
    // Fresh worker rows would carry the computed is_limper for the stored hand, whereas the plain
    // run keeps the altered one. Equal digests therefore show that stored rows take precedence
    // over the job's rows.
    FlagRowsJob job(rows, ids, 2);
    populate_flags_for_hands(conn(), ids, job);
    EXPECT_EQ(open_digest(conn()), plain);
    conn().rollback();
  }
  {
    // Rows computed for other hands are not used.
    std::vector<std::string> others(ids.begin() + 1, ids.end());
    FlagRowsJob job(rows, others, 2);
    testing::LogCapture logs("database.hand_action_flags");
    populate_flags_for_hands(conn(), ids, job);
    EXPECT_TRUE(logs.contains("rows computed for other hands"));
    EXPECT_EQ(open_digest(conn()), plain);
    conn().rollback();
  }
  {
    // Workers that cannot build their tables (the caller holds one of the
    // permanent tables exclusively) give up; the caller fills the batch.
    conn().exec("LOCK TABLE hands IN ACCESS EXCLUSIVE MODE");
    // Stored rows alone would already send the batch to the caller's connection. Deleting them
    // leaves the failure of the workers as the reason for the fallback.
    conn().exec("DELETE FROM hand_action_flags");
    std::string fresh;
    {
      pg::Savepoint before(conn(), "before_fill");
      populate_flags_for_hands(conn(), ids);
      fresh = open_digest(conn());
    }
    testing::LogCapture logs("database.hand_action_flags");
    populate_flags_for_hands(conn(), ids, rows);
    EXPECT_TRUE(logs.contains("worker rows failed"));
    EXPECT_EQ(open_digest(conn()), fresh);
    conn().rollback();
  }
}

TEST_F(HandActionFlagsTest, ARefusedWorkerRowFailsTheBatch) {
  auto hands = many_hands(1);
  const ImportRows rows = import_rows_of(hands);
  // The trigger refuses each insert into the flag table, and PostgreSQL fires such triggers for
  // COPY as well. Unlike workers that give up early, a refusal by the target table is an error of
  // the batch and must reach the caller.
  conn().exec_script(R"(
    CREATE FUNCTION refuse_flags() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN RAISE EXCEPTION 'refused flag row'; END $$;
    CREATE TRIGGER refuse_flags BEFORE INSERT ON hand_action_flags FOR EACH ROW EXECUTE FUNCTION refuse_flags();)");
  conn().commit();
  store_import_rows(conn(), rows);
  testing::LogCapture logs("database.hand_action_flags");
  // The exception is caught by hand because its message is checked as well as its type: the
  // server's own text has to survive up to the caller.
  try {
    populate_flags_for_hands(conn(), ids_of(hands), rows);
    ADD_FAILURE() << "no error";
  } catch (const pg::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("refused flag row"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(logs.contains("Error populating hand_action_flags: "));
  // After a server error the transaction accepts no further statements until it is rolled back.
  conn().rollback();
}

// Half the processor count is rounded down and then held between 2 and 8: 15 gives 7, 1 gives 0
// and is raised to 2, and 64 gives 32 and is cut to 8. An unknown count of 0 also ends at 2.
TEST(HandActionFlagsWorkers, RowWorkersAreHalfTheProcessorsBetweenTwoAndEight) {
  EXPECT_EQ(default_flag_row_workers(0), 2);
  EXPECT_EQ(default_flag_row_workers(1), 2);
  EXPECT_EQ(default_flag_row_workers(6), 3);
  EXPECT_EQ(default_flag_row_workers(15), 7);
  EXPECT_EQ(default_flag_row_workers(64), 8);
}

}  // namespace
}  // namespace velmarn
