// The panels over imported hands: the start-up fills them, their figures are
// the database's, filter changes refresh what they should; the hands pages,
// the sessions, the chart, the saved star and the background rebuild.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QValueAxis>
#include <QMouseEvent>
#include <QToolTip>

#include <cmath>
#include <fstream>
#include <set>

#include "GUI/database_menu_handler.h"
#include "GUI/dialogs/_hands_table_manager.h"
#include "GUI/dialogs/_sessions_manager.h"
#include "GUI/detached_workers.h"
#include "GUI/session_chart.h"
#include "GUI/widgets/table_width.h"
#include "cache_data/main_stats_cache.h"
#include "cache_data/post_import_stats_refresh.h"
#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "database/player_hand_results.h"
#include "hand_generator.h"
#include "import/import_test_support.h"
#include "generated_hands_support.h"
#include "main_window_test_support.h"
#include "shared/alias_resolver.h"
#include "support/log_capture.h"

namespace velmarn {
namespace {

using testing::open_loaded_window;
using testing::run_refresh;
using testing::TestDatabase;
using testing::wait_until;
using testing::write_and_import;
using testing::move_hands_to_the_last_hour;

// The header's figures as the win-rate rules state them, one query each.
struct Figures {
  // With no hands the numbers stay zero and the optionals stay empty, which is also how a figure
  // that cannot be computed is told from a real zero.
  std::int64_t hands = 0;
  double profit = 0, ev = 0, avg_stake = 0;
  // An empty value is shown in the header as "--"; opt() below does the same for the expected
  // text.
  std::optional<double> std_dev, std_dev_ev, showdown, non_showdown, run;
};

// The names go in as one array parameter, so several names are read as one player. The where text
// is pasted into the SQL and must use the alias h for the hands table, the one alias that all of
// the queries here share.
Figures expected_figures(const std::vector<std::string>& names, const std::string& where) {
  auto conn = get_postgres_connection();
  Figures f;
  const std::string from = " FROM hands h JOIN pnl p ON p.hand_id = h.hand_id AND p.player = ANY($1)";
  // The join gives one row for each name in a hand, so two of the names at the same table need
  // COUNT(DISTINCT) to count the hand once while both results are summed. The LEFT JOIN keeps
  // results without a summary row, whose EV then counts as 0.
  const auto base = conn->exec("SELECT COUNT(DISTINCT h.hand_id), COALESCE(SUM(p.pnl), 0),"
                               " COALESCE(SUM(s.ev), 0), AVG(h.stake)" + from +
                                   " LEFT JOIN summary s ON s.hand_id = h.hand_id AND s.player ="
                                   " p.player WHERE " + where,
                               names);
  f.hands = base[0][0].as<std::int64_t>();
  f.profit = base[0][1].as<double>();
  f.ev = base[0][2].as<double>();
  f.avg_stake = base[0][3].value_or<double>(0);
  // The rates below divide by the number of hands, so an empty selection leaves here with its
  // optionals unset.
  if (f.hands == 0) return f;
  // The deviation of a sum of 100 independent hands is sqrt(100) = 10 times that of one hand: 8.5
  // big stakes a hand become 85 per 100. A NULL from the database stays empty.
  auto scale = [](std::optional<double> v) { return v ? std::optional<double>(*v * 10) : v; };
  // A sample deviation divides by n - 1, so it needs two values at least. Hands with a zero or
  // missing stake are left out, as the result is measured in stakes.
  if (f.hands > 1) {
    f.std_dev = scale(conn->exec("SELECT STDDEV_SAMP(p.pnl / h.stake)" + from + " WHERE " + where +
                                     " AND h.stake > 0",
                                 names)[0][0]
                          .as<std::optional<double>>());
    // This one starts from the summary rows and not from pnl, and skips a NULL EV, so a hand
    // without an EV does not enter as a zero.
    f.std_dev_ev = scale(conn->exec("SELECT STDDEV_SAMP(s.ev / h.stake) FROM hands h JOIN summary s"
                                    " ON s.hand_id = h.hand_id AND s.player = ANY($1) WHERE " +
                                        where + " AND s.ev IS NOT NULL AND h.stake > 0",
                                    names)[0][0]
                             .as<std::optional<double>>());
  }
  // A result counts as showdown when that same player has a showdown row. A player who folded
  // before others showed their cards falls on the other side. SUM over no rows is NULL, hence the
  // COALESCE to 0.
  const auto sd = conn->exec(
      "SELECT COALESCE(SUM(p.pnl) FILTER (WHERE EXISTS (SELECT 1 FROM showdown d WHERE d.hand_id ="
      " h.hand_id AND d.player = p.player)), 0), COALESCE(SUM(p.pnl) FILTER (WHERE NOT EXISTS"
      " (SELECT 1 FROM showdown d WHERE d.hand_id = h.hand_id AND d.player = p.player)), 0)" +
          from + " WHERE " + where,
      names);
  // Money per hand, divided by the average stake, times 100. A gain of 1.00 over 2 hands at 0.50
  // is 1 / 2 / 0.5 * 100 = 100.
  f.showdown = sd[0][0].as<double>() / f.hands / f.avg_stake * 100;
  f.non_showdown = sd[0][1].as<double>() / f.hands / f.avg_stake * 100;
  // The third standardized moment, or skewness, of the results in stakes, with both moments
  // divided by n. For 0, 0, 0, 4 the mean is 1, m2 is 3, m3 is 6, and the figure is 6 / 3^1.5 =
  // 1.15.
  if (f.hands > 3) {
    std::vector<double> x;
    for (const auto& r :
         conn->exec("SELECT (p.pnl / h.stake)::float8" + from + " WHERE " + where + " AND h.stake > 0",
                    names)) {
      x.push_back(r[0].as<double>());
    }
    double mean = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double m2 = 0, m3 = 0;
    for (double v : x) {
      m2 += (v - mean) * (v - mean);
      m3 += (v - mean) * (v - mean) * (v - mean);
    }
    m2 /= static_cast<double>(x.size());
    m3 /= static_cast<double>(x.size());
    // Equal results have no spread and would divide by zero, so the figure stays empty. With no
    // usable stake at all, m2 is NaN, the comparison is false and the outcome is the same.
    if (m2 > 0) f.run = m3 / std::pow(m2, 1.5);
  }
  return f;
}

QString two(double v) { return QString::number(v, 'f', 2); }
QString opt(const std::optional<double>& v) { return v ? two(*v) : QStringLiteral("--"); }

// Compares the texts on screen, so rounding and the place of the sign are checked with the values.
// The thousands separators are taken out of the hand count first, while money keeps its sign after
// the symbol, as in €-3.50.
void expect_header(const Ui_MainWindow& ui, const Figures& f) {
  SCOPED_TRACE(::testing::Message() << "hands " << f.hands << " profit " << f.profit);
  EXPECT_EQ(ui.TotalHandValue->text().remove(','), QString::number(f.hands));
  EXPECT_EQ(ui.totalProfitValue->text(), QString::fromUtf8("€") + two(f.profit));
  EXPECT_EQ(ui.netWonEvValue->text(), QString::fromUtf8("€") + two(f.ev));
  // These two rates are computed without a guard, so the figures passed in need at least one hand
  // and an average stake above zero.
  EXPECT_EQ(ui.bb100Value->text(), two(f.profit / f.hands / f.avg_stake * 100));
  EXPECT_EQ(ui.evbb100Value->text(), two(f.ev / f.hands / f.avg_stake * 100));
  EXPECT_EQ(ui.stdDevbb100Value->text(), opt(f.std_dev));
  EXPECT_EQ(ui.stdDevEVbb100Value->text(), opt(f.std_dev_ev));
  EXPECT_EQ(ui.wonShowdownbb100Value->text(), opt(f.showdown));
  EXPECT_EQ(ui.wonNonShowdownbb100Value->text(), opt(f.non_showdown));
  EXPECT_EQ(ui.RunValue->text(), opt(f.run));
}

// Reads the unrounded number stored beside the cell's text, so sums over many rows do not gather
// the rounding of two decimals. The cell must exist.
double money_cell(const QTableWidget* table, int row, int column) {
  return table->item(row, column)->data(Qt::UserRole).toDouble();
}

// The sessions grouped in the database against the same hands grouped one
// by one on this side: equal bounds, counts and texts, sums within rounding.
void expect_same_sessions(const std::vector<std::string>& names, const HandFilterSelection& selection,
                          std::optional<int> limit = std::nullopt) {
  SCOPED_TRACE(::testing::Message() << "names " << names.size() << " period "
                                    << selection.period.toStdString() << " stake "
                                    << selection.stake.toStdString() << " room "
                                    << selection.room.toStdString() << " limit "
                                    << limit.value_or(-1));
  // The same selection and limit go to both sides. Here the hands are fetched and then grouped in
  // C++; the call below lets the database group them.
  const auto expected = group_sessions(SessionsManager::query_hands(names, selection, limit));
  const auto got = SessionsManager::query_sessions(names, selection, limit);
  // The loop indexes both lists with one counter, so unequal sizes must end the helper here. It
  // ends the helper alone: the calling test goes on to its next case.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const SessionSummary& g = got[i];
    const SessionSummary& e = expected[i];
    SCOPED_TRACE(::testing::Message() << "session " << i);
    EXPECT_EQ(g.first, e.first);
    EXPECT_EQ(g.last, e.last);
    EXPECT_EQ(g.hands, e.hands);
    EXPECT_NEAR(g.pnl, e.pnl, 1e-6);
    EXPECT_NEAR(g.ev, e.ev, 1e-6);
    EXPECT_NEAR(g.avg_stake, e.avg_stake, 1e-9);
    // The texts are compared exactly although the sums above have a tolerance, because the texts
    // are what the table shows.
    EXPECT_EQ(QStringList({g.date_text(), g.start_text(), g.end_text(), g.duration_text(),
                           money_text(g.pnl), money_text(g.ev), g.bb_100_text(), g.evbb_100_text()}),
              QStringList({e.date_text(), e.start_text(), e.end_text(), e.duration_text(),
                           money_text(e.pnl), money_text(e.ev), e.bb_100_text(), e.evbb_100_text()}));
  }
}

constexpr const char* THIS_MONTH =
    "date_trunc('month', h.date) = date_trunc('month', CURRENT_DATE::timestamp)";

// One imported database for the suite: generated hands whose newest hand is
// an hour old, so the default period "Questo mese" holds some of them.
class FilledWindowTest : public ::testing::Test {
 protected:
  // Runs once for the suite, and the order matters: the refresh hook is in place before the
  // import, the dates move after it, and the caches are rebuilt last because they depend on the
  // dates. Without the engine it leaves the database null.
  static void SetUpTestSuite() {
    if (!VELMARN_ENGINE_BUILT) return;
    database = new TestDatabase();
    install_post_import_stats_refresh();
    write_and_import(450, 11);
    register_post_import_refresh({});
    move_hands_to_the_last_hour();
    // The money results follow the new dates.
    rebuild_main_stats_cache_all_players();
    invalidate_cache();
  }
  static void TearDownTestSuite() {
    delete database;
    database = nullptr;
  }
  // Without the engine the suite's set-up created nothing, so each test is skipped before it can
  // ask for a connection.
  void SetUp() override {
    if (!VELMARN_ENGINE_BUILT) GTEST_SKIP() << "engine not part of this tree yet";
  }
  // The imported players wait in the rebuild queue, so a window's rebuild
  // worker is often busy with one of them when the window closes.
  void TearDown() override { testing::finish_detached_workers(); }
  // For queries that give one row with one number.
  static std::int64_t count(const std::string& sql) {
    return get_postgres_connection()->exec(sql).scalar<std::int64_t>();
  }
  // A pointer, so that the database lives from the suite's set-up to its tear-down and not until
  // the program's static objects are destroyed. The tests share it, and what one of them writes
  // stays for the next.
  static TestDatabase* database;
};
TestDatabase* FilledWindowTest::database = nullptr;

TEST_F(FilledWindowTest, StartupFillsEveryPanelWithTheDatabasesFigures) {
  auto window = open_loaded_window();
  const Ui_MainWindow& ui = *window->ui();
  EXPECT_EQ(ui.playerComboBox->currentText(), "Hero");
  EXPECT_EQ(ui.dateComboBox->currentText(), "Questo mese");
  // The first entry stands for no filter; the others are the display names of the rooms, while the
  // database stores them in lower case, as in 'pokerstars'.
  QStringList rooms;
  for (int i = 0; i < ui.PokerRoomcomboBox->count(); ++i) rooms << ui.PokerRoomcomboBox->itemText(i);
  EXPECT_EQ(rooms, QStringList({"Tutte", "CoinPoker", "PokerStars"}));
  EXPECT_GT(ui.stakeComboBox->count(), 1);
  EXPECT_EQ(ui.stakeComboBox->itemText(0), "Tutti");

  const Figures month = expected_figures({"Hero"}, THIS_MONTH);
  // An empty month would turn the header's rates into divisions by zero and let the sums below
  // agree on nothing.
  ASSERT_GT(month.hands, 0);
  // The start-up header reads the money-results cache.
  expect_header(ui, month);
  // The list opens with one page of 200 rows: a month of 260 hands shows 200, a month of 80 shows
  // 80.
  EXPECT_EQ(ui.handsTableWidget->rowCount(), std::min<std::int64_t>(month.hands, 200));
  // Column 4 holds a session's hands and column 5 its profit. Sessions split the period's hands
  // without overlap, so both columns must add up to the header's figures.
  int session_hands = 0;
  double session_profit = 0;
  for (int r = 0; r < ui.sessionsTableWidget->rowCount(); ++r) {
    session_hands += ui.sessionsTableWidget->item(r, 4)->text().toInt();
    session_profit += money_cell(ui.sessionsTableWidget, r, 5);
  }
  EXPECT_EQ(session_hands, month.hands);
  EXPECT_NEAR(session_profit, month.profit, 0.005);
  // The rows are the steps of the chart, not its running totals, so adding them gives the end of
  // each curve.
  const auto& points = window->session_chart()->rows();
  ASSERT_FALSE(points.empty());
  double total = 0, ev = 0, sd = 0, nsd = 0;
  for (const auto& p : points) {
    total += p.pnl;
    ev += p.ev;
    sd += p.showdown;
    nsd += p.non_showdown;
  }
  EXPECT_NEAR(total, month.profit, 0.005);
  EXPECT_NEAR(ev, month.ev, 0.005);
  // A result is either showdown or non-showdown, so the two curves together must end where the
  // total does.
  EXPECT_NEAR(sd + nsd, total, 0.005);

  // Every later header computation queries the hands: "Overall" by SQL.
  run_refresh(*window, [&] { window->ui()->dateComboBox->setCurrentText("Overall"); });
  const Figures overall = expected_figures({"Hero"}, "TRUE");
  expect_header(ui, overall);
  EXPECT_EQ(ui.handsTableWidget->rowCount(), 200);
  // Over "Overall" the chart has one point for each day on which the player has a hand: 40 hands
  // over three days make three points.
  const std::int64_t days =
      count("SELECT COUNT(DISTINCT date_trunc('day', date)) FROM hands h JOIN pnl p ON p.hand_id"
            " = h.hand_id AND p.player = 'Hero'");
  EXPECT_EQ(static_cast<std::int64_t>(window->session_chart()->rows().size()), days);
  // A stake and a room narrow every panel.
  const QString stake = QString::fromStdString(
      get_postgres_connection()
          ->exec("SELECT stake::text FROM hands WHERE room = 'pokerstars' GROUP BY stake"
                 " ORDER BY COUNT(*) DESC LIMIT 1")
          .scalar<std::string>());
  // The box is set by its text below, so the database's way of writing the stake must match one of
  // its entries.
  ASSERT_GE(ui.stakeComboBox->findText(stake), 0);
  run_refresh(*window, [&] { window->ui()->stakeComboBox->setCurrentText(stake); });
  run_refresh(*window, [&] { window->ui()->PokerRoomcomboBox->setCurrentText("PokerStars"); });
  // The stake's text goes into the SQL without quotes, as a number. The header is checked after
  // both filters are set, so they must narrow it together.
  expect_header(ui, expected_figures({"Hero"}, "h.stake = " + stake.toStdString() +
                                                  " AND h.room = 'pokerstars'"));
}

TEST_F(FilledWindowTest, SessionsGroupedInTheDatabaseEqualTheHandByHandGrouping) {
  // The most frequent opponent. The second sort key, the name, settles equal counts, so the same
  // hands give the same choice in each run.
  const std::string other =
      get_postgres_connection()
          ->exec("SELECT player FROM pnl WHERE player <> 'Hero' GROUP BY player"
                 " ORDER BY COUNT(*) DESC, player LIMIT 1")
          .scalar<std::string>();
  const QString stake = QString::fromStdString(
      get_postgres_connection()
          ->exec("SELECT stake::text FROM hands GROUP BY stake ORDER BY COUNT(*) DESC LIMIT 1")
          .scalar<std::string>());
  struct Case {
    std::vector<std::string> names;
    const char* period;
    QString stake;
    const char* room;
  };
  // The periods come first, then the stake and the rooms alone, then two names together, where one
  // hand can hold a result for both, and last another player with two filters at once.
  const Case cases[] = {
      {{"Hero"}, "Overall", "Tutti", "Tutte"},
      {{"Hero"}, "Questo mese", "Tutti", "Tutte"},
      {{"Hero"}, "Oggi", "Tutti", "Tutte"},
      {{"Hero"}, "Quest'anno", "Tutti", "Tutte"},
      {{"Hero"}, "Ultime 50k mani", "Tutti", "Tutte"},
      {{"Hero"}, "Overall", stake, "Tutte"},
      {{"Hero"}, "Overall", "Tutti", "CoinPoker"},
      {{"Hero"}, "Overall", "Tutti", "PokerStars"},
      {{"Hero", other}, "Overall", "Tutti", "Tutte"},
      {{other}, "Overall", stake, "PokerStars"},
  };
  for (const Case& c : cases) {
    HandFilterSelection selection;
    selection.period = c.period;
    selection.stake = c.stake;
    selection.room = c.room;
    expect_same_sessions(c.names, selection);
  }
  // The newest hands only, cut inside a session.
  HandFilterSelection overall;
  overall.period = "Overall";
  // A limit takes the newest hands first and can leave the oldest session with a part of its
  // hands. Both sides must cut before they group, or the bounds and sums of that session would
  // differ.
  for (int limit : {1, 7, 100, 333}) expect_same_sessions({"Hero"}, overall, limit);
}

// The chart's points summed: the last point of each curve.
ChartPointRow chart_sums(const SessionChart& chart) {
  // The additions below rely on a new row starting with zeros.
  ChartPointRow sum;
  for (const auto& p : chart.rows()) {
    sum.pnl += p.pnl;
    sum.ev += p.ev;
    sum.showdown += p.showdown;
    sum.non_showdown += p.non_showdown;
  }
  return sum;
}

TEST_F(FilledWindowTest, APlayerChangeRefreshesEveryPanel) {
  auto window = open_loaded_window();
  Ui_MainWindow& ui = *window->ui();
  run_refresh(*window, [&] { ui.dateComboBox->setCurrentText("Overall"); });
  // The pattern leaves out names made of exactly eight lower-case hexadecimal digits, such as
  // 0a1b2c3d. Equal counts are settled by name.
  const std::string other =
      get_postgres_connection()
          ->exec("SELECT player FROM pnl WHERE player <> 'Hero' AND player !~ '^[0-9a-f]{8}$'"
                 " GROUP BY player ORDER BY COUNT(*) DESC, player LIMIT 1")
          .scalar<std::string>();
  run_refresh(*window, [&] { ui.playerComboBox->setCurrentText(QString::fromStdString(other)); });
  // The sessions come from a worker of their own and may arrive after the refresh has ended.
  // Without this wait the table could still hold the previous player's rows.
  ASSERT_TRUE(testing::wait_for_sessions(*window));
  const Figures figures = expected_figures({other}, "TRUE");
  expect_header(ui, figures);
  int session_hands = 0;
  for (int r = 0; r < ui.sessionsTableWidget->rowCount(); ++r) {
    session_hands += ui.sessionsTableWidget->item(r, 4)->text().toInt();
  }
  EXPECT_EQ(session_hands, figures.hands);
  // The hands list is the new player's: the newest hand and its cards.
  ASSERT_GT(ui.handsTableWidget->rowCount(), 0);
  // The hand id settles equal dates, so there is one newest hand. A hand whose cards are unknown
  // gives an empty text and not NULL.
  const auto newest = get_postgres_connection()->exec(
      "SELECT h.hand_id, COALESCE(hc.cards, '') FROM hands h JOIN players pl ON pl.hand_id ="
      " h.hand_id AND pl.name = $1 LEFT JOIN hole_cards hc ON hc.hand_id = h.hand_id AND"
      " hc.player = $1 ORDER BY h.date DESC, h.hand_id DESC LIMIT 1",
      other);
  // Sorting by the date column puts the newest hand in row 0, whatever order the table was left
  // in.
  ui.handsTableWidget->sortItems(1, Qt::DescendingOrder);
  EXPECT_EQ(ui.handsTableWidget->item(0, 0)->text().toStdString(), newest[0][0].as<std::string>());
  // Both texts are split into cards and empty parts dropped, so the spacing does not matter. A
  // hand without cards gives an empty list on both sides.
  EXPECT_EQ(ui.handsTableWidget->item(0, 3)->text().split(' ', Qt::SkipEmptyParts),
            QString::fromStdString(newest[0][1].as<std::string>()).split(' ', Qt::SkipEmptyParts));
  // The chart ends on the new player's results.
  EXPECT_NEAR(chart_sums(*window->session_chart()).pnl, figures.profit, 0.005);
}

// The chart reads the header's hands: its total curve ends on the header's
// profit, its EV curve on the header's EV, whatever the period, stake, room
// and custom dates.
TEST_F(FilledWindowTest, TheChartFollowsThePeriodStakeRoomAndCustomDatesOfTheHeader) {
  auto window = open_loaded_window();
  Ui_MainWindow& ui = *window->ui();
  // The custom dates are counted back from the day of the newest hand, as the generated hands have
  // no fixed calendar dates.
  const auto newest = get_postgres_connection()
                          ->exec("SELECT MAX(date)::date::text FROM hands")
                          .scalar<std::string>();
  const QDate last = QDate::fromString(QString::fromStdString(newest), Qt::ISODate);
  const QString stake = QString::fromStdString(
      get_postgres_connection()
          ->exec("SELECT stake::text FROM hands WHERE room = 'coinpoker' GROUP BY stake"
                 " ORDER BY COUNT(*) DESC LIMIT 1")
          .scalar<std::string>());
  struct Case {
    const char* period;
    QString stake;
    const char* room;
    int days_back;  // custom dates: from the newest hand's day minus this, to the day before it
    std::string where;
  };
  // The SQL range leaves out its end, while the last date in the window is included. If the newest
  // hand is from 21 May, the range runs from 1 May up to but not including 21 May, and the window
  // is given 1 May to 20 May.
  const std::string from = "h.date >= DATE '" + last.addDays(-20).toString(Qt::ISODate).toStdString() +
                           "' AND h.date < DATE '" + last.toString(Qt::ISODate).toStdString() + "'";
  // Each case must have another period than the one before it, "Questo mese" at the start
  // included: the stake and room are set silently below, so the change of period is what starts
  // the refresh.
  const Case cases[] = {
      {"Custom Date", "Tutti", "Tutte", 20, from},
      {"Overall", "Tutti", "CoinPoker", 0, "h.room = 'coinpoker'"},
      {"Custom Date", stake, "CoinPoker", 20,
       from + " AND h.room = 'coinpoker' AND h.stake = " + stake.toStdString()},
      {"Ultime 50k mani", "Tutti", "PokerStars", 0, "h.room = 'pokerstars'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    run_refresh(*window, [&] {
      // While the blockers live, the two boxes change without sending their signals and start no
      // refresh of their own. They are released when the lambda returns, after the period and
      // dates are set.
      const QSignalBlocker block_stake(ui.stakeComboBox);
      const QSignalBlocker block_room(ui.PokerRoomcomboBox);
      ui.stakeComboBox->setCurrentText(c.stake);
      ui.PokerRoomcomboBox->setCurrentText(c.room);
      // The period's change refreshes; the dates' own change once more.
      ui.dateComboBox->setCurrentText(c.period);
      if (c.days_back > 0) {
        ui.dateEditFrom->setDate(last.addDays(-c.days_back));
        ui.dateEditTo->setDate(last.addDays(-1));
      }
    });
    const Figures figures = expected_figures({"Hero"}, c.where);
    // Guards the divisions in the header check, and proves that the case selects something.
    ASSERT_GT(figures.hands, 0);
    expect_header(ui, figures);
    const ChartPointRow sums = chart_sums(*window->session_chart());
    EXPECT_NEAR(sums.pnl, figures.profit, 0.005);
    EXPECT_NEAR(sums.ev, figures.ev, 0.005);
  }
}

