#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include "HUD/hand_history_popup.h"
#include "HUD/stat_popup.h"
#include "cache_data/stats_resolver.h"
#include "config/environment_config.h"
#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "report/_stat_row.h"
#include "report/_street_sections.h"
#include "report/report_window.h"
#include "reports/report_test_support.h"
#include "shared/alias_resolver.h"
#include "stats/stats_db_support.h"
#include "stats_builder/bulk_stats_generator.h"
#include "stats_builder/stats_registry.h"
#include "support/scratch_cluster.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::wait_until;
using Names = std::vector<std::string>;

QString shown_value(const StatResult& r) {
  if (!r.enough_sample) return QString::fromUtf8("\u2014");
  return QString::number(r.value, 'f', 1) + "%";
}

bool finished(const StreetReportBase& w) {
  return !w.loading() && (w.status_text().startsWith(QString::fromUtf8("\u2713")) ||
                          w.status_text().startsWith(QString::fromUtf8("\u2717")));
}

std::vector<QString> list_texts(const StreetReportBase& w) {
  std::vector<QString> out;
  for (QWidget* widget : w.list_widgets()) {
    if (auto* h = qobject_cast<SectionHeader*>(widget)) out.push_back("# " + h->title());
    if (auto* r = qobject_cast<StatRow*>(widget)) out.push_back(r->stat_id());
  }
  return out;
}

class ReportWindowTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    detail::expire_in_rebuild_set();
    invalidate_cache();
  }
  // Generated flag rows of three players and the statistics cache over them.
  void generate_cache() {
    auto conn = database().connect();
    testing::ensure_stat_tables(conn);
    testing::fill_random_flags(conn, {"hero", "villain", "third"}, 250, 20261226);
    conn.commit();
    BulkStatsGenerator().generate_all_flag_stats();
  }
  // Checks every row of the window's street against the resolver.
  static void expect_rows_equal(const ReportWindow& w, const StatResultMap& expected,
                                const std::string& what) {
    ASSERT_GT(w.row_count(), 0u) << what;
    std::size_t with_value = 0;
    std::vector<std::string> ids;
    for (const auto& stat : get_stats_by_street(w.current_street())) ids.push_back(stat->stat_id());
    for (const auto& id : _ordered_stat_ids_for_street(w.current_street(), ids)) {
      const StatRow* row = w.row(QString::fromStdString(id));
      ASSERT_NE(row, nullptr) << what << " " << id;
      if (const StatResult* r = expected.get(id)) {
        EXPECT_EQ(row->value_text(), shown_value(*r)) << what << " " << id;
        EXPECT_EQ(row->sample_text(), QStringLiteral("%1/%2").arg(r->numerator).arg(r->denominator))
            << what << " " << id;
        with_value += r->enough_sample;
      } else {
        EXPECT_EQ(row->value_text(), QString::fromUtf8("\u2014")) << what << " " << id;
        EXPECT_EQ(row->sample_text(), QString::fromUtf8("\u2014")) << what << " " << id;
      }
    }
    EXPECT_EQ(w.current_results().size(), expected.size()) << what;
    EXPECT_GT(with_value, 0u) << what;
  }

  testing::RecordedMessages boxes;
};

