// Statistic queries on a real server: for every flag statistic, each cell of
// the breakdown equals calculate for that cell; the work-memory setting stays
// in the query's transaction; failures are contained; time filters.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <tuple>

#include "database/connection_pool.h"
#include "stats_builder/general_stats.h"
#include "stats_builder/lines_stats.h"
#include "stats_builder/stat_query.h"
#include "stats_builder/stats_registry.h"
#include "stats_db_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using Cell = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<int>>;

int depth_of(const Cell& c) {
  return std::get<0>(c).has_value() + std::get<1>(c).has_value() + std::get<2>(c).has_value();
}

class StatCalculationTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    m_conn = std::make_unique<pg::Connection>(database().connect());
    testing::ensure_stat_tables(*m_conn);
    m_conn->commit();
  }
  pg::Connection& conn() { return *m_conn; }

  std::unique_ptr<pg::Connection> m_conn;
};

// Cells asked for whether or not the breakdown holds them: every depth over
// the common values, and rare ones that stay under their minimum.
std::vector<Cell> candidate_cells() {
  std::vector<Cell> cells;
  for (int mask = 0; mask < 8; ++mask) {
    cells.emplace_back(mask & 1 ? std::optional<std::string>("BTN") : std::nullopt,
                       mask & 2 ? std::optional<std::string>("90-120 BB") : std::nullopt,
                       mask & 4 ? std::optional<int>(6) : std::nullopt);
  }
  cells.emplace_back(std::string("HJ"), std::nullopt, std::nullopt);
  cells.emplace_back(std::string(""), std::nullopt, std::nullopt);
  cells.emplace_back(std::string("CO"), std::string("0-50 BB"), 3);
  cells.emplace_back(std::nullopt, std::string("50-70 BB"), 4);
  return cells;
}

struct Coverage {
  std::atomic<int> statistics{0};
  std::atomic<int> rows_checked{0};
  std::atomic<int> full_cells{0};
  std::atomic<int> partial_numerators{0};
};

// calculate of every breakdown cell equals the cell; a candidate cell the
// breakdown lacks is under the minimum of its depth.
void check_breakdown_cells(const StatType& type, pg::Connection& conn, Coverage& coverage) {
  SCOPED_TRACE(type.stat_id);
  ++coverage.statistics;
  auto stat = type.create();
  stat->set_connection(&conn);
  const auto breakdown = stat->calculate_all_dimensions("hero");
  std::map<Cell, StatResult> cells;
  for (const auto& row : breakdown) {
    ASSERT_TRUE(cells.emplace(Cell{row.position, row.stack_range, row.player_count}, row).second);
  }
  ASSERT_FALSE(cells.empty()) << "the fixture leaves this statistic without a breakdown";
  for (const auto& [cell, row] : cells) {
    const auto& [pos, stack, pc] = cell;
    const StatResult single = stat->calculate("hero", pos, stack, pc);
    EXPECT_EQ(single.numerator, row.numerator);
    EXPECT_EQ(single.denominator, row.denominator);
    EXPECT_EQ(single.value, row.value);
    EXPECT_EQ(single.sample_size, row.sample_size);
    EXPECT_EQ(single.enough_sample, row.enough_sample);
    EXPECT_GE(row.denominator, BREAKDOWN_MIN_DENOMINATORS[depth_of(cell)]);
    if (depth_of(cell) == 3) ++coverage.full_cells;
    if (row.numerator > 0 && row.numerator < row.denominator) ++coverage.partial_numerators;
    ++coverage.rows_checked;
  }
  for (const auto& cell : candidate_cells()) {
    if (cells.count(cell)) continue;
    const auto& [pos, stack, pc] = cell;
    EXPECT_LT(stat->calculate("hero", pos, stack, pc).denominator,
              BREAKDOWN_MIN_DENOMINATORS[depth_of(cell)])
        << "cell missing from the breakdown";
  }
  EXPECT_EQ(stat->calculate("nobody").denominator, 0);
}

