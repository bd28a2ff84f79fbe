// The sequence analysis queries: a fixture of hand-written hands whose rows
// are known (responses, EV by sizing, drill-down hand ids, filters, summary),
// and generated hands imported end to end whose rows must equal a direct
// count over the stored actions.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "GUI/dialogs/_sequence_analysis_service.h"
#include "cache_data/stats_resolver.h"
#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "filter_fixtures.h"
#include "import/import_test_support.h"
#include "shared/alias_resolver.h"
#include "support/test_database.h"

namespace velmarn {
namespace {


// Base for the tests on hand-written hands. The rows these tests expect, such as hand ids S01 to
// S10 and the total of 11 hands, come from the fixture inserted in SetUp, so a change to that
// fixture changes the numbers here.
class SequenceAnalysisTest : public testing::DatabaseTest {
 protected:
  // The base SetUp has to run first, because the fixture rows are inserted into the database it
  // prepares.
  void SetUp() override {
    DatabaseTest::SetUp();
    testing::insert_sequence_fixture();
  }
  // The shared starting point: the flop continuation bets of Hero, which match 8 hands. Tests copy
  // it and change one field, so a different count can be traced to that field.
  static FilterParams hero_cbet() {
    FilterParams p;
    p.player_selection = "Hero";
    p.player_names = {"Hero"};
    p.stat_id = "cbet_flop";
    return p;
  }
};

// The counts add up to 8, so one hand is 12.5 percent and two are 25. A call and an all-in call
// after a raise stay separate rows here, although the drill-down further down joins them.
TEST_F(SequenceAnalysisTest, ResponsesAreTheHandsThatFollowedTheTrigger) {
  const std::vector<ResponseRow> expected = {
      {"call", "-", "-", 2, 25.0},      {"raise", "call", "-", 2, 25.0},
      {"fold", "-", "-", 1, 12.5},      {"raise", "call", "Allin", 1, 12.5},
      {"raise", "fold", "-", 1, 12.5},  {"raise", "raise", "Overpot", 1, 12.5},
  };
  EXPECT_EQ(execute_sequence_query(hero_cbet()), expected);
}

// Pins how a zero stake is treated: the hand still counts in n and in the percentage, but not in
// the average. The Half Pot row has n 4 and an average over 3 hands: -38 big blinds / 3 * 100 =
// -1266.7.
TEST_F(SequenceAnalysisTest, EvBySizingSkipsAZeroStake) {
  const std::vector<EVRow> expected = {
      {"bet", "Half Pot", 4, 50.0, -1266.7},
      {"bet", "2/3 Pot", 2, 25.0, 100.0},
      {"bet", "3/4 Pot", 1, 12.5, -400.0},
      {"bet", "Full Pot", 1, 12.5, 600.0},
  };
  EXPECT_EQ(execute_ev_query(hero_cbet()), expected);

  // A group of zero-stake hands only has no EV.
  FilterParams p = hero_cbet();
  auto conn = get_postgres_connection();
  // S03 and S04 are the two hands of the 2/3 Pot row. With both stakes at zero nothing is left to
  // average, so the row must stay with n 2 and an empty EV rather than vanish or divide by zero.
  conn->exec("UPDATE hands SET stake = 0 WHERE hand_id IN ('S03', 'S04')");
  // Without the commit a query on another connection would still read the old stakes.
  conn->commit();
  const auto rows = execute_ev_query(p);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].n, 2);
  EXPECT_FALSE(rows[1].evbb100);
}