TEST_F(ReportWindowTest, StreetsEqualTheResolverCellByCell) {
  generate_cache();
  ReportWindow w;
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Report \u2014 Statistiche per Street"));
  EXPECT_EQ(w.player_combo()->currentText(), "hero");  // the most hands
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_EQ(w.status_text(),
            QString::fromUtf8("\u2713  27 statistiche \u2014 PREFLOP \u2014 hero"));

  auto ids_of = [](const std::string& street) {
    std::vector<std::string> ids;
    for (const auto& stat : get_stats_by_street(street)) ids.push_back(stat->stat_id());
    return _ordered_stat_ids_for_street(street, ids);
  };
  expect_rows_equal(w, get_stats_for_player("hero", ids_of("preflop")), "preflop");

  w.street_button("flop")->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  expect_rows_equal(w, get_stats_for_player("hero", ids_of("flop")), "flop");

  // Filters: the exact cell, never the all-hands row.
  w.table_combo()->setCurrentText("HU (2)");
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  w.position_combo()->setCurrentText("BTN");
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_EQ(w._player_count_filter(), 2);
  EXPECT_EQ(w._position_filter(), "BTN");
  expect_rows_equal(w, get_stats_for_player("hero", ids_of("flop"), "BTN", std::nullopt, 2),
                    "flop HU BTN");

  // A click on a row: the statistic's breakdown in the popup, read off the GUI thread.
  auto breakdown_of_click = [&](const char* stat) -> std::optional<StatBreakdown> {
    QTest::mouseClick(w.row(stat), Qt::LeftButton, {}, QPoint(20, 10));
    StatPopup* popup = w.breakdown_popup();
    EXPECT_NE(popup, nullptr);
    if (!popup || !wait_until([&] { return popup->data().has_value(); })) return std::nullopt;
    EXPECT_EQ(popup->player_count_combo()->currentText(), w._player_count_filter() ? "2" : "All");
    return popup->data();
  };
  EXPECT_EQ(breakdown_of_click("cbet_flop"), get_stats_breakdown_for_player("hero", "cbet_flop"));

  // An alias sums its members; a member's own name means the alias too.
  AliasManager().save_alias("Pair", {"villain", "third"});
  invalidate_cache();
  w.table_combo()->setCurrentText("Tutti");
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  w.player_combo()->setEditText("third");
  w.load_button()->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  expect_rows_equal(w, get_aggregated_stats_for_players({"villain", "third"}, ids_of("flop")),
                    "flop alias");
  const auto summed = breakdown_of_click("cbet_flop");
  ASSERT_TRUE(summed);
  EXPECT_EQ(summed->by_position.at("ALL").sample,
            get_stats_breakdown_for_player("villain", "cbet_flop").by_position.at("ALL").sample +
                get_stats_breakdown_for_player("third", "cbet_flop").by_position.at("ALL").sample);
  w.breakdown_popup()->close();

  // The sample hands of a row: each member's own sample, merged.
  StatRow* cbet = w.row("cbet_flop");
  ASSERT_NE(cbet, nullptr);
  cbet->sample_button()->click();
  auto* list = qobject_cast<HandHistoryListDialog*>(w.sample_hands_window());
  ASSERT_NE(list, nullptr);
  std::vector<std::string> merged = get_stat_hand_ids("villain", "cbet_flop");
  for (const auto& id : get_stat_hand_ids("third", "cbet_flop")) {
    if (std::find(merged.begin(), merged.end(), id) == merged.end()) merged.push_back(id);
  }
  EXPECT_EQ(list->hand_ids(), merged);
  EXPECT_TRUE(list->windowTitle().contains("2 player")) << list->windowTitle().toStdString();
  EXPECT_EQ(w.status_text(),
            QString::fromUtf8("%1 hands \u2014 cbet_flop \u2014 third").arg(merged.size()));
  list->close();
}

// Direct cache rows: a few statistics of two players.
class ReportLayoutTest : public ReportWindowTest {
 protected:
  void SetUp() override {
    ReportWindowTest::SetUp();
    auto conn = get_postgres_connection();
    for (const char* name : {"anna", "bruno"}) {
      conn->exec("INSERT INTO players (hand_id, name) VALUES ('1', $1)", std::string(name));
    }
    conn->exec("INSERT INTO players (hand_id, name) VALUES ('2', 'anna')");
    add(conn.get(), "anna", "vpip", 25.0, 10, 40);
    add(conn.get(), "anna", "pfr", 60.0, 24, 40);
    add(conn.get(), "anna", "xxb_raised_pot", 50.0, 1, 2);
    add(conn.get(), "bruno", "vpip", 80.0, 8, 10);
    conn->exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, player_count, stat_value,"
        " count_value, sample_size) VALUES ('anna', 'vpip', 2, 10, 1, 10)");
    conn->commit();
  }
  static void add(pg::Connection& conn, const std::string& name, const std::string& stat,
                  double value, int count, int sample) {
    conn.exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, stat_value, count_value,"
        " sample_size) VALUES ($1, $2, $3, $4, $5)",
        name, stat, value, count, sample);
  }
};

