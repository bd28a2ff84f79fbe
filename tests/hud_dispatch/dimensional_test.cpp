// The dimensional provider and popup over a real test database: a cache
// built by the generator from random flag rows, shown cell for cell, and
// hand-written cells for the reliability levels, filters, sorting and the
// heat map.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <set>

#include "HUD/dimensional_hud_provider.h"
#include "HUD/dimensional_popup.h"
#include "cache_fixture.h"
#include "stats/stats_db_support.h"
#include "stats_builder/bulk_stats_generator.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::OptText;

// The provider and the popup are not given this connection, so what a test writes has to be
// committed before they can read it.
class DimensionalTest : public testing::DatabaseTest {
 protected:
  // The base class goes first, as database() is used right after it.
  void SetUp() override {
    DatabaseTest::SetUp();
    m_conn = std::make_unique<pg::Connection>(database().connect());
  }
  pg::Connection& conn() { return *m_conn; }
  // Each cell belongs to Fish. A nullopt means that the cell is not split by that dimension; the
  // number of dimensions set is its depth, on which the reliability bounds depend.
  void put(OptText pos, OptText stack, std::optional<int> pc, std::int64_t num, std::int64_t den,
           double value, std::optional<bool> valid = true, const std::string& stat = "vpip") {
    testing::put_cell(conn(), "Fish", stat, pos, stack, pc, num, den, value, valid);
  }
  // Reads the table as shown, in its current sort order; each row needs an item in that column.
  static QStringList column(QTableWidget* table, int col) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r) out << table->item(r, col)->text();
    return out;
  }

 private:
  std::unique_ptr<pg::Connection> m_conn;
};

TEST_F(DimensionalTest, ThePopupShowsEveryValidCellOfTheGeneratedCache) {
  testing::ensure_stat_tables(conn());
  conn().commit();
  testing::fill_random_flags(conn(), {"Fish"}, 400, 20260115);
  // The generator is not given this connection either, so the flag rows must be committed before
  // it runs.
  conn().commit();
  BulkStatsGenerator().generate_for_players({"Fish"});

  // What the cache holds for the statistic, in the read's order.
  struct Cell {
    QString position, stack, count;
    QString value, sample;
  };
  std::vector<Cell> expected;
  // IS NOT FALSE also keeps cells whose is_valid is NULL. In the sort, '~' and 0 stand in for
  // NULL. The popup's rows are compared by index below, so this order must match the one they are
  // read in.
  for (const auto& row :
       conn().exec("SELECT COALESCE(position, 'All'), COALESCE(stack_range, 'All'), "
                   "COALESCE(player_count::text, 'All'), stat_value, count_value, sample_size "
                   "FROM player_stats_cache WHERE player_name = 'Fish' AND stat_name = 'vpip' "
                   "AND is_valid IS NOT FALSE "
                   "ORDER BY COALESCE(position, '~'), COALESCE(stack_range, '~'), "
                   "COALESCE(player_count, 0)")) {
    // Labels as the popup writes them: 2 becomes HU, 6 becomes 6-max, and NULL arrives here as
    // All.
    QString count = QString::fromStdString(row.get<std::string>(2));
    if (count == "2")
      count = "HU";
    else if (count != "All")
      count += "-max";
    expected.push_back(
        {QString::fromStdString(row.get<std::string>(0)),
         QString::fromStdString(row.get<std::string>(1)), count,
         QString::asprintf("%.1f%%", row.get<double>(3)),
         QStringLiteral("%1/%2").arg(row.get<std::int64_t>(4)).arg(row.get<std::int64_t>(5))});
  }
  conn().commit();
  // Guards against a cache so small that the comparison would prove little.
  ASSERT_GT(expected.size(), 50u);

  DimensionalStatPopup popup("Fish", "vpip");
  EXPECT_EQ(popup.windowTitle(), "Fish - VPIP (Dimensional View)");
  ASSERT_EQ(popup.dimension_rows().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& row = popup.dimension_rows()[i];
    EXPECT_EQ(row.position, expected[i].position) << i;
    EXPECT_EQ(row.stack_range, expected[i].stack) << i;
    EXPECT_EQ(row.player_count, expected[i].count) << i;
    // Compared after rounding to one decimal, the precision of the expected text.
    EXPECT_EQ(QString::asprintf("%.1f%%", row.value), expected[i].value) << i;
    EXPECT_EQ(QStringLiteral("%1/%2").arg(row.numerator).arg(row.denominator), expected[i].sample);
  }
  // arg() replaces both %1 markers, so an unfiltered popup shows the same number twice.
  EXPECT_EQ(popup.summary_label()->text(),
            QStringLiteral("Showing %1 of %1 dimensions").arg(expected.size()));

  // The single-dimension tabs hold exactly the cells of that dimension alone.
  std::vector<QString> positions, stacks;
  for (const auto& c : expected) {
    if (c.position != "All" && c.stack == "All" && c.count == "All")
      positions.push_back(c.position);
    if (c.position == "All" && c.stack != "All" && c.count == "All") stacks.push_back(c.stack);
  }
  EXPECT_EQ(column(popup.position_table(), 0), QStringList(positions.begin(), positions.end()));
  EXPECT_EQ(column(popup.stack_table(), 0), QStringList(stacks.begin(), stacks.end()));
  EXPECT_GT(popup.player_count_table()->rowCount(), 0);
}