// The database menu's notices (and any other) stay while the sessions are
// read: the loader has its own place in the status bar.
TEST_F(FilledWindowTest, StatusNoticesOutlastTheSessionsLoad) {
  auto window = open_loaded_window();
  DatabaseMenuHandler* handler = window->database_menu_handler();
  ASSERT_NE(handler, nullptr);
  // Connected before the refresh starts, so that a load which ends while the refresh is still
  // running is not missed.
  bool loaded = false;
  QObject::connect(window.get(), &VelmarnMainWindow::sessions_loaded, [&] { loaded = true; });
  run_refresh(*window, [&] {
    // The handler's signals are sent by hand, as if a database had just been created and opened.
    // No new database is made; the name appears in the notice alone.
    emit handler->status_message(QStringLiteral("Database 'pokerdb_nuovo' creato con successo"));
    emit handler->database_changed();
  });
  ASSERT_TRUE(wait_until([&] { return loaded; }));
  // By now a whole load has started and ended, so a loader that wrote its progress to the status
  // bar would have replaced this text.
  EXPECT_EQ(window->statusBar()->currentMessage(),
            QStringLiteral("Database 'pokerdb_nuovo' creato con successo"));
  ASSERT_NE(window->sessions_status_label(), nullptr);
  EXPECT_TRUE(window->sessions_status_label()->isHidden());
}