TEST_F(ReportLayoutTest, SectionsCacheAndFilters) {
  ReportWindow w;
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  ASSERT_NE(w.row("vpip"), nullptr);
  EXPECT_EQ(w.row("vpip")->value_text(), "25.0%");
  EXPECT_EQ(w.row("pfr")->value_color(), "#66BB6A");
  EXPECT_EQ(w.row("open_raise")->value_text(), QString::fromUtf8("\u2014"));

  // LINES: its ten rows under their header, then the six empty sections.
  w.street_button("lines")->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  std::vector<QString> expected = {"# 3-Street Lines"};
  for (const auto& id : LINES_SECTIONS[0].stat_ids) expected.push_back(QString::fromStdString(id));
  for (const char* t : {"FLOP Raised Pot", "FLOP Limped Pot", "TURN Raised Pot", "TURN Limped Pot",
                        "RIVER Raised Pot", "RIVER Limped Pot"}) {
    expected.push_back(QString("# ") + t);
  }
  EXPECT_EQ(list_texts(w), expected);
  EXPECT_EQ(w.title_label()->text(), "LINES");

  // Back to PREFLOP: from the window's cache, the same list.
  const std::size_t cached = w.cached_streets();
  w.street_button("preflop")->click();
  EXPECT_FALSE(w.loading());
  EXPECT_EQ(w.status_text(),
            QString::fromUtf8("\u2713  (cache) 2 statistiche \u2014 PREFLOP \u2014 anna"));
  EXPECT_EQ(w.row("vpip")->value_text(), "25.0%");
  EXPECT_EQ(w.row_count(), 27u);
  // The active street's button loads nothing; "Carica" reloads it.
  w.street_button("preflop")->click();
  EXPECT_FALSE(w.loading());
  w.load_button()->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_EQ(w.cached_streets(), cached);

  // A table size resets the position to "Tutte" and offers its positions.
  w.position_combo()->setCurrentText("UTG");
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  w.table_combo()->setCurrentText("HU (2)");
  EXPECT_EQ(w.position_combo()->currentText(), "Tutte");
  QStringList positions;
  for (int i = 0; i < w.position_combo()->count(); ++i)
    positions << w.position_combo()->itemText(i);
  EXPECT_EQ(positions, (QStringList{"Tutte", "CO", "BTN"}));
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  // Only the HU cell of vpip exists: pfr stays at a dash, no all-hands fallback.
  EXPECT_EQ(w.row("vpip")->value_text(), "10.0%");
  EXPECT_EQ(w.row("pfr")->value_text(), QString::fromUtf8("\u2014"));

  // Editing the player text loads nothing; a cached street is never served
  // for another player.
  w.table_combo()->setCurrentText("Tutti");
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  w.player_combo()->setEditText("bruno");
  EXPECT_FALSE(w.loading());
  EXPECT_EQ(w.row("vpip")->value_text(), "25.0%");
  w.street_button("lines")->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_TRUE(w.status_text().endsWith("bruno"));
  EXPECT_EQ(w.row("xxb_raised_pot")->value_text(), QString::fromUtf8("\u2014"));
  EXPECT_TRUE(boxes.messages.isEmpty());
}

TEST_F(ReportLayoutTest, SwitchingPlayerMidLoadShowsOnlyTheLaterPlayer) {
  // Hold the cache table so that every load waits in its resolver call.
  auto blocker = database().connect();
  blocker.exec("LOCK TABLE player_stats_cache IN ACCESS EXCLUSIVE MODE");
  ReportWindow w;
  EXPECT_EQ(w.player_combo()->currentText(), "anna");
  ASSERT_TRUE(wait_until([&] { return w.row_count() == 27; }));  // names before values
  EXPECT_TRUE(w.loading());
  EXPECT_FALSE(w.load_button()->isEnabled());
  // Another street, then back, for the new text: three loads, two abandoned.
  w.player_combo()->setEditText("bruno");
  w.street_button("flop")->click();
  w.street_button("preflop")->click();
  blocker.commit();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  // Let the superseded load deliver whatever it still sends.
  QThread::msleep(300);
  QApplication::processEvents();
  EXPECT_EQ(w.row("vpip")->value_text(), "80.0%");
  EXPECT_EQ(w.row("pfr")->value_text(), QString::fromUtf8("\u2014"));
  EXPECT_EQ(w.current_results().size(), 1u);
  EXPECT_EQ(w.status_text(),
            QString::fromUtf8("\u2713  27 statistiche \u2014 PREFLOP \u2014 bruno"));
  // anna's abandoned load was stored nowhere: her street loads afresh.
  w.player_combo()->setEditText("anna");
  w.street_button("flop")->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  w.street_button("preflop")->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_FALSE(w.status_text().contains("(cache)"));
  EXPECT_EQ(w.row("vpip")->value_text(), "25.0%");
}