TEST_F(DimensionalTest, TheProviderKeepsSingleDimensionCellsWithTheirLevels) {
  // For one dimension the samples sit on both sides of the bounds: 49 is LOW and 50 MEDIUM, 199 is
  // MEDIUM and 200 HIGH, and 0 is NONE.
  put(std::nullopt, std::nullopt, std::nullopt, 40, 400, 10.0);  // all hands
  put("UTG", std::nullopt, std::nullopt, 0, 0, 0.0);
  put("BTN", std::nullopt, std::nullopt, 10, 49, 20.4);
  put("CO", std::nullopt, std::nullopt, 10, 50, 20.0);
  put("HJ", std::nullopt, std::nullopt, 10, 199, 5.0);
  put("MP", std::nullopt, std::nullopt, 10, 200, 5.0);
  put("UTG+1", std::nullopt, std::nullopt, 1, 2, 50.0, false);  // invalid
  put("BTN", "50-70 BB", std::nullopt, 3, 9, 33.3);             // two dimensions
  put(std::nullopt, "50-70 BB", std::nullopt, 3, 9, 33.3);
  put(std::nullopt, std::nullopt, 3, 7, 70, 10.0);

  DimensionalHUDProvider provider;
  const auto by_position = provider.get_dimensional_breakdown("Fish", "vpip", "position");
  std::vector<std::string> names;
  std::vector<ReliabilityLevel> levels;
  for (const auto& e : by_position) {
    names.push_back(std::get<std::string>(e.dimension_value));
    levels.push_back(e.reliability);
  }
  // The read's text order, not table order.
  EXPECT_EQ(names, (std::vector<std::string>{"BTN", "CO", "HJ", "MP", "UTG"}));
  EXPECT_EQ(levels, (std::vector<ReliabilityLevel>{ReliabilityLevel::LOW, ReliabilityLevel::MEDIUM,
                                                   ReliabilityLevel::MEDIUM, ReliabilityLevel::HIGH,
                                                   ReliabilityLevel::NONE}));
  const auto by_stack = provider.get_dimensional_breakdown("Fish", "vpip", "stack");
  ASSERT_EQ(by_stack.size(), 1u);
  EXPECT_EQ(std::get<std::string>(by_stack[0].dimension_value), "50-70 BB");
  const auto by_count = provider.get_dimensional_breakdown("Fish", "vpip", "player_count");
  ASSERT_EQ(by_count.size(), 1u);
  EXPECT_EQ(std::get<int>(by_count[0].dimension_value), 3);
  EXPECT_EQ(by_count[0].numerator, 7);
  EXPECT_EQ(by_count[0].denominator, 70);
  // The dimension is called stack here, not stack_range as in the column; an unknown name gives an
  // empty result, as does a player without cells.
  EXPECT_TRUE(provider.get_dimensional_breakdown("Fish", "vpip", "stack_range").empty());
  EXPECT_TRUE(provider.get_dimensional_breakdown("Nobody", "vpip").empty());

  DimensionalStatPopup popup("Fish", "vpip", &provider);
  QTableWidget* table = popup.position_table();
  ASSERT_EQ(table->rowCount(), 5);
  EXPECT_EQ(table->item(4, 0)->text(), "UTG");
  EXPECT_EQ(table->item(4, 1)->text(), "0.0%");
  EXPECT_EQ(table->item(4, 2)->text(), "0/0");
  EXPECT_EQ(table->item(4, 3)->text(), "NONE");
  EXPECT_EQ(table->item(4, 3)->foreground().color(), QColor("#888888"));
  EXPECT_EQ(table->item(3, 3)->text(), "HIGH");
  EXPECT_EQ(table->item(3, 1)->foreground().color(), QColor("#55FF55"));
  EXPECT_EQ(popup.player_count_table()->item(0, 0)->text(), "3-max");
  EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEditable);

  // The all-hands cell appears as All, All, All in the last tab only.
  const auto& rows = popup.dimension_rows();
  // Ten cells were written, one of them invalid. BTN with a stack, then BTN, CO, HJ, MP and UTG
  // alone take 0 to 5; the stack cell is 6, all hands 7 and the cell for three players 8.
  ASSERT_EQ(rows.size(), 9u);       // the invalid cell is not read
  const auto& all_hands = rows[7];  // "~" and 0 sort absent dimensions last, counts first
  EXPECT_EQ(all_hands.position, "All");
  EXPECT_EQ(all_hands.stack_range, "All");
  EXPECT_EQ(all_hands.player_count, "All");
  EXPECT_EQ(all_hands.denominator, 400);
  // 400 hands are only MEDIUM here, though 200 were HIGH for one dimension: the all-hands cell
  // asks for a larger sample.
  EXPECT_EQ(all_hands.reliability, ReliabilityLevel::MEDIUM);  // 400 at depth 0
}