TEST_F(StatCalculationTest, EveryFlagStatisticCalculatesEachBreakdownCell) {
  testing::fill_random_flags(conn(), {"hero", "villain"}, 2500, 20261221);
  conn().commit();

  std::vector<const StatType*> flag_types;
  for (const StatType* type : STAT_REGISTRY) {
    if (type->kind == StatKind::Flag) flag_types.push_back(type);
  }
  ASSERT_EQ(flag_types.size(), 211u);

  // A few connections side by side keep the thousands of cell queries short.
  constexpr std::size_t THREADS = 4;
  Coverage coverage;
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < THREADS; ++w) {
    workers.emplace_back([&, w] {
      pg::Connection own = database().connect();
      for (std::size_t i = w; i < flag_types.size(); i += THREADS) {
        check_breakdown_cells(*flag_types[i], own, coverage);
      }
    });
  }
  for (auto& t : workers) t.join();

  EXPECT_EQ(coverage.statistics, 211);

  // One query over all players with the bulk conditions, evaluated once per
  // row and then counted per grouping set, counts every cell as the
  // statistics' own breakdowns do.
  const auto& aggregates = flag_stat_aggregates();
  ASSERT_EQ(aggregates.size(), 211u);
  std::string row_values, counts;
  for (std::size_t i = 0; i < aggregates.size(); ++i) {
    const std::string n = std::to_string(i);
    row_values += ", (" + aggregates[i].numerator_condition + ") AS n" + n + ", (" +
                  aggregates[i].denominator_condition + ") AS d" + n;
    counts += ", COUNT(*) FILTER (WHERE n" + n + "), COUNT(*) FILTER (WHERE d" + n + ")";
  }
  // Hundreds of conditions: JIT compilation alone would take many seconds.
  conn().exec("SET LOCAL jit = off");
  const pg::Result bulk = conn().exec(
      "WITH r AS MATERIALIZED (SELECT f.player_name, f.position, f.stack_range, f.player_count" +
      row_values +
      " FROM hand_action_flags f) SELECT player_name, position, stack_range, player_count" +
      counts +
      " FROM r GROUP BY GROUPING SETS ((player_name), (player_name, position),"
      " (player_name, stack_range), (player_name, player_count),"
      " (player_name, position, stack_range), (player_name, position, player_count),"
      " (player_name, stack_range, player_count),"
      " (player_name, position, stack_range, player_count))");
  conn().rollback();
  std::map<std::pair<std::string, Cell>, std::pair<std::int64_t, std::int64_t>> bulk_cells;
  for (const auto row : bulk) {
    if (row.get<std::string>(0) != "hero") continue;
    const Cell cell{row[1].as<std::optional<std::string>>(),
                    row[2].as<std::optional<std::string>>(), row[3].as<std::optional<int>>()};
    for (std::size_t i = 0; i < aggregates.size(); ++i) {
      const int c = 4 + 2 * static_cast<int>(i);
      bulk_cells[{aggregates[i].stat_id, cell}] = {row[c].as<std::int64_t>(),
                                                   row[c + 1].as<std::int64_t>()};
    }
  }
  int compared = 0;
  for (const StatType* type : flag_types) {
    auto stat = type->create();
    stat->set_connection(&conn());
    for (const auto& r : stat->calculate_all_dimensions("hero")) {
      const auto it =
          bulk_cells.find({type->stat_id, Cell{r.position, r.stack_range, r.player_count}});
      ASSERT_NE(it, bulk_cells.end()) << type->stat_id;
      EXPECT_EQ(it->second, std::make_pair(r.numerator, r.denominator)) << type->stat_id;
      ++compared;
    }
  }
  EXPECT_EQ(compared, coverage.rows_checked);
  // The fixture reaches every depth and both sides of the conditions.
  EXPECT_GT(coverage.full_cells, 100);
  EXPECT_GT(coverage.partial_numerators, coverage.rows_checked / 2);
}

// The one-pass count of many statistics (the live figures of a player in
// rebuild) gives each statistic's own calculate, in every kind of cell.
TEST_F(StatCalculationTest, FlagStatisticsCountedInOnePassEqualTheirOwnQueries) {
  testing::fill_random_flags(conn(), {"hero", "villain"}, 600, 20260105);
  conn().commit();
  std::vector<std::unique_ptr<BaseStatistic>> owned;
  std::vector<const FlagBasedStatistic*> stats;
  for (const StatType* type : STAT_REGISTRY) {
    if (type->kind != StatKind::Flag) continue;
    owned.push_back(type->create());
    stats.push_back(dynamic_cast<const FlagBasedStatistic*>(owned.back().get()));
    ASSERT_NE(stats.back(), nullptr) << type->stat_id;
  }
  int partial = 0;
  for (const auto& [pos, stack, pc] : candidate_cells()) {
    const auto together = calculate_flag_statistics(stats, "hero", pos, stack, pc);
    ASSERT_EQ(together.size(), stats.size());
    for (std::size_t i = 0; i < stats.size(); ++i) {
      SCOPED_TRACE(stats[i]->stat_id());
      EXPECT_EQ(together[i], owned[i]->calculate("hero", pos, stack, pc));
      if (together[i].numerator > 0 && together[i].numerator < together[i].denominator) ++partial;
    }
  }
  EXPECT_GT(partial, 500);
  EXPECT_TRUE(calculate_flag_statistics({}, "hero").empty());
}

std::string work_mem(pg::Connection& conn) {
  return conn.exec("SHOW work_mem").scalar<std::string>();
}