// The finished line names the player the load read, not a text typed since.
TEST_F(ReportLayoutTest, TheFinishedLineNamesThePlayerTheLoadRead) {
  auto blocker = database().connect();
  blocker.exec("LOCK TABLE player_stats_cache IN ACCESS EXCLUSIVE MODE");
  ReportWindow w;
  ASSERT_EQ(w.player_combo()->currentText(), "anna");
  ASSERT_TRUE(wait_until([&] { return w.loading(); }));
  w.player_combo()->setEditText("bruno");
  blocker.commit();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_EQ(w.status_text(), QString::fromUtf8("\u2713  27 statistiche \u2014 PREFLOP \u2014 anna"));
  EXPECT_EQ(w.row("vpip")->value_text(), "25.0%");
}

// Opened while the server cannot be reached: the window says the database's
// error, not "choose a player"; once the server answers, the next load reads
// the list and goes on with its most active player.
TEST_F(ReportLayoutTest, AnUnreachableServerIsSaidAndTheListIsReadOnceItAnswers) {
  auto down = std::make_unique<testing::UnreachableServer>();
  ReportWindow w;
  const QString lead = QString::fromUtf8("\u2717 Database non disponibile: ");
  ASSERT_EQ(boxes.messages.size(), 1);
  EXPECT_TRUE(boxes.messages[0].startsWith("Errore DB: " + lead)) << boxes.messages[0].toStdString();
  EXPECT_TRUE(boxes.messages[0].contains("Connection refused"));
  EXPECT_TRUE(w.status_text().startsWith(lead)) << w.status_text().toStdString();
  EXPECT_EQ(w.player_combo()->count(), 0);
  down.reset();
  w.street_button("flop")->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_EQ(boxes.messages.size(), 1);
  EXPECT_EQ(w.player_combo()->currentText(), "anna");
  EXPECT_EQ(w.current_street(), "flop");
  EXPECT_TRUE(w.status_text().startsWith(QString::fromUtf8("\u2713  ")));
  EXPECT_TRUE(w.status_text().endsWith(QString::fromUtf8("FLOP \u2014 anna")));
}

// The window's dark style must not reach the message boxes it opens: white
// text on a box's light background left "Nessun giocatore" without a
// readable line.
TEST_F(ReportWindowTest, MessageBoxesKeepReadableText) {
  ReportWindow w;
  w.show();
  QMessageBox box(QMessageBox::Warning, "Nessun giocatore", "testo", QMessageBox::Ok, &w);
  box.show();
  auto* text = box.findChild<QLabel*>("qt_msgbox_label");
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->palette().color(QPalette::WindowText), QColor("#EEEEEE"));
  const QColor box_background = box.palette().color(QPalette::Window);
  EXPECT_GT(std::abs(text->palette().color(QPalette::WindowText).lightness() -
                     box_background.lightness()),
            100);
  // The window's own captions keep their light colour on the dark bar.
  bool light_caption = false;
  for (QLabel* label : w.findChildren<QLabel*>()) {
    if (label->text() == "Tavolo:") {
      light_caption = label->palette().color(QPalette::WindowText) == QColor("#EEEEEE");
    }
  }
  EXPECT_TRUE(light_caption);
}

TEST_F(ReportWindowTest, NoPlayersAndADeadDatabase) {
  {
    ReportWindow w;
    EXPECT_EQ(boxes.messages,
              QStringList{"Nessun giocatore: Seleziona un giocatore prima di caricare le "
                          "statistiche."});
    EXPECT_EQ(w.row_count(), 0u);
    EXPECT_EQ(w.status_text(), "SELECT un giocatore e scegli una street.");
    w.street_button("flop")->click();
    EXPECT_EQ(boxes.messages.size(), 2);

    // A database that cannot be reached is the load's error, not a list of dashes.
    w.player_combo()->setEditText("someone");
    const std::string real = get_database_config().database;
    update_database_config(DatabaseConfigUpdate{.database = "velmarn_test_missing_db"});
    shutdown_pool();
    w.load_button()->click();
    ASSERT_TRUE(wait_until([&] { return finished(w); }));
    update_database_config(DatabaseConfigUpdate{.database = real});
    shutdown_pool();
    EXPECT_TRUE(w.status_text().startsWith(QString::fromUtf8("\u2717  Errore: ")))
        << w.status_text().toStdString();
    EXPECT_TRUE(w.load_button()->isEnabled());
    EXPECT_EQ(w.cached_streets(), 0u);
  }
}

}  // namespace
}  // namespace velmarn