TEST_F(FilledWindowTest, SessionsAreReadOnAWorkerReplacedByANewerLoadAndStoppedAtClose) {
  auto window = open_loaded_window();
  const Ui_MainWindow& ui = *window->ui();
  const int rows = ui.sessionsTableWidget->rowCount();
  // An empty table would make the later checks that the rows stay in place prove nothing.
  ASSERT_GT(rows, 0);
  int loaded = 0;
  QObject::connect(window.get(), &VelmarnMainWindow::sessions_loaded, [&] { ++loaded; });
  {
    // The lock holds back the loader's read of this table until the end of the block, so the state
    // during a load can be checked without racing the worker.
    testing::TableLock lock("player_hand_results");
    window->load_sessions();
    EXPECT_TRUE(window->sessions_loading());
    ASSERT_NE(window->sessions_status_label(), nullptr);
    EXPECT_FALSE(window->sessions_status_label()->isHidden());
    EXPECT_EQ(window->sessions_status_label()->text(), "Caricamento sessioni...");
    // The newer load lets the first go: its statement is cancelled under the
    // lock, and what it reports reaches nobody.
    window->load_sessions();
    // The first may have ended already: its statement is cancelled at once.
    EXPECT_LE(running_detached_workers(), 1);
    EXPECT_TRUE(window->sessions_loading());  // the newer one waits on the lock
    // The load that was let go counts as detached, while the current one, still waiting on the
    // lock, does not. The count can therefore reach zero with the lock held.
    EXPECT_TRUE(wait_until([] { return running_detached_workers() == 0; }));
    EXPECT_EQ(loaded, 0);
    // The old rows stay in view until the new ones arrive; starting a load does not clear the
    // table.
    EXPECT_EQ(ui.sessionsTableWidget->rowCount(), rows);
  }
  // The block's end has released the lock, so the second load can now finish. Two calls give one
  // report.
  ASSERT_TRUE(testing::wait_for_sessions(*window));
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(ui.sessionsTableWidget->rowCount(), rows);
  EXPECT_TRUE(window->sessions_status_label()->isHidden());

  // Closing during a load stops it without waiting for it (no event is
  // handled in between, so its report can only come late), and whatever it
  // still sends goes nowhere.
  ui.sessionsTableWidget->setRowCount(0);
  window->load_sessions();
  window->close();
  EXPECT_FALSE(window->sessions_loading());
  // The worker must have ended before the events are handled below, so that a report it sent is
  // already in the queue.
  testing::finish_detached_workers();
  // Delivers what is still queued. Without these rounds the two checks below would hold merely
  // because no event had been handled.
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(ui.sessionsTableWidget->rowCount(), 0);
}

