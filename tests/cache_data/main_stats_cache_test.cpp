/*
 * These tests check the cached money figures of a player, kept as one row for each of four
 * periods: today, this month, this year and overall. The first group tests the formulas on sums
 * worked out by hand, without a database. The others insert hands with results, then rebuild the
 * rows or advance them for new hands, and read them back through get_cached_main_stats. Several
 * tests alter a stored row on purpose: whether the alteration survives tells an advanced row from
 * a recounted one. Reading a row also depends on the day it was computed for and on its validity
 * flag.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cache_data/main_stats_cache.h"
#include "database/connection_pool.h"
#include "stats/stats_db_support.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

// Results of one player in one hand: (stake, pnl, ev, at showdown).
struct Result {
  double stake;
  double pnl;
  std::optional<double> ev;  // none: no summary row
  bool showdown = false;
};

// add_hand numbers hands from 1 upwards. Tests that insert hands of their own use ids from 901 on,
// which the counter does not reach in those tests.
class MainStatsCacheTest : public testing::DatabaseTest {
 protected:
  // A hand with the player's result; `date_sql` is a server expression or NULL.
  void add_hand(const std::string& player, const Result& r, const std::string& date_sql = "NOW()") {
    auto conn = get_postgres_connection();
    const std::string id = std::to_string(++m_next_id);
    // date_sql is pasted into the statement because it is an expression for the server to
    // evaluate. A bound parameter would be taken as a plain value. The other values are bound.
    conn->exec("INSERT INTO hands (hand_id, date, stake) VALUES ($1, " + date_sql + ", $2)", id,
               r.stake);
    conn->exec("INSERT INTO players (hand_id, name) VALUES ($1, $2)", id, player);
    conn->exec("INSERT INTO pnl (hand_id, player, pnl) VALUES ($1, $2, $3)", id, player, r.pnl);
    // Without an EV no summary row is written at all, which is how a hand with unknown EV looks to
    // the cache.
    if (r.ev) {
      conn->exec("INSERT INTO summary (hand_id, player, ev) VALUES ($1, $2, $3)", id, player,
                 *r.ev);
    }
    if (r.showdown) {
      conn->exec("INSERT INTO showdown (hand_id, player, won) VALUES ($1, $2, 1)", id, player);
    }
    conn->commit();
  }
  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    auto conn = get_postgres_connection();
    // Without arguments the text goes through exec_script, so it may hold several statements, such
    // as a function and its trigger. A statement with bound parameters has to stand alone.
    if constexpr (sizeof...(A) == 0) {
      conn->exec_script(sql);
    } else {
      conn->exec(sql, args...);
    }
    conn->commit();
  }

  int m_next_id = 0;
};

TEST(MainStatsFigures, FormulasOnHandComputedSums) {
  // Hands (stake, pnl, ev): (1, 10, 8) sd, (1, -2, -2), (2, 4, 6) sd, (0, -1, -1), (2, -6, -4).
  // x over stake > 0: 10, -2, 2, -3; y: 8, -2, 3, -2.
  MainStatsAggregates a;
  // Five hands count in the totals, but n is 4: the hand with stake 0 cannot be expressed in big
  // blinds, so it enters the profit and not the sums of x and y.
  a.total_hands = 5;
  a.total_profit = 5;
  a.total_ev = 7;
  a.sum_stake = 6;
  a.showdown_profit = 14;
  a.non_showdown_profit = -9;
  a.n = 4;
  // From x = 10, -2, 2, -3: the sum is 7, the squares give 100 + 4 + 4 + 9 = 117, the cubes 1000 -
  // 8 + 8 - 27 = 973.
  a.sx = 7, a.sx2 = 117, a.sx3 = 973;
  a.sy = 7, a.sy2 = 81;
  const MainStatsCacheRow r = compute_main_stats_figures(a);
  EXPECT_DOUBLE_EQ(r.avg_stake, 1.2);
  // Profit over the summed stakes, times 100: 5 / 6 * 100 = 83.33. The EV and the two showdown
  // figures divide by the same 6, so 14 and -9 give 233.33 and -150, which add up to 83.33.
  EXPECT_DOUBLE_EQ(r.bb_100, 83.333333333333343);
  EXPECT_DOUBLE_EQ(r.evbb_100, 116.66666666666667);
  EXPECT_DOUBLE_EQ(*r.showdown_bb_100, 233.33333333333334);
  EXPECT_DOUBLE_EQ(*r.non_showdown_bb_100, -150.0);
  // The squared deviations sum to 117 - 49 / 4 = 104.75. Divided by n - 1 = 3 and rooted this is
  // 5.909, and times 10, the root of 100 hands, 59.09.
  EXPECT_NEAR(*r.std_dev_bb_100, 59.09032633745278, 1e-9);
  EXPECT_NEAR(*r.std_dev_ev_bb_100, 47.871355387816905, 1e-9);
  // The third central moment over the population variance to the power 1.5: 100.40625 /
  // 26.1875^1.5 = 0.7492. Unlike the standard deviation above, it divides by n and not by n - 1.
  EXPECT_NEAR(*r.run_index, 0.7492378117331739, 1e-12);
}

// A standard deviation divides by n - 1 and so needs two hands. The run index appears from four
// hands on and also needs results that differ, since it divides by their spread. 0.1 has no exact
// binary form, so the equal results also cover sums that may carry rounding.
TEST(MainStatsFigures, OptionalFiguresNeedEnoughHandsAndSpread) {
  struct Case {
    const char* what;
    std::vector<double> x;  // results in big blinds, stake 1
    bool std_dev, run_index;
  };
  const Case cases[] = {
      {"no hand", {}, false, false},
      {"one hand", {3}, false, false},
      {"two hands", {3, -1}, true, false},
      {"three hands", {3, -1, 0.5}, true, false},
      {"four equal results", {0.1, 0.1, 0.1, 0.1}, true, false},
      {"four results", {0.1, 0.2, 0.1, 0.1}, true, true},
  };
  for (const auto& c : cases) {
    MainStatsAggregates a;
    for (double x : c.x) {
      ++a.total_hands, ++a.n;
      a.sum_stake += 1, a.total_profit += x, a.sx += x, a.sx2 += x * x, a.sx3 += x * x * x;
    }
    const auto r = compute_main_stats_figures(a);
    EXPECT_EQ(r.std_dev_bb_100.has_value(), c.std_dev) << c.what;
    EXPECT_EQ(r.run_index.has_value(), c.run_index) << c.what;
    // Present as soon as there is a hand, even though none of these went to showdown: the divisor
    // is the stakes of all hands, not of the showdown hands.
    EXPECT_EQ(r.showdown_bb_100.has_value(), !c.x.empty()) << c.what;
  }
}

// Only unfiltered figures of the four periods are cached. "Tutti", "Tutte", an empty string and an
// absent value all stand for no filter, while any concrete value, or another period, rules the
// cache out.
TEST(MainStatsFigures, CacheableFilters) {
  EXPECT_TRUE(cacheable_filters("Oggi"));
  EXPECT_TRUE(cacheable_filters("Overall", "Tutti", "Tutte"));
  EXPECT_TRUE(cacheable_filters("Quest'anno", "", ""));
  EXPECT_FALSE(cacheable_filters("Overall", "0.10", std::nullopt));
  EXPECT_FALSE(cacheable_filters("Overall", std::nullopt, "pokerstars"));
  EXPECT_FALSE(cacheable_filters("Ultimi 7 giorni"));
}

TEST_F(MainStatsCacheTest, RebuildWritesEveryPeriodFromTheHands) {
  add_hand("Alice", {1, 10, 8, true});
  add_hand("Alice", {1, -2, -2});
  add_hand("Alice", {2, 4, 6, true});
  add_hand("Alice", {0, -1, -1});
  add_hand("Alice", {2, -6, std::nullopt});  // no summary row: EV 0
  // The day before 1 January lies outside this year, and so outside this month and today as well.
  // The hand shows up under "Overall" only.
  add_hand("Alice", {1, 3, 3}, "date_trunc('year', CURRENT_DATE) - INTERVAL '1 day'");
  // A hand without a date belongs to no dated period but still counts overall.
  add_hand("Alice", {1, 1, 1}, "NULL");
  add_hand("Bob", {1, 5, 5}, "date_trunc('year', CURRENT_DATE) - INTERVAL '1 day'");

  const auto res = rebuild_main_stats_cache_for_players({"Alice", "Bob", "Nobody"});
  EXPECT_EQ(res.players, 3);
  // Three players times four periods. The player without any hand gets his rows too.
  EXPECT_EQ(res.rows, 12);
  EXPECT_EQ(res.errors, 0);

  for (const char* period : {"Oggi", "Questo mese", "Quest'anno"}) {
    const auto r = get_cached_main_stats("Alice", period);
    ASSERT_TRUE(r) << period;
    EXPECT_EQ(r->total_hands, 5) << period;
    EXPECT_DOUBLE_EQ(r->total_profit, 5) << period;
    // 8 - 2 + 6 - 1 = 11. The hand without a summary row adds nothing.
    EXPECT_DOUBLE_EQ(r->total_ev, 11) << period;
    EXPECT_DOUBLE_EQ(r->avg_stake, 1.2) << period;
    // The missing EV leaves this figure alone, since it is built from the results only. It equals
    // the one in the formula test, whose five hands have the same stakes and results.
    EXPECT_NEAR(r->std_dev_bb_100.value_or(-1), 59.09032633745278, 1e-9) << period;
  }
  const auto overall = get_cached_main_stats("Alice", "Overall", "Tutti", "Tutte");
  ASSERT_TRUE(overall);
  EXPECT_EQ(overall->total_hands, 7);
  // 5 from today's hands, 3 from last year's and 1 from the undated one.
  EXPECT_DOUBLE_EQ(overall->total_profit, 9);

  // A player without hands in the period still gets his row, all zero.
  const auto bob_today = get_cached_main_stats("Bob", "Oggi");
  ASSERT_TRUE(bob_today);
  // A zero row differs from no row: it tells the reader that the figures are known and there are
  // no hands.
  EXPECT_EQ(*bob_today, MainStatsCacheRow{});
  EXPECT_EQ(get_cached_main_stats("Bob", "Overall")->total_hands, 1);
  EXPECT_EQ(get_cached_main_stats("Nobody", "Overall")->total_hands, 0);

  // A filtered request returns nothing, even though an unfiltered row exists for the same period.
  EXPECT_FALSE(get_cached_main_stats("Alice", "Overall", "0.10"));
  EXPECT_FALSE(get_cached_main_stats("Alice", "Ultimi 30 giorni"));

  // A later rebuild replaces every figure of the row.
  add_hand("Bob", {1, -5, -5});
  rebuild_main_stats_cache_for_players({"Bob"});
  EXPECT_EQ(get_cached_main_stats("Bob", "Overall")->total_hands, 2);
  EXPECT_DOUBLE_EQ(get_cached_main_stats("Bob", "Oggi")->total_profit, -5);
}

// A row for a dated period is valid only while the day it was computed for still lies in the
// current day, month or year. The month and year cases sit right at the boundary, its first day
// and the day before. "Overall" has no end and is served at any age.
TEST_F(MainStatsCacheTest, ARowOfAPeriodThatHasMovedOnIsNotServed) {
  add_hand("Alice", {1, 10, 8});
  rebuild_main_stats_cache_for_players({"Alice"});
  struct Case {
    const char* period;
    const char* computed_for;  // day the row is pretended to be computed on
    bool served;
  };
  const Case cases[] = {
      {"Oggi", "CURRENT_DATE", true},
      {"Oggi", "CURRENT_DATE - 1", false},
      {"Questo mese", "date_trunc('month', CURRENT_DATE)", true},
      {"Questo mese", "date_trunc('month', CURRENT_DATE) - INTERVAL '1 day'", false},
      {"Quest'anno", "date_trunc('year', CURRENT_DATE)", true},
      {"Quest'anno", "date_trunc('year', CURRENT_DATE) - INTERVAL '1 day'", false},
      {"Quest'anno", "NULL", false},
      {"Overall", "CURRENT_DATE - 400", true},
  };
  for (const auto& c : cases) {
    // computed_for is an SQL expression and is joined into the text, while the period is bound.
    // Each case overwrites the date of its own period, so the cases do not depend on their order.
    exec(std::string("UPDATE main_stats_cache SET computed_for = ") + c.computed_for +
             " WHERE period_key = $1",
         std::string(c.period));
    EXPECT_EQ(get_cached_main_stats("Alice", c.period).has_value(), c.served)
        << c.period << " computed for " << c.computed_for;
  }
  exec("UPDATE main_stats_cache SET is_valid = FALSE WHERE period_key = 'Overall'");
  // The validity flag is checked apart from the date, so it also stops an "Overall" row, which
  // never expires.
  EXPECT_FALSE(get_cached_main_stats("Alice", "Overall"));
}

TEST_F(MainStatsCacheTest, AFailingPeriodIsRolledBackAloneAndCounted) {
  add_hand("Alice", {1, 10, 8});
  // The trigger makes the server refuse one period's row while the other three can be written. A
  // statement error spoils a PostgreSQL transaction until it is rolled back, so the periods must
  // be isolated from each other for those three to be kept.
  exec(
      "CREATE FUNCTION refuse_today() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
      " IF NEW.period_key = 'Oggi' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$;"
      " CREATE TRIGGER refuse_today BEFORE INSERT ON main_stats_cache"
      " FOR EACH ROW EXECUTE FUNCTION refuse_today()");
  testing::LogCapture logs("cache_data.main_stats_cache");
  const auto res = rebuild_main_stats_cache_for_players({"Alice"});
  EXPECT_EQ(res.rows, 3);
  EXPECT_EQ(res.errors, 1);
  EXPECT_TRUE(logs.contains("Errore rebuild main_stats_cache periodo Oggi: "));
  EXPECT_FALSE(get_cached_main_stats("Alice", "Oggi"));
  EXPECT_TRUE(get_cached_main_stats("Alice", "Questo mese"));

  // A row that a failing period cannot write goes invalid: advanced later it
  // would miss this update's hands.
  exec("DROP TRIGGER refuse_today ON main_stats_cache");
  // Stores a valid row for today first. The second half is about what happens to an existing row
  // when its update fails.
  rebuild_main_stats_cache_for_players({"Alice"});
  ASSERT_TRUE(get_cached_main_stats("Alice", "Oggi"));
  // The function from above still exists, so only the trigger is made again. It fires on INSERT
  // alone, which leaves a plain UPDATE free to mark the row invalid.
  exec(
      "CREATE TRIGGER refuse_today BEFORE INSERT ON main_stats_cache"
      " FOR EACH ROW EXECUTE FUNCTION refuse_today()");
  add_hand("Alice", {1, 5, 5});
  // m_next_id is still the id of the hand just added.
  const auto update = update_main_stats_cache_for_new_hands({"Alice"}, {std::to_string(m_next_id)});
  EXPECT_EQ(update.errors, 1);
  EXPECT_FALSE(get_cached_main_stats("Alice", "Oggi"));
  // The failure of today's row does not keep the new hand out of the overall one.
  EXPECT_EQ(get_cached_main_stats("Alice", "Overall")->total_hands, 2);
}

testing::MoneyRows money_rows() {
  auto conn = get_postgres_connection();
  // Returns the stored figures by player and period, as columns that the import test below
  // addresses by index.
  return testing::money_result_rows(*conn);
}

// An advanced row must equal a rebuilt one in every column, whatever mix of stakes, dates, missing
// EVs and showdowns the hands have. Rows that cannot be advanced must be recounted within the same
// call.
TEST_F(MainStatsCacheTest, AnImportAdvancesTheStoredSumsAndEqualsAFullRecount) {
  // Hands in every period (and none), results in cents as the import stores them.
  const char* dates[] = {"NOW()",
                         "CURRENT_DATE",
                         "date_trunc('month', CURRENT_DATE)",
                         "date_trunc('year', CURRENT_DATE)",
                         "date_trunc('year', CURRENT_DATE) - INTERVAL '3 days'",
                         "NULL"};
  const double stakes[] = {0.25, 0.5, 1, 2, 0};
  unsigned seed = 7;
  auto next = [&seed](int n) {
    // A small generator with a fixed seed, so the same hands come up again on each run. Unsigned
    // overflow wraps by definition. The low 8 bits are dropped because they repeat after few
    // steps, and the remainder lies between 0 and n - 1.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
  };
  auto deal = [&](const std::string& player, int hands) {
    std::vector<std::string> ids;
    for (int i = 0; i < hands; ++i) {
      const double stake = stakes[next(5)];
      // Whole cents from -20.00 to 20.00.
      const double pnl = (next(4001) - 2000) / 100.0;
      const std::optional<double> ev =
          next(5) == 0 ? std::nullopt : std::optional<double>((next(4001) - 2000) / 100.0);
      add_hand(player, {stake, pnl, ev, next(3) == 0}, dates[next(6)]);
      ids.push_back(std::to_string(m_next_id));
    }
    return ids;
  };
  for (const char* p : {"Alice", "Bob", "Carla", "Dan"}) deal(p, 40);
  rebuild_main_stats_cache_for_players({"Alice", "Bob", "Carla"});  // Dan has no rows yet
  // Carla's overall profit is off by 1000: an advanced row keeps the offset,
  // a recounted one would lose it. Rows that cannot be advanced (computed
  // yesterday, written without their sums, invalid) are off by 500, which
  // only their recount removes.
  exec(
      "UPDATE main_stats_cache SET total_profit = total_profit + 1000"
      " WHERE player_name = 'Carla' AND period_key = 'Overall'");
  exec(
      "UPDATE main_stats_cache SET computed_for = CURRENT_DATE - 1,"
      " total_profit = total_profit + 500 WHERE player_name = 'Bob' AND period_key = 'Oggi'");
  exec(
      "UPDATE main_stats_cache SET sum_x3 = NULL, total_profit = total_profit + 500"
      " WHERE player_name = 'Alice' AND period_key = 'Questo mese'");
  exec(
      "UPDATE main_stats_cache SET is_valid = FALSE, total_profit = total_profit + 500"
      " WHERE player_name = 'Alice' AND period_key = 'Quest''anno'");

  std::vector<std::string> new_ids;
  for (const char* p : {"Alice", "Bob", "Carla", "Dan"}) {
    for (auto& id : deal(p, 15)) new_ids.push_back(std::move(id));
  }
  // A hand the player sat out: a players row without a result.
  exec("INSERT INTO hands (hand_id, date, stake) VALUES ('9001', NOW(), 1)");
  // This seat raises Bob's seated count but adds nothing to his hands with a result.
  exec("INSERT INTO players (hand_id, name) VALUES ('9001', 'Bob')");
  new_ids.push_back("9001");

  const auto res =
      update_main_stats_cache_for_new_hands({"Alice", "Bob", "Carla", "Dan", "Bob"}, new_ids);
  // Four players times four periods. Bob is listed twice and must still be written, and advanced,
  // once: a second pass would add his new hands again. Dan, who has no rows yet, gets his from all
  // his hands, not just the new ones.
  EXPECT_EQ(res.rows, 16);
  EXPECT_EQ(res.errors, 0);
  testing::MoneyRows advanced = money_rows();
  ASSERT_EQ(advanced.size(), 16u);
  auto& carla = advanced.at({"Carla", "Overall"});
  // Takes the planted offset out again. Had the row been recounted, the offset would be gone
  // already and this subtraction would make the comparison fail.
  carla[1] -= 1000;  // total_profit

  // Writes over the same rows, which is why the advanced ones were copied out first.
  rebuild_main_stats_cache_for_players({"Alice", "Bob", "Carla", "Dan"});
  const testing::MoneyRows recounted = money_rows();
  ASSERT_EQ(recounted.size(), 16u);
  for (const auto& [key, row] : recounted) {
    const auto& got = advanced.at(key);
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (key == std::pair<std::string, std::string>{"Carla", "Overall"} && c == 4) {
        continue;  // bb/100, from the offset profit
      }
      // The tolerance is relative for large figures: a column near 2000 may differ by 2e-6. The
      // two routes add the same numbers in a different order, so the last digits need not agree.
      EXPECT_NEAR(got[c], row[c], 1e-9 * std::max(1.0, std::abs(row[c])))
          << key.first << " " << key.second << " column " << c;
    }
  }
  EXPECT_EQ(recounted.at({"Bob", "Overall"})[20], 56);  // seated: 40 + 15 + the hand sat out
  EXPECT_EQ(recounted.at({"Bob", "Oggi"})[20], -1);     // kept on "Overall" rows only
  // Without new hands there is nothing to advance and no row is written.
  EXPECT_EQ(update_main_stats_cache_for_new_hands({"Alice"}, {}).rows, 0);
}

// The ranking goes by seats taken, not by results: Bob has 2 hands with a result and 2 sat out,
// which makes 4 against Alice's 3. The answer is given only if all the players asked about have a
// valid overall row, since one without could be the one with the most.
TEST_F(MainStatsCacheTest, TheMostSeatedPlayerIsReadFromTheOverallRows) {
  add_hand("Alice", {1, 1, 1});
  add_hand("Alice", {1, 1, 1});
  add_hand("Alice", {1, 1, 1});
  add_hand("Bob", {1, 1, 1});
  add_hand("Bob", {1, 1, 1});
  // Bob sat two more hands out: the most rows in players, the fewest results.
  exec("INSERT INTO hands (hand_id, stake) VALUES ('901', 1), ('902', 1)");
  exec("INSERT INTO players (hand_id, name) VALUES ('901', 'Bob'), ('902', 'Bob')");
  add_hand("Carla", {1, 1, 1});
  rebuild_main_stats_cache_for_players({"Alice", "Bob"});
  // Carla has no row: the cache cannot tell.
  EXPECT_EQ(most_seated_player_from_cache({"Alice", "Bob", "Carla"}), std::nullopt);
  EXPECT_EQ(most_seated_player_from_cache({"Alice", "Bob"}), "Bob");
  rebuild_main_stats_cache_for_players({"Carla"});
  exec("UPDATE main_stats_cache SET is_valid = FALSE WHERE player_name = 'Bob'");
  EXPECT_EQ(most_seated_player_from_cache({"Alice", "Bob", "Carla"}), std::nullopt);
  // Rebuilding writes valid rows again, so Bob's invalid one no longer blocks the answer.
  rebuild_main_stats_cache_all_players();
  EXPECT_EQ(most_seated_player_from_cache({"Alice", "Bob", "Carla"}), "Bob");
  // Equal counts: the first name.
  exec("INSERT INTO hands (hand_id, stake) VALUES ('903', 1)");
  exec("INSERT INTO players (hand_id, name) VALUES ('903', 'Alice')");
  update_main_stats_cache_for_new_hands({"Alice"}, {"903"});
  // Alice and Bob now both have 4 seats. Bob is passed first, so the tie is settled by name and
  // not by the order of the list.
  EXPECT_EQ(most_seated_player_from_cache({"Bob", "Alice", "Carla"}), "Alice");
  EXPECT_EQ(most_seated_player_from_cache({}), std::nullopt);
}

TEST_F(MainStatsCacheTest, AllPlayersLeavesOutAnonymousNames) {
  // Only the first name is left out: eight lower-case hexadecimal digits. The same digits in upper
  // case, or one digit fewer, make an ordinary name.
  for (const char* name : {"0a1b2c3d", "0A1B2C3D", "0a1b2c3", "Carla"}) add_hand(name, {1, 1, 1});
  const auto res = rebuild_main_stats_cache_all_players();
  EXPECT_EQ(res.players, 3);
  auto conn = get_postgres_connection();
  // Grouping folds the four period rows of a player into one. The "C" collation compares bytes, so
  // "A" sorts before "a" whatever the database's locale is.
  const auto r = conn->exec(
      "SELECT player_name FROM main_stats_cache GROUP BY 1 ORDER BY player_name COLLATE \"C\"");
  std::vector<std::string> names;
  for (const auto& row : r) names.push_back(row[0].as<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"0A1B2C3D", "0a1b2c3", "Carla"}));
  EXPECT_EQ(rebuild_main_stats_cache_for_players({}).players, 0);
}

TEST_F(MainStatsCacheTest, ACompleteTableIsLeftAloneAndAMissingColumnIsAdded) {
  // A reader's open transaction holds the table's shared lock: a complete
  // table must be taken as it is, without waiting for the exclusive lock.
  auto reader = get_postgres_connection();
  // The shared lock lasts until this transaction ends, so the connection is kept open through the
  // next block.
  reader->exec("SELECT count(*) FROM main_stats_cache");
  {
    auto conn = get_postgres_connection();
    // Turns a wait for the lock into an error after one second instead of a test that hangs. SET
    // LOCAL ends with the transaction, so the setting does not stay on the connection.
    conn->exec("SET LOCAL lock_timeout = '1s'");
    EXPECT_NO_THROW(create_main_stats_cache_table(*conn));
    conn->rollback();
  }
  // Has to come before the column is dropped: that needs the exclusive lock and would wait for
  // this reader.
  reader->rollback();

  exec("ALTER TABLE main_stats_cache DROP COLUMN computed_for");
  {
    auto conn = get_postgres_connection();
    create_main_stats_cache_table(*conn);
    conn->commit();
    // PostgreSQL keeps the catalogue entry of a dropped column and marks it attisdropped, so
    // without that condition the old entry could be counted as well.
    EXPECT_EQ(conn->exec("SELECT count(*) FROM pg_attribute WHERE attrelid ="
                         " 'main_stats_cache'::regclass AND attname = 'computed_for'"
                         " AND NOT attisdropped")
                  .scalar<std::int64_t>(),
              1);
    conn->rollback();
  }
}

}  // namespace
}  // namespace velmarn