TEST_F(DimensionalTest, FiltersSortingAndTheHeatMap) {
  // The cells set two or three dimensions, and HJ alone sets one, so the filters and both heat-map
  // views have something to leave out.
  put("BTN", std::nullopt, 6, 60, 150, 40.0);
  put("BTN", "0-50 BB", 6, 60, 150, 40.0);  // depth 3: MEDIUM
  put("BTN", "0-50 BB", std::nullopt, 0, 20, 0.0);
  put("CO", "200+ BB", std::nullopt, 20, 20, 100.0);
  put("CO", std::nullopt, 6, 1, 90, 1.0);
  put("CO", std::nullopt, 2, 5, 120, 4.2);
  put("UTG", std::nullopt, 2, 1, 10, 10.0);
  put("HJ", std::nullopt, std::nullopt, 5, 150, 3.3);  // one dimension only

  DimensionalStatPopup popup("Fish", "vpip");
  QTableWidget* all = popup.all_table();
  ASSERT_EQ(all->rowCount(), 8);
  // Sorted by position, descending; one position's cells keep the read's order.
  EXPECT_EQ(column(all, 0), QStringList({"UTG", "HJ", "CO", "CO", "CO", "BTN", "BTN", "BTN"}));
  // Within CO the stack cell comes first, as a missing stack sorts last; then 2 players come
  // before 6.
  EXPECT_EQ(column(all, 2).mid(2, 3), QStringList({"All", "HU", "6-max"}));
  EXPECT_EQ(column(all, 1).mid(5, 3), QStringList({"0-50 BB", "0-50 BB", "All"}));
  EXPECT_EQ(all->item(5, 5)->text(), "LOW");     // 20 at depth 2
  EXPECT_EQ(all->item(6, 5)->text(), "MEDIUM");  // 150 at depth 3

  // Both filters apply together and the text ignores case: of the three 6-max cells CO has only 90
  // hands, so the two of BTN remain.
  popup.min_sample_combo()->setCurrentText(QString::fromUtf8("≥100"));
  popup.filter_edit()->setText("6-MAX");
  EXPECT_EQ(all->rowCount(), 2);
  EXPECT_EQ(popup.summary_label()->text(), "Showing 2 of 8 dimensions");

  // The first entry lets small samples through again, so UTG with its 10 hands shows up beside CO.
  popup.min_sample_combo()->setCurrentIndex(0);
  popup.filter_edit()->setText("hu");
  EXPECT_EQ(column(all, 2), QStringList({"HU", "HU"}));

  // The user's sort column survives a change of the filter.
  all->sortItems(4, Qt::AscendingOrder);  // "Sample Size" by text
  popup.filter_edit()->clear();
  // Text order goes character by character, so 20/20 stands before 5/120, and 60/150 is last
  // because no other sample starts with a higher digit.
  EXPECT_EQ(column(all, 4).first(), "0/20");
  EXPECT_EQ(column(all, 4).last(), "60/150");

  QTableWidget* heat = popup.heatmap_table();
  ASSERT_EQ(heat->columnCount(), 7);
  // This view takes only cells with a position and a stack but no player count, so BTN shows the
  // cell with 20 hands, not the 6-max one with 150.
  ASSERT_EQ(heat->rowCount(), 2);  // BTN, CO: HJ and UTG have no such cell
  EXPECT_EQ(heat->verticalHeaderItem(0)->text(), "BTN");
  EXPECT_EQ(heat->horizontalHeaderItem(6)->text(), "200+ BB");
  EXPECT_EQ(heat->item(0, 0)->text(), "0.0%\n(n=20)");
  // Green grows with the value, from 0 at 0% to 255 at 100%.
  EXPECT_EQ(heat->item(0, 0)->background().color(), QColor(0, 0, 0, 100));
  EXPECT_EQ(heat->item(1, 6)->background().color(), QColor(0, 255, 0, 100));
  EXPECT_EQ(heat->item(1, 0)->text(), "--");

  // The second view crosses position with player count and leaves out cells that also have a
  // stack.
  popup.heatmap_view()->setCurrentIndex(1);
  ASSERT_EQ(heat->columnCount(), 5);
  EXPECT_EQ(heat->horizontalHeaderItem(0)->text(), "HU");
  EXPECT_EQ(heat->horizontalHeaderItem(4)->text(), "6-max");
  EXPECT_EQ(heat->rowCount(), 3);  // BTN, CO, UTG
  EXPECT_EQ(heat->item(1, 0)->text(), "4.2%\n(n=120)");
  // 4.2% of 255 is 10.71, cut to 10.
  EXPECT_EQ(heat->item(1, 0)->background().color(), QColor(0, 10, 0, 100));

  EXPECT_EQ(popup.tabs()->count(), 5);
  EXPECT_EQ(popup.tabs()->tabText(3), "Heatmap");
}