TEST_F(FilledWindowTest, QuickRefreshesRunEachTaskOnce) {
  auto window = open_loaded_window();
  // The chart's log lines serve as a count of how often it was drawn, since the finished signal
  // alone says nothing of the single tasks.
  testing::LogCapture chart_log("GUI.session_chart");
  int finished = 0;
  QObject::connect(window.get(), &VelmarnMainWindow::refresh_finished, [&] { ++finished; });
  // Both changes are made without returning to the event loop, so the second comes before the
  // first one's refresh has been reported as finished.
  window->ui()->dateComboBox->setCurrentText("Overall");
  window->ui()->dateComboBox->setCurrentText("Quest'anno");
  EXPECT_TRUE(wait_until([&] { return finished > 0; }));
  // Gives a second refresh that is already queued the chance to report, so that the count of one
  // means something.
  QApplication::processEvents();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(chart_log.matching("Grafico:").size(), 1u);
}

TEST_F(FilledWindowTest, HandsPagesAppendAndTheSavedStarWritesOnce) {
  auto window = open_loaded_window();
  Ui_MainWindow& ui = *window->ui();
  run_refresh(*window, [&] { ui.dateComboBox->setCurrentText("Overall"); });
  // Counted from the tables without the list's own query: the hands in which the player has both a
  // seat and a result.
  const std::int64_t hero_rows = count(
      "SELECT COUNT(*) FROM players pl WHERE pl.name = 'Hero' AND EXISTS (SELECT 1 FROM pnl p"
      " WHERE p.hand_id = pl.hand_id AND p.player = 'Hero')");
  // More than two pages of 200, so the button must append at least twice, the last time with rows
  // left over.
  ASSERT_GT(hero_rows, 400);
  ASSERT_EQ(ui.handsTableWidget->rowCount(), 200);
  EXPECT_TRUE(window->hands_manager()->has_more_hands());
  while (window->hands_manager()->has_more_hands()) window->load_more_button()->click();
  EXPECT_EQ(ui.handsTableWidget->rowCount(), hero_rows);
  // The row count could also be right if one page repeated a hand and another lost one. Different
  // ids in every row rule that out.
  std::set<QString> ids;
  for (int r = 0; r < ui.handsTableWidget->rowCount(); ++r) {
    ids.insert(ui.handsTableWidget->item(r, 0)->text());
    // Checked over the whole table, so appended rows must get the same height as those of the
    // first page.
    EXPECT_EQ(ui.handsTableWidget->rowHeight(r), 36);
  }
  EXPECT_EQ(static_cast<std::int64_t>(ids.size()), hero_rows);
  // A click past the end appends nothing and still advances.
  const int offset = window->hands_manager()->offset();
  window->load_more_button()->click();
  EXPECT_EQ(ui.handsTableWidget->rowCount(), hero_rows);
  EXPECT_EQ(window->hands_manager()->offset(), offset + 200);
  // A row's money cells are the summary's.
  const QString hand = ui.handsTableWidget->item(0, 0)->text();
  // The net result is what was won less what was put in. The casts give plain doubles to compare
  // with the numbers stored in the cells.
  const auto s = get_postgres_connection()->exec(
      "SELECT (amount_won - total_commit)::float8, ev::float8 FROM summary WHERE hand_id = $1 AND"
      " player = 'Hero'",
      hand.toStdString());
  EXPECT_NEAR(money_cell(ui.handsTableWidget, 0, 4), s[0][0].as<double>(), 1e-9);
  EXPECT_NEAR(money_cell(ui.handsTableWidget, 0, 5), s[0][1].as<double>(), 1e-9);

  window->save_hand(hand);
  EXPECT_TRUE(window->messages.isEmpty());
  EXPECT_EQ(window->statusBar()->currentMessage(),
            QString("Mano %1 salvata in \"Mani Salvate\".").arg(hand));
  // The second save must end in a message and leave the table alone. The window keeps its messages
  // in a list, which is why the first save could be checked by that list being empty.
  window->save_hand(hand);
  EXPECT_EQ(window->messages,
            QStringList({QString::fromUtf8("Mano già salvata: Questa mano è già stata salvata.")}));
  // Counts the rows of this hand that have no note: one after two saves. The row remains in the
  // suite's shared database.
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_hands WHERE hand_id = '" + hand.toStdString() +
                  "' AND note IS NULL"),
            1);
}