TEST_F(StatCalculationTest, WorkMemIsRaisedOnlyInsideTheQueryTransaction) {
  testing::fill_random_flags(conn(), {"hero", "villain"}, 40, 7);
  conn().commit();
  const std::string standard = work_mem(conn());
  const std::string standard_jit = conn().exec("SHOW jit").scalar<std::string>();
  conn().rollback();
  ASSERT_NE(standard, STAT_QUERY_WORK_MEM);
  auto stat = get_stat("cbet_flop");

  // The owner's transaction carries it until the owner ends it.
  stat->set_connection(&conn());
  EXPECT_GT(stat->calculate("hero").denominator, 0);
  EXPECT_EQ(work_mem(conn()), STAT_QUERY_WORK_MEM);
  EXPECT_EQ(conn().exec("SHOW jit").scalar<std::string>(), "off");
  conn().rollback();
  EXPECT_EQ(work_mem(conn()), standard);
  EXPECT_EQ(conn().exec("SHOW jit").scalar<std::string>(), standard_jit);
  conn().rollback();

  // An autocommit connection: the query gets a transaction of its own.
  conn().set_autocommit(true);
  EXPECT_FALSE(stat->calculate_all_dimensions("hero").empty());
  EXPECT_EQ(conn().transaction_status(), pg::TransactionStatus::Idle);
  EXPECT_EQ(work_mem(conn()), standard);
  conn().set_autocommit(false);

  // A borrowed connection goes back without it.
  stat->set_connection(nullptr);
  EXPECT_GT(stat->calculate("hero").denominator, 0);
  auto pooled = get_postgres_connection();
  EXPECT_EQ(work_mem(*pooled), standard);
}

TEST_F(StatCalculationTest, DatabaseErrorsGiveEmptyResultsAndLeaveTheOwnersTransaction) {
  conn().exec("DROP TABLE hand_action_flags");
  conn().exec("DROP TABLE showdown");
  conn().commit();
  for (const char* id :
       {"vpip", "three_bet", "float_flop", "xxb_raised_pot", "af_general", "wsd_general"}) {
    SCOPED_TRACE(id);
    auto stat = get_stat(id);
    const StatResult r = stat->calculate("hero", "BTN");
    EXPECT_EQ(r.numerator, 0);
    EXPECT_EQ(r.denominator, 0);
    EXPECT_EQ(r.sample_size, 0);
    EXPECT_EQ(r.value, 0.0);
    EXPECT_FALSE(r.enough_sample);
  }
  EXPECT_TRUE(get_stat("three_bet")->calculate_all_dimensions("hero").empty());
  // A general statistic's breakdown is its one aggregate row, 0.0 here.
  const auto general = get_stat("wsd_general")->calculate_all_dimensions("hero");
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0].value, 0.0);

  auto stat = get_stat("vpip");
  conn().exec("SELECT 1");
  stat->set_connection(&conn());
  EXPECT_EQ(stat->calculate("hero").denominator, 0);
  EXPECT_EQ(conn().transaction_status(), pg::TransactionStatus::InError);
  conn().rollback();
}

TEST_F(StatCalculationTest, LastHandsAndLastDaysFilterByTheHandsDate) {
  // The limp rate over five hands: newest first by date, a hand without a
  // date ahead of all (descending order puts it first).
  const struct {
    const char* id;
    const char* date;  // none: no date
    bool limp;
  } hands[] = {{"h1", "2020-01-01 10:00:00", true},
               {"h2", "2021-01-01 10:00:00", false},
               {"h3", "2022-01-01 10:00:00", true},
               {"h4", nullptr, false},
               {"h5", "recent", true}};
  for (const auto& h : hands) {
    testing::HandSpec spec;
    spec.hand_id = h.id;
    spec.seats = {{"hero", "BTN", 100}};
    if (h.date == nullptr) {
      spec.date = std::nullopt;
    } else if (std::string(h.date) != "recent") {
      spec.date = h.date;
    }
    testing::insert_hand(conn(), spec);
    conn().exec(
        "INSERT INTO hand_action_flags (hand_id, player_name, position, stack_range, "
        "player_count, is_limper) VALUES ($1, 'hero', 'BTN', '90-120 BB', 2, $2)",
        std::string(h.id), h.limp);
  }
  conn().exec("UPDATE hands SET date = NOW() - INTERVAL '1 day' WHERE hand_id = 'h5'");
  conn().commit();

  auto limp = get_stat("limp");
  const struct {
    std::optional<int> last_hands, last_days;
    std::int64_t numerator, denominator;
  } cases[] = {
      {std::nullopt, std::nullopt, 3, 5},
      {2, std::nullopt, 1, 2},  // h4 (no date) and h5
      {3, std::nullopt, 2, 3},  // and h3
      {std::nullopt, 7, 1, 1},  // h5 only
      {2, 7, 1, 1},
  };
  for (const auto& c : cases) {
    const StatResult r = limp->calculate("hero", std::nullopt, std::nullopt, std::nullopt,
                                         c.last_hands, c.last_days);
    EXPECT_EQ(r.numerator, c.numerator)
        << c.last_hands.value_or(0) << "/" << c.last_days.value_or(0);
    EXPECT_EQ(r.denominator, c.denominator)
        << c.last_hands.value_or(0) << "/" << c.last_days.value_or(0);
  }
  // Filters combine with the cell.
  EXPECT_EQ(limp->calculate("hero", "CO").denominator, 0);
  EXPECT_EQ(limp->calculate("hero", "BTN", "90-120 BB", 2, 3).denominator, 3);
}

}  // namespace
}  // namespace velmarn