// Each case gives the cells of a displayed row and the hands it must open. Ids are sorted before
// comparing, so the order in which the query returns them is not part of the contract.
TEST_F(SequenceAnalysisTest, DrillDownsListTheHandsOfARow) {
  const FilterParams p = hero_cbet();
  struct Case {
    const char* name;
    // The values are positional: the opponents' action, the hero's answer and its size, then the
    // trigger's action and its size. An empty value sets no condition.
    HandIdFilters row;
    std::vector<std::string> expected;
  };
  // A dash means different things by column. As an answer it demands that the hero did not act
  // again, as in S02. As a size it sets no condition, so raise, call, dash also returns the all-in
  // call S05, and a dash for the trigger size returns all 8 hands.
  const std::vector<Case> cases = {
      {"raise then call, the all-in call included", {"raise", "call", "-"}, {"S01", "S04", "S05"}},
      {"raise then the all-in call", {"raise", "calls", "Allin"}, {"S05"}},
      {"both spellings", {"raises", "calls", std::nullopt}, {"S01", "S04", "S05"}},
      {"no answer of the hero", {"fold", "-", "-"}, {"S02"}},
      {"no answer, other mark", {"call", "--", "N/A"}, {"S07", "S09"}},
      {"a re-raise of its size", {"raise", "raise", "Overpot"}, {"S03"}},
      {"trigger sizing", {{}, {}, {}, "bet", "Half Pot"}, {"S01", "S02", "S05", "S07"}},
      {"trigger without a size", {{}, {}, {}, "bets", "-"},
       {"S01", "S02", "S03", "S04", "S05", "S07", "S08", "S09"}},
      {"nothing matches", {"check", {}, {}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::sorted(fetch_hand_ids(p, c.row)), c.expected) << c.name;
  }
  // With no player names the query covers every player, so the hero has to be returned beside the
  // hand id: S10 belongs to Other and appears in this list but in none of the cases above.
  const auto heroes = fetch_hand_heroes(FilterParams{{}, {}, "cbet_flop"}, {"call", "-", "-"});
  std::set<std::pair<std::string, std::string>> got(heroes.begin(), heroes.end());
  EXPECT_EQ(got, (std::set<std::pair<std::string, std::string>>{
                     {"S07", "Hero"}, {"S09", "Hero"}, {"S10", "Other"}}));
  // An unknown statistic gives no hands, not an error.
  EXPECT_TRUE(fetch_hand_ids(FilterParams{{}, {}, "vpip"}, {}).empty());
}

// Compares total hands instead of single rows, which shows that a filter reached the query without
// repeating the row breakdown. Without a further filter Hero has 8 hands; covering every player
// adds the one of Other and gives 9.
TEST_F(SequenceAnalysisTest, FiltersNarrowTheHeroRows) {
  // Sums n over the response rows. Each hand falls in one row, so the sum is the number of hands
  // that passed the filters.
  auto total = [](const FilterParams& p) {
    long long n = 0;
    for (const auto& r : execute_sequence_query(p)) n += r.n;
    return n;
  };
  struct Case {
    const char* name;
    FilterParams params;
    long long hands;
  };
  // Builds a case from the base parameters and one change. The copy is made inside, so cases
  // cannot affect each other.
  auto with = [](auto change) {
    FilterParams p = hero_cbet();
    change(p);
    return p;
  };
  // An unknown table size or board key is ignored and leaves the 8 hands, whereas an unknown
  // player name is a real condition and gives 0. Callers therefore get no signal that a key was
  // misspelt.
  const std::vector<Case> cases = {
      {"every player", FilterParams{{}, {}, "cbet_flop"}, 9},
      {"another player", with([](FilterParams& p) { p.player_names = {"Other"}; }), 1},
      {"nobody of that name", with([](FilterParams& p) { p.player_names = {"Nobody"}; }), 0},
      {"position", with([](FilterParams& p) { p.position = "CO"; }), 1},
      {"table size", with([](FilterParams& p) { p.table_size_key = "HU"; }), 1},
      {"unknown table size: no filter", with([](FilterParams& p) { p.table_size_key = "9way"; }), 8},
      {"stack range", with([](FilterParams& p) { p.stack_range_key = "0-50 BB"; }), 1},
      {"paired flop", with([](FilterParams& p) { p.board_key = "flop_paired"; }), 1},
      {"monotone flop, the same hand", with([](FilterParams& p) { p.board_key = "flop_monotone"; }), 1},
      {"dry flop", with([](FilterParams& p) { p.board_key = "flop_dry"; }), 0},
      {"unknown board key: no filter", with([](FilterParams& p) { p.board_key = "wet"; }), 8},
      {"another trigger", with([](FilterParams& p) { p.stat_id = "cbet_turn"; }), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(total(c.params), c.hands) << c.name;

  FilterParams bad = hero_cbet();
  bad.stat_id = "vpip";
  // The sequence and EV queries throw for an unknown statistic, unlike the hand id query, which
  // returns an empty list. The message is compared letter by letter, so rewording it breaks this
  // test.
  try {
    execute_sequence_query(bad);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Statistica trigger non valida: vpip");
  }
  EXPECT_THROW(execute_ev_query(bad), std::exception);
}

// Puts a string with a quote and a second SQL statement in the text filters. It must match
// nothing, and the final count of 11 hands shows that the DELETE inside it did not run.
TEST_F(SequenceAnalysisTest, HostileNamesAndKeysStayData) {
  const std::string hostile = "Hero'); DELETE FROM hands; --";
  FilterParams p = hero_cbet();
  p.player_names = {hostile};
  p.position = hostile;
  p.stack_range_key = hostile;
  EXPECT_TRUE(execute_sequence_query(p).empty());
  EXPECT_TRUE(execute_ev_query(p).empty());
  EXPECT_TRUE(fetch_hand_ids(hero_cbet(), {hostile, hostile, hostile, hostile, hostile}).empty());
  EXPECT_EQ(testing::count_rows("SELECT count(*) FROM hands"), 11);
}

// The summary adds numerators and denominators before dividing. For 3 of 10 and 1 of 5 that is 4 /
// 15 = 26.67 percent, where averaging the stored 30 and 20 would give 25.
TEST_F(SequenceAnalysisTest, SummaryAddsTheMembersCells) {
  {
    auto conn = get_postgres_connection();
    // NULL in position, stack range and player count marks the cell over all hands. The BTN row is
    // a separate cell and must not be added to it, or the first check would see 6 of 19.
    conn->exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, position, stack_range, "
        "player_count, stat_value, count_value, sample_size) VALUES "
        "('Hero', 'cbet_flop', NULL, NULL, NULL, 30, 3, 10),"
        "('Other', 'cbet_flop', NULL, NULL, NULL, 20, 1, 5),"
        "('Hero', 'cbet_flop', 'BTN', NULL, NULL, 50, 2, 4)");
    conn->commit();
  }
  FilterParams p = hero_cbet();
  // Nobody has no cached cell and is skipped, so one unknown member does not empty the summary of
  // the others.
  p.player_names = {"Hero", "Other", "Nobody"};
  auto s = get_trigger_stat_summary(p);
  ASSERT_TRUE(s && s->frequency);
  EXPECT_NEAR(*s->frequency, 100.0 * 4 / 15, 1e-9);
  EXPECT_EQ(s->numerator, 4);
  EXPECT_EQ(s->denominator, 15);
  // An exact cell: the other member has no BTN row and is skipped.
  p.position = "BTN";
  s = get_trigger_stat_summary(p);
  ASSERT_TRUE(s && s->frequency);
  EXPECT_EQ(*s->frequency, 50.0);
  // No member has the cell: every field none.
  p.position = "UTG";
  s = get_trigger_stat_summary(p);
  // Two kinds of nothing are kept apart: a summary with empty fields when players were given but
  // no cell exists, and no summary at all when no player was given.
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->frequency || s->numerator || s->denominator);
  // No player: no summary.
  EXPECT_FALSE(get_trigger_stat_summary(FilterParams{{}, {}, "cbet_flop"}));
}

// A name counts as anonymous when it is exactly eight hex digits in either case. The inserted
// names sit on that border: the one ending in g is not hex and the one with nine characters is too
// long, so both stay in the list.
TEST_F(SequenceAnalysisTest, PlayerListDropsAnonymousNamesAndOffersAliases) {
  {
    auto conn = get_postgres_connection();
    conn->exec("INSERT INTO players (hand_id, seat, name) VALUES ('S01', 9, '0a1b2c3d'),"
               " ('S01', 10, '0A1B2C3D'), ('S01', 11, '0a1b2c3g'), ('S01', 12, '0a1b2c3d4')");
    conn->commit();
  }
  AliasManager aliases;
  ASSERT_TRUE(aliases.save_alias("Me", {"Hero", "Other"}));
  // One anonymous member is enough to keep an alias out of the list: Ghost also holds Hero, yet
  // only Me is offered.
  ASSERT_TRUE(aliases.save_alias("Ghost", {"Hero", "0a1b2c3d"}));
  // Aliases were just saved, so cached state is dropped first; otherwise the calls below could
  // answer from what was read earlier.
  invalidate_cache();
  const auto list = load_player_list(true);
  EXPECT_EQ(list, (std::vector<std::string>{"[Alias] Me", "0a1b2c3d4", "0a1b2c3g", "Hero", "Other",
                                            "V1", "V2"}));
  EXPECT_EQ(load_player_list(false).size(), 6u);
  EXPECT_EQ(resolve_player(std::string("[Alias] Me")), (std::vector<std::string>{"Hero", "Other"}));
  // A plain member name resolves to its whole alias group, not just to itself, so choosing Other
  // also brings in the hands of Hero.
  EXPECT_EQ(resolve_player(std::string("Other")), (std::vector<std::string>{"Hero", "Other"}));
  EXPECT_TRUE(resolve_player(std::nullopt).empty());
  // Dropped again so that later tests in this process do not see these aliases.
  invalidate_cache();
}

// ---- Generated hands against a direct count ---------------------------------------

struct StoredAction {
  int order;
  std::string street, player, action;
  bool allin;
  std::optional<std::string> sizing;
};

// Folds the two stored spellings of a verb into one, so that rows are not split by spelling. Any
// other word is returned unchanged.
std::string verb_of(const std::string& action) {
  if (action == "raise" || action == "raises") return "raise";
  if (action == "bet" || action == "bets") return "bet";
  if (action == "call" || action == "calls") return "call";
  if (action == "check" || action == "checks") return "check";
  if (action == "fold" || action == "folds") return "fold";
  return action;
}

// The per-hand rows of one trigger statistic, counted from the stored actions.
struct DirectCount {
  std::map<std::tuple<std::string, std::string, std::string>, long long> responses;
  std::map<std::pair<std::string, std::string>, std::pair<long long, std::vector<double>>> ev;
};

// Recomputes in plain loops what the queries do in SQL, so the two can disagree. It loads actions,
// EV and stakes into maps, then walks the hands whose flags match. The condition is pasted into
// the statement and must refer to the flags table as f.
DirectCount direct_count(const std::string& street, const std::string& flag_sql) {
  DirectCount out;
  auto conn = get_postgres_connection();
  std::map<std::string, std::vector<StoredAction>> by_hand;
  // The sort by action_order matters: the loops below take the first match in each vector as the
  // earliest action.
  for (const auto& r : conn->exec("SELECT hand_id, action_order, street, player, action, is_allin,"
                                  " sizing_category FROM actions ORDER BY hand_id, action_order")) {
    by_hand[r.get<std::string>(0)].push_back(
        {r.get<int>(1), r.get<std::string>(2), r.get<std::string>(3), r.get<std::string>(4),
         r.get<bool>(5), r.get<std::optional<std::string>>(6)});
  }
  std::map<std::pair<std::string, std::string>, double> ev;
  for (const auto& r : conn->exec("SELECT hand_id, player, ev::float8 FROM summary")) {
    ev[{r.get<std::string>(0), r.get<std::string>(1)}] = r.get<double>(2);
  }
  std::map<std::string, double> stake;
  for (const auto& r : conn->exec("SELECT hand_id, stake::float8 FROM hands")) {
    stake[r.get<std::string>(0)] = r.get<double>(1);
  }
  for (const auto& r :
       conn->exec("SELECT hand_id, player_name FROM hand_action_flags f WHERE " + flag_sql)) {
    const std::string hand = r.get<std::string>(0), hero = r.get<std::string>(1);
    const auto& acts = by_hand[hand];
    const StoredAction* trigger = nullptr;
    // The trigger is the hero's first action on the street that has a size or is all-in. Actions
    // with neither, such as a check before the bet, are passed over.
    for (const auto& a : acts) {
      if (a.street == street && a.player == hero && (a.sizing || a.allin)) {
        trigger = &a;
        break;
      }
    }
    // The flags can name a hand in which no such action is stored; it is counted nowhere.
    if (!trigger) continue;
    std::optional<int> last_raise, last_call, last_any;
    for (const auto& a : acts) {
      // Looks at other players on the same street after the trigger. The variables are overwritten
      // on each match, so they end up holding the last raise, the last call and the last action.
      if (a.street != street || a.order <= trigger->order || a.player == hero) continue;
      EXPECT_NE(a.action, "allin");  // not in PokerStars hands
      last_any = a.order;
      if (verb_of(a.action) == "raise") last_raise = a.order;
      if (verb_of(a.action) == "call") last_call = a.order;
    }
    // If nobody else acted after the trigger there is no response to classify, and the hand is
    // left out of both tables.
    if (!last_any) continue;
    // A raise outranks a call even when the call came later, and a call outranks a fold. With a
    // bet at 10, a raise at 11 and another player's call at 12, the result is raise and the
    // deciding action is 11.
    const std::string villain = last_raise ? "raise" : last_call ? "call" : "fold";
    const int deciding = last_raise ? *last_raise : last_call ? *last_call : *last_any;
    std::string response = "-", sizing = "-";
    for (const auto& a : acts) {
      // The answer is the hero's first action after the deciding one. In a bet at 10, raise at 11,
      // hero raise at 12, raise at 13 and hero call at 14, the last raise decides, so the answer
      // is call and not the re-raise. With no later action both values stay dashes.
      if (a.street == street && a.player == hero && a.order > deciding) {
        response = verb_of(a.action);
        sizing = a.sizing.value_or("-");
        break;
      }
    }
    ++out.responses[{villain, response, sizing}];
    // A hand without a summary or hands row still counts as a response but is missing from ev, so
    // the two totals may differ.
    if (ev.count({hand, hero}) && stake.count(hand)) {
      auto& group = out.ev[{verb_of(trigger->action), trigger->sizing.value_or("-")}];
      ++group.first;
      // The hand was counted above before the stake is tested, which keeps zero-stake hands in the
      // count and out of the average.
      if (stake[hand] > 0) group.second.push_back(ev[{hand, hero}] / stake[hand]);
    }
  }
  // Nothing was written; this just ends the transaction the reads opened.
  conn->rollback();
  return out;
}

// Leaves out the hand-written fixture, so its hands cannot mix with the generated ones.
class SequenceAnalysisCorpusTest : public testing::DatabaseTest {
 protected:
  testing::ScopedProgramRoot m_root;
};

// Generates about 900 hands from a fixed seed, imports them as files, then compares both queries
// with the direct count for six statistics, each with and without a player and position filter.
TEST_F(SequenceAnalysisCorpusTest, RowsEqualDirectCountsOverImportedHands) {
  testing::TempDir folder("sequence_corpus");
  hhgen::Options options;
  options.seed = 29;
  options.pool_size = 8;
  options.min_session_hands = 100;
  options.max_session_hands = 200;
  hhgen::HandGenerator generator(options);
  int files = 0;
  // The remaining count is passed to the generator and lowered by what each file really holds, so
  // the number of files is not fixed in advance.
  for (long left = 900; left > 0;) {
    auto file = generator.next_file(left);
    std::ofstream(folder.path() / (std::to_string(++files) + ".txt"), std::ios::binary)
        << file.content;
    left -= static_cast<long>(file.hands.size());
  }
  // Stops here if the import took too few hands, since the comparisons below would otherwise have
  // little or nothing to compare.
  ASSERT_GT(import_all_hands_from_directory(folder.path()).imported, 800);

  // Each trigger statistic with the flag condition that should select its hands. These are written
  // out independently of the queries, so a changed definition has to be changed here as well.
  const std::vector<std::tuple<std::string, std::string>> oracle = {
      {"cbet_flop", "f.is_last_pfr AND f.reaches_flop AND f.is_cbet_flop"},
      {"donk_bet_flop", "f.is_donk_bet_flop AND f.first_flop_bettor = f.player_name"},
      {"cbet_turn", "f.is_last_pfr AND f.is_cbet_flop AND f.reaches_turn AND f.is_cbet_turn"},
      {"probe_bet_turn", "f.probe_bet_opportunity AND f.is_probe_bet_turn"},
      {"delayed_cbet_turn",
       "f.is_last_pfr AND f.first_flop_bettor IS NULL AND f.reaches_turn AND f.is_delayed_cbet"},
      {"cbet_river", "f.is_last_pfr AND f.is_cbet_turn AND f.reaches_river AND f.is_cbet_river"},
  };
  long long compared = 0;
  for (const auto& [stat, condition] : oracle) {
    for (const bool hero_only : {false, true}) {
      FilterParams p;
      p.stat_id = stat;
      std::string sql = condition;
      if (hero_only) {
        p.player_names = {"Hero"};
        p.position = "BTN";
        // Has to mirror the two parameters set above; otherwise the query and the direct count
        // would cover different hands.
        sql += " AND f.player_name = 'Hero' AND f.position = 'BTN'";
      }
      const DirectCount want = direct_count(get_trigger_street(stat), sql);
      const auto rows = execute_sequence_query(p);
      long long total = 0;
      for (const auto& [key, n] : want.responses) total += n;
      // Equal sizes together with the lookup of each row below catch missing rows as well as extra
      // ones.
      ASSERT_EQ(rows.size(), want.responses.size()) << stat;
      for (const auto& r : rows) {
        const auto it = want.responses.find({r.villain_action, r.hero_response, r.sizing});
        ASSERT_NE(it, want.responses.end()) << stat << " " << r.villain_action << "/" << r.hero_response;
        EXPECT_EQ(r.n, it->second) << stat;
        // Percentages are rounded to one decimal, so they can be off by up to 0.05; the extra
        // 0.0001 absorbs floating-point error. The EV check uses the same margin.
        EXPECT_NEAR(r.pct, 100.0 * r.n / total, 0.0501) << stat;
        compared += r.n;
      }
      const auto ev_rows = execute_ev_query(p);
      ASSERT_EQ(ev_rows.size(), want.ev.size()) << stat;
      for (const auto& r : ev_rows) {
        const auto it = want.ev.find({r.trigger_action, r.sizing});
        ASSERT_NE(it, want.ev.end()) << stat << " " << r.trigger_action << "/" << r.sizing;
        EXPECT_EQ(r.n, it->second.first) << stat;
        double sum = 0;
        for (double v : it->second.second) sum += v;
        // Must hold before the value is read. It also requires that each group has at least one
        // hand with a positive stake, so the division below is not by zero.
        ASSERT_TRUE(r.evbb100);
        EXPECT_NEAR(*r.evbb100, 100.0 * sum / static_cast<double>(it->second.second.size()), 0.0501)
            << stat << " " << r.sizing;
      }
    }
  }
  // Guards against a run in which both sides were nearly empty and agreed for that reason.
  EXPECT_GT(compared, 200);
}

}  // namespace
}  // namespace velmarn