TEST_F(FilledWindowTest, ChartCachesSelectionsUntilTheDataChanges) {
  auto window = open_loaded_window();
  SessionChart& chart = *window->session_chart();
  // The start-up has already drawn one selection, so the counts below start from one.
  EXPECT_EQ(chart.cached_selections(), 1);
  // The same selection twice adds a single entry: one from the start-up plus this one makes two.
  chart.update_chart({"Hero"}, "Overall", "Tutti");
  chart.update_chart({"Hero"}, "Overall", "Tutti");
  EXPECT_EQ(chart.cached_selections(), 2);
  chart.update_chart({"Hero"}, "Oggi", "Tutti");
  const std::int64_t today = count(
      "SELECT COUNT(*) FROM hands h JOIN pnl p ON p.hand_id = h.hand_id AND p.player = 'Hero'"
      " WHERE h.date >= CURRENT_DATE");
  EXPECT_EQ(static_cast<std::int64_t>(chart.rows().size()), today);  // per hand
  EXPECT_TRUE(chart.chart()->title().startsWith(QString::fromUtf8("Andamento delle Sessioni - Oggi: ")));
  // "Ultime 50k mani" over fewer hands is "Overall".
  chart.update_chart({"Hero"}, "Ultime 50k mani", "Tutti");
  // This is a copy, not a reference, so it keeps the points of this selection when the next update
  // replaces the chart's rows.
  const auto last = chart.rows();
  chart.update_chart({"Hero"}, "Overall", "Tutti");
  // Equal sizes come first, as the last points are compared next.
  ASSERT_EQ(last.size(), chart.rows().size());
  EXPECT_NEAR(last.back().pnl, chart.rows().back().pnl, 1e-9);
  EXPECT_EQ(chart.chart()->title(), QString::fromUtf8("Andamento delle Sessioni"));
  // The cache is checked right after the call, with no event handled in between, so it must be
  // emptied by the call itself and not by a later redraw.
  window->refresh_after_data_change();
  EXPECT_EQ(chart.cached_selections(), 0);
}

// ---------------------------------------------------------------------------
// Small databases written row by row.

class PanelRowsTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A cache row, so that no background rebuild starts over these rows.
    auto c = get_postgres_connection();
    c->exec("INSERT INTO player_stats_cache (player_name, stat_name) VALUES ('Hero', 'vpip')");
    // Other connections see the row only after the commit.
    c->commit();
  }
  // A hand of one player: date (or NULL), stake, pnl.
  static void hand(pg::Connection& c, const std::string& id, const char* date, double stake,
                   double pnl, const std::string& player = "Hero") {
    // Calling this again with the same id adds a second player to the hand. The hands row of the
    // first call stays as it is, so the date and stake given in the second call have no effect.
    c.exec("INSERT INTO hands (hand_id, date, stake, room) VALUES ($1, $2::timestamp, $3,"
           " 'pokerstars') ON CONFLICT DO NOTHING",
           id, date ? std::optional<std::string>(date) : std::nullopt, stake);
    c.exec("INSERT INTO players (hand_id, name, position) VALUES ($1, $2, 'BTN')", id, player);
    c.exec("INSERT INTO pnl (hand_id, player, pnl) VALUES ($1, $2, $3)", id, player, pnl);
    // With nothing put in, the amount won is also the net result, and the EV is set to the same
    // number. Profit and EV are therefore equal in these hands.
    c.exec("INSERT INTO summary (hand_id, player, amount_won, total_commit, ev) VALUES"
           " ($1, $2, $3, 0, $3)",
           id, player, pnl);
    // The import's per-player rows, which the header, sessions and chart read.
    fill_player_hand_results(c, {id});
  }
};