// Without cells the heat map keeps its seven stack columns and has no rows.
TEST_F(DimensionalTest, APlayerWithoutCellsGetsEmptyTabs) {
  DimensionalStatPopup popup("Nobody", "AF");
  EXPECT_EQ(popup.windowTitle(), "Nobody - AF (Dimensional View)");
  EXPECT_EQ(popup.position_table()->rowCount(), 0);
  EXPECT_EQ(popup.all_table()->rowCount(), 0);
  EXPECT_EQ(popup.heatmap_table()->rowCount(), 0);
  EXPECT_EQ(popup.heatmap_table()->columnCount(), 7);
  EXPECT_EQ(popup.summary_label()->text(), "Showing 0 of 0 dimensions");
  EXPECT_EQ(popup.size(), QSize(900, 600));

  // A panel key reads its registry id; names are shown as text.
  {
    // The cell is stored under af_general, so the popup has to translate AF before it reads.
    put(std::nullopt, std::nullopt, std::nullopt, 30, 10, 3.0, true, "af_general");
    DimensionalStatPopup popup("Fish", "AF");
    EXPECT_EQ(popup.dimension_rows().size(), 1u);
    EXPECT_EQ(popup.header_label()->text(), "<b>Fish</b> - AF");
    // The label holds markup of its own, so angle brackets in a name must be escaped, or they
    // would be rendered as tags.
    DimensionalStatPopup hostile("<i>x</i>", "vpip");
    EXPECT_EQ(hostile.header_label()->text(), "<b>&lt;i&gt;x&lt;/i&gt;</b> - VPIP");
  }
}

}  // namespace
}  // namespace velmarn