TEST_F(PanelRowsTest, PagesOverEqualTimesReturnEveryRowOnce) {
  {
    auto c = get_postgres_connection();
    for (int i = 0; i < 450; ++i) {
      // 7919 and 450 have no common factor, so the 450 ids are all different but come in a
      // scattered order: 100000, 100269, 100088 and so on. The order of insertion cannot pass for
      // the order of the ids.
      const std::string id = std::to_string(100000 + (i * 7919) % 450);
      // Every tenth hand has no date, 45 in total, and the others share one time. The date alone
      // thus cannot order the rows, and pages without a further sort key could repeat or lose
      // some.
      hand(*c, id, i % 10 == 0 ? nullptr : "2024-05-01 20:00:00", 0.5, 1.0);
      // Amy joins every third hand, 150 in total. The null date here is ignored where the hand
      // already has one.
      if (i % 3 == 0) hand(*c, id, nullptr, 0.5, -1.0, "Amy");
    }
    c->commit();
  }
  HandFilterSelection all;
  all.period = "Overall";
  // A multiset keeps repeated rows, so a row returned on two pages raises the count instead of
  // vanishing.
  std::multiset<std::string> seen;
  // Stops at the first page that is not full. With 600 rows the offsets 0, 200 and 400 give full
  // pages, and 600 gives an empty one that ends the loop.
  for (int offset = 0;; offset += 200) {
    const auto page = HandsTableManager::query_page({"Hero", "Amy"}, all, offset);
    // Both players have the same hand id and position, so the net result, 1 against -1, is what
    // tells their rows apart.
    for (const auto& row : page) seen.insert(row.hand_id.toStdString() + "/" + row.position.toStdString() +
                                             "/" + std::to_string(row.net_won));
    if (page.size() < 200) break;
  }
  EXPECT_EQ(seen.size(), 450u + 150u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
  // Hands without a date come first.
  const auto first = HandsTableManager::query_page({"Hero"}, all, 0, 45);
  // The 45 rows asked for are exactly the hands without a date, so a single dated hand among them
  // would mean a wrong order.
  for (const auto& row : first) EXPECT_FALSE(row.date) << row.hand_id.toStdString();
}

TEST_F(PanelRowsTest, SessionsSkipHandsWithoutADate) {
  {
    auto c = get_postgres_connection();
    hand(*c, "1", "2024-05-01 20:00:00", 0.5, 2.0);
    hand(*c, "2", nullptr, 0.5, 5.0);
    hand(*c, "3", "2024-05-01 20:04:00", 0.5, -1.0);
    c->commit();
  }
  auto window = open_loaded_window();
  run_refresh(*window, [&] { window->ui()->dateComboBox->setCurrentText("Overall"); });
  const QTableWidget* t = window->ui()->sessionsTableWidget;
  ASSERT_EQ(t->rowCount(), 1);
  QStringList cells;
  for (int c = 0; c < t->columnCount(); ++c) cells << t->item(0, c)->text();
  // The two dated hands give 2 - 1 = 1.00, and 1 / 2 / 0.5 * 100 = 100.00. The 5.00 of the hand
  // without a date appears neither in the profit nor in the count.
  EXPECT_EQ(cells, QStringList({"2024-05-01", "20:00", "20:04", "4m", "2", QString::fromUtf8("€1.00"),
                                QString::fromUtf8("€1.00"), "100.00", "100.00"}));
  EXPECT_EQ(t->horizontalHeaderItem(5)->text(), QString::fromUtf8("Profit (€)"));
}

TEST_F(PanelRowsTest, SessionsGroupedInTheDatabaseFollowEveryRule) {
  {
    auto c = get_postgres_connection();
    // A hand of one player: its date as SQL (none for NULL), stake, room and
    // whether it has a summary row (its EV).
    auto add = [&](const std::string& id, const char* date_sql, std::optional<double> stake,
                   double pnl, const char* room = "pokerstars", bool summary = true,
                   const std::string& player = "Hero") {
      // The date is pasted in as SQL so that expressions such as CURRENT_DATE work, which is why
      // the literal dates below carry their own quotes. A second call with the same id leaves the
      // hands row unchanged.
      c->exec("INSERT INTO hands (hand_id, date, stake, room) VALUES ($1, " +
                  std::string(date_sql ? date_sql : "NULL") + ", $2, $3) ON CONFLICT DO NOTHING",
              id, stake, std::string(room));
      c->exec("INSERT INTO players (hand_id, name, position) VALUES ($1, $2, 'BTN')", id, player);
      c->exec("INSERT INTO pnl (hand_id, player, pnl) VALUES ($1, $2, $3)", id, player, pnl);
      if (summary) {
        // The EV is half the result, so a query that took one for the other would show up in the
        // comparison.
        c->exec("INSERT INTO summary (hand_id, player, amount_won, total_commit, ev) VALUES"
                " ($1, $2, $3, 0, $3 / 2)",
                id, player, pnl);
      }
      // Comes after the hand's other rows, from which the per-player results are filled; a summary
      // row added later would not be in them.
      fill_player_hand_results(*c, {id});
    };
    add("01", "'2024-05-01 20:00:00'", 0.5, 2.0);
    add("02", "'2024-05-01 20:05:00'", 0.5, -1.0);  // exactly five minutes: same session
    // Equal dates, equal figures, so any order of the two is the same.
    add("03", "'2024-05-01 20:05:00'", 0.5, -1.0);
    add("03", "'2024-05-01 20:05:00'", 0.5, -1.0, "pokerstars", true, "Amy");
    add("04", "'2024-05-01 20:07:30'", 0.5, 4.25, "pokerstars", true, "Amy");
    add("05", "'2024-05-01 20:10:01'", std::nullopt, 3.0);  // 5:01 later: a new session
    // Only 3:19 after the previous hand, so it stays in that session although the stake differs
    // and it has no summary row.
    add("06", "'2024-05-01 20:13:20'", 1.0, 1.5, "pokerstars", false);
    add("07", "'2024-05-01 20:16:00'", 1.0, -0.75, "coinpoker");
    add("08", nullptr, 0.5, 9.0);
    add("09", "'2024-05-01 23:58:00'", 1.0, 0.25);  // across midnight
    add("10", "'2024-05-02 00:02:00'", 1.0, -2.5);
    add("11", "'2024-05-03 12:00:00'", 0.5, 1.0, "coinpoker");  // a one-hand session
    // Placed on the database's current day, so "Oggi" finds them whenever this runs. The three
    // form one session, and the last two are equal in time and figures.
    add("12", "CURRENT_DATE + INTERVAL '10 hours'", 0.5, 6.0);
    add("13", "CURRENT_DATE + INTERVAL '10 hours 4 minutes'", 0.5, -3.0);
    add("14", "CURRENT_DATE + INTERVAL '10 hours 4 minutes'", 0.5, -3.0);
    c->commit();
  }
  struct Case {
    std::vector<std::string> names;
    const char* period;
    const char* stake;
    const char* room;
    std::size_t sessions;
  };
  // The five sessions of Hero are 01-03, 05-07, 09-10, 11 and 12-14; hand 08 has no date. The
  // custom day cuts 10 off but keeps 09. Stake 0.5 leaves 01-03, 11 and 12-14, as the stake of 05
  // is NULL. CoinPoker leaves 07 and 11, each alone.
  const Case cases[] = {
      {{"Hero"}, "Overall", "Tutti", "Tutte", 5},
      {{"Hero", "Amy"}, "Overall", "Tutti", "Tutte", 4},  // Amy's 20:07:30 joins two
      {{"Amy"}, "Overall", "Tutti", "Tutte", 1},
      {{"Hero"}, "Ultime 50k mani", "Tutti", "Tutte", 5},
      {{"Hero"}, "Oggi", "Tutti", "Tutte", 1},
      {{"Hero"}, "Custom Date", "Tutti", "Tutte", 3},
      {{"Hero"}, "Overall", "0.5", "Tutte", 3},
      {{"Hero"}, "Overall", "Tutti", "CoinPoker", 2},
      {{"Hero"}, "Overall", "Tutti", "PokerStars", 4},
      {{"Nobody"}, "Overall", "Tutti", "Tutte", 0},
  };
  for (const Case& c : cases) {
    HandFilterSelection selection;
    selection.period = c.period;
    selection.stake = c.stake;
    selection.room = c.room;
    // The dates are set in every case, but the expected counts show that they matter for "Custom
    // Date" alone: "Overall" still finds the sessions of the other days.
    selection.date_from = QDate(2024, 5, 1);
    selection.date_to = QDate(2024, 5, 1);
    EXPECT_EQ(SessionsManager::query_sessions(c.names, selection).size(), c.sessions)
        << c.period << " " << c.stake << " " << c.room;
    expect_same_sessions(c.names, selection);
  }
  // Every cut of the newest hands, one name and two.
  HandFilterSelection overall;
  overall.period = "Overall";
  // Hero has 13 results here and the two names together 15, so the limits run from a single row to
  // more than there are. Some cuts fall between hands of equal time, where the equal figures make
  // either choice right.
  for (int limit = 1; limit <= 16; ++limit) {
    expect_same_sessions({"Hero"}, overall, limit);
    expect_same_sessions({"Hero", "Amy"}, overall, limit);
  }
}

TEST(TableWidth, ColumnsFillAWideTableAndKeepTheirContentsWidthWhenNarrow) {
  QTableWidget table(3, 4);
  table.setHorizontalHeaderLabels({"Id", "Data", "Carte", "Profit (€)"});
  table.setItem(0, 1, new QTableWidgetItem("2024-05-01 20:00:00"));
  table.setColumnHidden(2, true);
  // Adds up the visible columns, since a hidden one takes no room in the viewport.
  auto total = [&] {
    int sum = 0;
    for (int c = 0; c < table.columnCount(); ++c) {
      if (!table.isColumnHidden(c)) sum += table.horizontalHeader()->sectionSize(c);
    }
    return sum;
  };
  table.resize(900, 300);
  // Shown before anything is measured, as the viewport has its real width only once the table is
  // laid out.
  table.show();
  table.resizeColumnsToContents();
  // The width that the date text needs by itself, kept as the lower bound for the checks below.
  const int date_width = table.horizontalHeader()->sectionSize(1);
  fit_columns_to_width(&table);
  EXPECT_EQ(total(), table.viewport()->width());
  EXPECT_GE(table.horizontalHeader()->sectionSize(1), date_width);
  // Wider: shared out again; a second fit installs nothing twice.
  table.resize(1600, 300);
  // Lets the pending resize and layout events run, so that the widths read next belong to the new
  // size.
  QApplication::processEvents();
  EXPECT_EQ(total(), table.viewport()->width());
  fit_columns_to_width(&table);
  // The helper object is found by its name among the table's children; the second fit must use it
  // again and not add another.
  EXPECT_EQ(table.findChildren<QObject*>("columnWidthFiller").size(), 1);
  // Narrower than the contents: their widths, scrolled.
  table.resize(120, 300);
  QApplication::processEvents();
  EXPECT_EQ(table.horizontalHeader()->sectionSize(1), date_width);
  // The columns are now wider than the viewport together, which is what makes the table scroll
  // instead of cutting the texts.
  EXPECT_GT(total(), table.viewport()->width());
}

TEST(SessionGrouping, GapsDurationsAndRates) {
  // The parsed value is used without a check, so the texts must be valid timestamps.
  auto at = [](const char* text) { return *parse_db_timestamp(text); };
  auto rows = [&](std::initializer_list<const char*> dates) {
    std::vector<SessionHandRow> out;
    for (const char* d : dates) {
      // The time is held in seconds since the epoch, so a gap between hands is a plain difference:
      // 300 for five minutes.
      out.push_back({static_cast<double>(at(d).toSecsSinceEpoch()), 1.0, 0.5, 0.25});
    }
    return out;
  };
  struct Case {
    std::vector<SessionHandRow> hands;
    QStringList durations;
  };
  // A gap of exactly five minutes keeps the session and one second more splits it into two of no
  // length. The long case has no gap above four minutes and lasts 61 minutes, so a session's whole
  // length has no limit of five minutes.
  const Case cases[] = {
      {rows({"2024-01-01 10:00:00", "2024-01-01 10:05:00"}), {"5m"}},
      {rows({"2024-01-01 10:00:00", "2024-01-01 10:05:01"}), {"0m", "0m"}},
      {rows({"2024-01-01 10:00:00"}), {"0m"}},
      {rows({"2024-01-01 10:00:00", "2024-01-01 10:04:00", "2024-01-01 10:08:00",
             "2024-01-01 10:12:00", "2024-01-01 10:16:00", "2024-01-01 10:20:00",
             "2024-01-01 10:24:00", "2024-01-01 10:28:00", "2024-01-01 10:32:00",
             "2024-01-01 10:36:00", "2024-01-01 10:40:00", "2024-01-01 10:44:00",
             "2024-01-01 10:48:00", "2024-01-01 10:52:00", "2024-01-01 10:56:00",
             "2024-01-01 11:00:00", "2024-01-01 11:01:00"}),
       {"1h 1m"}},
      {rows({"2024-01-01 23:58:00", "2024-01-02 00:02:00"}), {"4m"}},
  };
  for (const Case& c : cases) {
    QStringList durations;
    for (const auto& s : group_sessions(c.hands)) durations << s.duration_text();
    EXPECT_EQ(durations, c.durations);
  }
  SessionSummary s;
  s.first = at("2024-01-01 23:58:00");
  // The span is 59 minutes and 59 seconds. Seconds are dropped and not rounded, so it reads "59m"
  // and not "1h 0m".
  s.last = at("2024-01-02 00:57:59");
  s.hands = 4;
  s.pnl = 2.0;
  s.avg_stake = 0.5;
  EXPECT_EQ(s.duration_text(), "59m");
  // A session that crosses midnight carries the date of its first hand.
  EXPECT_EQ(s.date_text(), "2024-01-01");
  // 2.00 over 4 hands at 0.50: 2 / 4 / 0.5 * 100 = 100.
  EXPECT_EQ(s.bb_100_text(), "100.00");
  // Without a stake there is nothing to divide by, and the text is zero rather than infinity.
  s.avg_stake = 0;
  EXPECT_EQ(s.bb_100_text(), "0.00");
  EXPECT_EQ(session_hand_limit("Oggi"), 5000);
  EXPECT_EQ(session_hand_limit("Overall"), 1000000);
  // A period the function does not know gets the default of 50000.
  EXPECT_EQ(session_hand_limit("altro"), 50000);
}

TEST(ChartDrawing, AxesZeroLineAndReadouts) {
  SessionChart chart;
  // Turns one number into a whole step: EV is half of it, and it goes to showdown when positive,
  // else to non-showdown. 100 gives {100, 50, 100, 0} and -3.5 gives {-3.5, -1.75, 0, -3.5}.
  auto sums = [](std::initializer_list<double> steps) {
    std::vector<ChartPointRow> out;
    for (double s : steps) out.push_back({s, s / 2, s > 0 ? s : 0, s > 0 ? 0 : s});
    return out;
  };
  chart.draw_points({{100, 100, 100, 100}, {100, 100, 100, 100}});
  EXPECT_DOUBLE_EQ(chart.axis_x()->min(), 0);
  EXPECT_DOUBLE_EQ(chart.axis_x()->max(), 2);
  // Sums from 100 to 200: a margin of 5, the minimum brought down to 0.
  EXPECT_DOUBLE_EQ(chart.axis_y()->min(), -5);
  // 200 + 5. The margin is 5% of the span of the sums, 200 - 100, taken before the minimum is
  // lowered to zero; from 0 to 200 it would have been 10.
  EXPECT_DOUBLE_EQ(chart.axis_y()->max(), 205);
  chart.draw_points(sums({100, 100}));  // totals 100, 200; EV 50, 100; non-showdown 0
  ASSERT_NE(chart.zero_line(), nullptr);
  EXPECT_EQ(chart.zero_line()->points(), QList<QPointF>({{0, 0}, {2, 0}}));
  // The curve starts with an extra point at the origin and then runs through the cumulative sums,
  // so two rows make three points.
  EXPECT_EQ(chart.curve(0)->points(), QList<QPointF>({{0, 0}, {1, 100}, {2, 200}}));
  EXPECT_EQ(chart.curve(0)->name(), "Totale");
  EXPECT_EQ(chart.curve(3)->name(), "Non-Showdown");
  // The figures are the sums up to that point. The EV difference is total less EV, 200 - 100, with
  // its plus sign in front of the currency symbol.
  EXPECT_EQ(chart.readout_text(2, false),
            QString::fromUtf8("Sessione 2\nTotale: €200.00\nEV: €100.00\nShowdown: €200.00\n"
                              "Non-Showdown: €0.00\nDifferenza EV: +€100.00"));
  // The flag selects the heading of the click box; the hover text has "Sessione 1".
  EXPECT_TRUE(chart.readout_text(1, true).startsWith("SESSIONE #1\n"));
  // Equal sums: a margin of 10.
  chart.draw_points({{0, 0, 0, 0}});
  EXPECT_DOUBLE_EQ(chart.axis_y()->min(), -10);
  EXPECT_DOUBLE_EQ(chart.axis_y()->max(), 10);
  // A difference of zero counts as positive and gets the plus sign.
  EXPECT_TRUE(chart.readout_text(1, false).endsWith(QString::fromUtf8("Differenza EV: +€0.00")));
  // All below zero: the maximum becomes 0.
  chart.draw_points(sums({-3.5}));
  // The sums go from -3.5 to 0, so the margin is 5% of 3.5, which is 0.175, added above the zero.
  EXPECT_DOUBLE_EQ(chart.axis_y()->max(), 0.175);
  EXPECT_TRUE(chart.readout_text(1, false).contains(QString::fromUtf8("Totale: €-3.50")));
  // -3.50 less -1.75 is -1.75. A negative difference has its minus after the symbol, unlike the
  // plus.
  EXPECT_TRUE(chart.readout_text(1, false).endsWith(QString::fromUtf8("Differenza EV: €-1.75")));
  // No rows: curves emptied, axes kept.
  chart.draw_points({});
  EXPECT_TRUE(chart.curve(0)->points().isEmpty());
  // Still the value of the previous drawing.
  EXPECT_DOUBLE_EQ(chart.axis_y()->max(), 0.175);
}

// The session axis prints whole numbers, so its ticks must lie on whole
// numbers: five even ticks over 0..7 used to read "0 1 3 5 7".
TEST(ChartDrawing, SessionTicksOnWholeNumbers) {
  SessionChart chart;
  // With dynamic ticks the axis counts from the anchor in steps of the interval, so a whole anchor
  // and a whole interval keep the labels whole.
  EXPECT_EQ(chart.axis_x()->tickType(), QValueAxis::TicksDynamic);
  EXPECT_DOUBLE_EQ(chart.axis_x()->tickAnchor(), 0);
  EXPECT_DOUBLE_EQ(chart.axis_x()->tickInterval(), 1);  // empty chart: 0 and 1
  // The interval is the first of 1, 2, 5, 10, 20, 50 and so on that leaves fewer than ten steps.
  // For 10 sessions, 1 would give ten, so it is 2; for 4321, 200 gives 21.6 and 500 gives 8.6.
  const struct {
    int sessions;
    double interval;
  } cases[] = {{1, 1}, {7, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 5}, {99, 10}, {100, 20}, {4321, 500}};
  for (const auto& c : cases) {
    chart.draw_points(std::vector<ChartPointRow>(static_cast<std::size_t>(c.sessions), {1, 1, 1, 0}));
    EXPECT_DOUBLE_EQ(chart.axis_x()->tickInterval(), c.interval) << c.sessions;
    EXPECT_LE(c.sessions / c.interval, 10) << c.sessions;
  }
}

// ---------------------------------------------------------------------------

class BackgroundRebuildTest : public testing::DatabaseTest {
 protected:
  // The base set-up comes before the skip because the tear-down also runs for a skipped test and
  // calls its counterpart.
  void SetUp() override {
    DatabaseTest::SetUp();
    if (!VELMARN_ENGINE_BUILT) GTEST_SKIP() << "engine not part of this tree yet";
    write_and_import(120, 5);
    auto c = get_postgres_connection();
    // Hands without cached statistics are the state that makes a window start its rebuild.
    c->exec("TRUNCATE player_stats_cache");
    c->commit();
  }
  void TearDown() override {
    // The workers must end before the base class tears down, as they may still be using the
    // database.
    testing::finish_detached_workers();
    DatabaseTest::TearDown();
  }
};

TEST_F(BackgroundRebuildTest, AnEmptyCacheIsRebuiltOnceInTheBackground) {
  VelmarnMainWindow window;
  // Constructing the window is enough to start the rebuild; it does not have to be shown.
  ASSERT_NE(window.full_rebuild_worker(), nullptr);
  EXPECT_TRUE(window.statusBar()->currentMessage().startsWith(
      QString::fromUtf8("⚠️ Cache statistiche vuota (crash DB)")));
  // The worker's pointer going back to null marks the end of the rebuild. The limit is two
  // minutes, since the players of 120 hands are computed here.
  EXPECT_TRUE(wait_until([&] { return window.full_rebuild_worker() == nullptr; }, 120000));
  EXPECT_TRUE(window.statusBar()->currentMessage().startsWith(
      QString::fromUtf8("✓ Cache statistiche ricostruita in ")));
  EXPECT_GT(get_postgres_connection()->exec("SELECT COUNT(*) FROM player_stats_cache").scalar<std::int64_t>(), 0);
  window.close();
}

TEST_F(BackgroundRebuildTest, ClosingDuringTheRebuildWaitsAtMostThreeSeconds) {
  // Held by a pointer so that the destruction of the window can be timed as well as its closing.
  auto window = std::make_unique<VelmarnMainWindow>();
  ASSERT_NE(window->full_rebuild_worker(), nullptr);
  QElapsedTimer timer;
  timer.start();
  window->close();
  // Two seconds above the three that closing may wait, to leave room for a slow machine.
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(window->full_rebuild_worker(), nullptr);
  window.reset();  // never waits for a worker it let go
  // The timer has run since before the close, so this bounds closing and destruction together.
  EXPECT_LT(timer.elapsed(), 5500);
}

}  // namespace
}  // namespace velmarn

namespace velmarn {
namespace {

// The click read-out box, recorded.
class RecordingChart : public SessionChart {
 public:
  QStringList boxes;

 protected:
  // Takes the place of the real box, so a click opens nothing and its title and text can be read
  // back, joined by a bar.
  void show_point_box(const QString& title, const QString& text) override {
    boxes << title + "|" + text;
  }
};

TEST(ChartDrawing, HoverAndClickReadTheCumulativeFigures) {
  RecordingChart chart;
  chart.resize(800, 600);
  chart.show();
  // The sums are 1, 3, -1 for the total, 1, 2, 2 for EV, 1, 1, -3 for showdown and 0, 2, 2 for the
  // rest.
  chart.draw_points({{1, 1, 1, 0}, {2, 1, 0, 2}, {-4, 0, -4, 0}});
  // The chart must be laid out before the position of a point is asked for, as the mapping depends
  // on the plot's size.
  QApplication::processEvents();
  // The view position of point 2 on the curves' axis.
  const QPointF scene = chart.chart()->mapToScene(chart.chart()->mapToPosition(QPointF(2, 0)));
  // The position goes from the chart to the scene and then to the view's pixels, in which mouse
  // events are given. At height 0 no curve passes through point 2, so the pointer need not touch a
  // curve to find it.
  const QPoint at = chart.view()->mapFromScene(scene);
  ASSERT_EQ(chart.point_index_at(at), 2);
  QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(chart.view()->viewport()->mapToGlobal(at)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // A graphics view takes its mouse events through its viewport, so the event is sent there.
  QApplication::sendEvent(chart.view()->viewport(), &move);
  EXPECT_TRUE(wait_until([] { return QToolTip::isVisible(); }, 2000));
  // Point 2 has 1 + 2 = 3 in total and 1 + 1 = 2 of EV, hence the difference of 1. The step of -4
  // comes later and must not count.
  EXPECT_EQ(QToolTip::text(),
            QString::fromUtf8("Sessione 2\nTotale: €3.00\nEV: €2.00\nShowdown: €1.00\n"
                              "Non-Showdown: €2.00\nDifferenza EV: +€1.00"));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at),
                    QPointF(chart.view()->viewport()->mapToGlobal(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(chart.view()->viewport(), &press);
  // One press gives one box. The check also guards the access to the first entry below.
  ASSERT_EQ(chart.boxes.size(), 1);
  // The box's title and the heading inside its text both carry the number; the heading is the one
  // that readout_text gives for a click.
  EXPECT_TRUE(chart.boxes[0].startsWith("Sessione #2|SESSIONE #2\nTotale: €3.00"));
}

}  // namespace
}  // namespace velmarn
