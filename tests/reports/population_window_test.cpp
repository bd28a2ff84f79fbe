/*
 * Drives the population editor dialog and the population report window against a real database
 * holding four players. The editor tests set its widgets directly, watch the preview count follow,
 * and then save, reload and delete a stored population. The window tests replace the editor with a
 * function that saves a document, so a change of population can be played through without a dialog
 * on screen. Loads run while the event loop turns, so figures are read only after waiting for
 * finished(), except where the window answers from its own cache. Message boxes are recorded and
 * questions answered from a queue that the test fills beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "HUD/hand_history_popup.h"
#include "cache_data/stats_resolver.h"
#include "database/connection_pool.h"
#include "database/population_storage.h"
#include "report/_stat_row.h"
#include "report/population_editor_dialog.h"
#include "report/population_window.h"
#include "reports/report_test_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::wait_until;
using Names = std::vector<std::string>;
using ordered_json = nlohmann::ordered_json;

// A load ends in a check mark or a cross, and both count as finished, so a failed load ends the
// wait at once and shows up in the checks that follow instead of running into the timeout.
bool finished(const StreetReportBase& w) {
  return !w.loading() && (w.status_text().startsWith(QString::fromUtf8("\u2713")) ||
                          w.status_text().startsWith(QString::fromUtf8("\u2717")));
}

// Overall rows of vpip, pfr and limp for four players.
class PopulationTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    detail::expire_in_rebuild_set();
    auto conn = get_postgres_connection();
    struct P {
      const char* name;
      int vpip_n, hands, pfr_n;
    };
    // As percentages, vpip is 60 for loose1, 90 for loose2, 10 for nit and 80 for Fish; pfr is 20,
    // 20, 8 and 10. The hand counts 100, 50, 100 and 20 matter as much, since they are the weights
    // of the sums.
    for (const P& p : {P{"loose1", 60, 100, 20}, P{"loose2", 45, 50, 10}, P{"nit", 10, 100, 8},
                       P{"Fish", 16, 20, 2}}) {
      conn->exec("INSERT INTO players (hand_id, name) VALUES ('1', $1)", std::string(p.name));
      add(conn.get(), p.name, "vpip", p.vpip_n, p.hands);
      add(conn.get(), p.name, "pfr", p.pfr_n, p.hands);
    }
    // A cell of one member only, to see the filters reach the sum.
    conn->exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, position, stat_value,"
        " count_value, sample_size) VALUES ('loose1', 'vpip', 'BTN', 50, 5, 10)");
    conn->commit();
  }
  // The percentage is derived from n and d, so the stored value cannot disagree with its counts; d
  // must not be zero.
  static void add(pg::Connection& conn, const std::string& name, const std::string& stat, int n,
                  int d) {
    conn.exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, stat_value, count_value,"
        " sample_size) VALUES ($1, $2, $3, $4, $5)",
        name, stat, 100.0 * n / d, n, d);
  }
  // Takes over the message handler for as long as the fixture lives. A question with no queued
  // answer is taken as No.
  testing::RecordedMessages boxes;
};

// The window with its editor scripted: each run saves the next document.
class ScriptedPopulationWindow : public PopulationWindow {
 public:
  using PopulationWindow::PopulationWindow;
  // Receives the name of the current population, if there is one, and returns the name that was
  // saved; nullopt stands for a cancelled editor.
  std::function<std::optional<std::string>(const std::optional<std::string>&)> editor;
  int editor_runs = 0;

 protected:
  // Counts the run even when no function is set, in which case the editor behaves as cancelled.
  std::optional<std::string> run_editor(const std::optional<std::string>& existing) override {
    ++editor_runs;
    return editor ? editor(existing) : std::nullopt;
  }
};

TEST_F(PopulationTest, EditorBuildsValidatesAndSaves) {
  PopulationEditorDialog d(std::nullopt);
  EXPECT_EQ(d.windowTitle(), "Editor Popolazione");
  EXPECT_EQ(d.delete_button(), nullptr);
  EXPECT_EQ(d.preview_label()->text(), "Popolazione risultante: 4 player");

  // Stepping up from "—": -0.5 is still no bound, 0 is one.
  QDoubleSpinBox* vpip_min = d.range_row("vpip")->min_box();
  EXPECT_EQ(vpip_min->text(), QString::fromUtf8("\u2014"));
  vpip_min->stepUp();
  EXPECT_EQ(d.range_row("vpip")->bounds().first, std::nullopt);
  // At 40 and above are loose1 with 60, loose2 with 90 and Fish with 80; nit with 10 drops out.
  vpip_min->setValue(40);
  EXPECT_EQ(d.preview_label()->text(), "Popolazione risultante: 3 player");
  // Fish has only 20 hands and goes; loose2 has exactly 50 and stays, because the bound is
  // inclusive.
  d.min_hands_box()->setValue(50);
  EXPECT_EQ(d.preview_label()->text(), "Popolazione risultante: 2 player");

  // The search ignores case, so FIS finds Fish. The argument true means the include list and false
  // the exclude list.
  d.search(true)->setText("FIS");
  d.add_found(true);
  d.search(false)->setText("loose2");
  d.add_found(false);
  EXPECT_EQ(d.preview_label()->text(), "Popolazione risultante: 2 player");  // loose1, Fish
  // Comparing the dumped text pins the key order too, and shows that rows without bounds are
  // written as null pairs.
  const ordered_json built = d.build_criteria();
  EXPECT_EQ(built.dump(),
            R"({"version":1,"min_hands":50,"stat_ranges":{"vpip":{"min":40.0,"max":null},)"
            R"("pfr":{"min":null,"max":null},"limp":{"min":null,"max":null},)"
            R"("cbet_flop":{"min":null,"max":null},"limp_bet":{"min":null,"max":null}},)"
            R"("include_names":["Fish"],"exclude_names":["loose2"]})");

  d.save();
  EXPECT_EQ(boxes.messages.back(), "Nome mancante: Inserisci un nome per la popolazione.");
  d.name_edit()->setText(" Loose ");
  d.range_row("pfr")->min_box()->setValue(30);
  d.range_row("pfr")->max_box()->setValue(20);
  d.save();
  EXPECT_EQ(boxes.messages.back(), "Criteri non validi: Range non valido per 'pfr': min > max.");
  EXPECT_NE(d.result(), QDialog::Accepted);
  // A negative value means no bound, so pfr keeps its minimum of 30 and loses the maximum that
  // made the range invalid.
  d.range_row("pfr")->max_box()->setValue(-1);
  d.save();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // The name comes back trimmed of the spaces typed around it.
  EXPECT_EQ(d.get_result().first, "Loose");
  EXPECT_EQ(get_population_type_by_name("Loose")->at("include_names"), ordered_json({"Fish"}));

  // Edit mode loads the stored document; "Elimina" asks first.
  PopulationEditorDialog edit(std::string("Loose"));
  ASSERT_NE(edit.delete_button(), nullptr);
  EXPECT_EQ(edit.name_edit()->text(), "Loose");
  EXPECT_EQ(edit.min_hands_box()->value(), 50);
  EXPECT_EQ(edit.range_row("pfr")->bounds().first, 30.0);
  EXPECT_EQ(edit.list(true)->count(), 1);
  EXPECT_TRUE(edit.list(true)->item(0)->isSelected());
  // Loading a document and building it again without edits must give the same text, or opening and
  // saving would change a population.
  EXPECT_EQ(edit.build_criteria().dump(), d.get_result().second->dump());
  // Answers must be queued before the call that asks, because the recorded handler replies
  // immediately.
  boxes.answers = {false};
  edit.delete_population();
  EXPECT_EQ(boxes.messages.back(), "Elimina popolazione: Eliminare la popolazione 'Loose'?");
  EXPECT_NE(edit.result(), QDialog::Accepted);
  EXPECT_TRUE(get_population_type_by_name("Loose"));
  boxes.answers = {true};
  edit.delete_population();
  EXPECT_EQ(edit.result(), QDialog::Accepted);
  // An accepted dialog without a name is how a caller tells a deletion from a save.
  EXPECT_EQ(edit.get_result().first, std::nullopt);
  EXPECT_FALSE(get_population_type_by_name("Loose"));
}

// At its least size, which fits a 1200 x 800 screen, and at 1200 x 800: the
// two list groups lie side by side and every button lies whole inside its
// group, over no other.
TEST_F(PopulationTest, EditorLayoutHoldsAtItsLeastSize) {
  PopulationEditorDialog d(std::nullopt);
  EXPECT_LE(d.minimumWidth(), 1200);
  EXPECT_LE(d.minimumHeight(), 760);
  for (const QSize size : {d.minimumSize(), QSize(1200, 760)}) {
    d.resize(size);
    d.show();
    // Lets the pending show, resize and layout events run, since the geometry read below would
    // otherwise be out of date.
    QApplication::processEvents();
    std::vector<QGroupBox*> lists;
    for (QGroupBox* group : d.findChildren<QGroupBox*>()) {
      if (group->title().startsWith("Player ")) lists.push_back(group);
    }
    ASSERT_EQ(lists.size(), 2u);
    const QRect left = lists[0]->geometry();
    const QRect right = lists[1]->geometry();
    EXPECT_FALSE(left.intersects(right)) << size.width();
    EXPECT_LE(right.right(), d.width());
    std::vector<QRect> buttons;
    for (QGroupBox* group : lists) {
      for (QPushButton* b : group->findChildren<QPushButton*>()) {
        // Buttons and groups have different parents, so both are mapped to dialog coordinates
        // before they are compared.
        const QRect in_dialog(b->mapTo(&d, QPoint(0, 0)), b->size());
        const QRect group_rect(group->mapTo(&d, QPoint(0, 0)), group->size());
        EXPECT_TRUE(group_rect.contains(in_dialog)) << b->text().toStdString();
        // Narrower than its size hint, a button could cut off its caption.
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        // Each button is compared with the ones already collected, across both groups, so each
        // pair is checked once.
        for (const QRect& other : buttons) EXPECT_FALSE(other.intersects(in_dialog));
        buttons.push_back(in_dialog);
      }
    }
    // Without this count the checks above would also pass if no buttons were found.
    EXPECT_EQ(buttons.size(), 5u);
  }
}

TEST_F(PopulationTest, WindowReportsTheSumOverTheMembers) {
  // A vpip of at least 40 admits loose1, loose2 and Fish; the exclusion then takes Fish out again.
  save_population_type("Loose", {{"stat_ranges", {{"vpip", {{"min", 40}, {"max", nullptr}}}}},
                                 {"exclude_names", {"Fish"}}});
  ScriptedPopulationWindow w;
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Analisi Player \u2014 Population Report"));
  EXPECT_EQ(w.members(), (Names{"loose1", "loose2"}));
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_EQ(w.status_text(),
            QString::fromUtf8("\u2713  27 statistiche \u2014 PREFLOP \u2014 Loose (2 player)"));
  // vpip (60 + 45) / 150, pfr 30 / 150.
  EXPECT_EQ(w.row("vpip")->value_text(), "70.0%");
  EXPECT_EQ(w.row("vpip")->sample_text(), "105/150");
  EXPECT_EQ(w.row("pfr")->value_text(), "20.0%");
  EXPECT_EQ(w.editor_runs, 0);

  // LINES: no trailing headers in this window.
  w.street_button("lines")->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  // Ten statistics and their one header.
  EXPECT_EQ(w.list_widgets().size(), 11u);

  w.street_button("preflop")->click();
  // No wait is needed here: a cached street is shown within the click itself.
  EXPECT_TRUE(w.status_text().contains("(cache)"));
  w.position_combo()->setCurrentText("BTN");
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  // Only loose1 has a BTN cell. Falling back to the overall row of loose2 would give 50/60
  // instead.
  EXPECT_EQ(w.row("vpip")->sample_text(), "5/10");

  // The editor widens the population: the same name, new members, never
  // the cached figures of the old ones.
  w.position_combo()->setCurrentText("Tutte");
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  w.editor = [](const std::optional<std::string>& existing) -> std::optional<std::string> {
    EXPECT_EQ(existing, "Loose");
    save_population_type("Loose", {{"include_names", {"nit"}},
                                   {"exclude_names", {"Fish"}},
                                   {"stat_ranges", {{"vpip", {{"min", 40}}}}}});
    return "Loose";
  };
  w.manage_button()->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_EQ(w.members(), (Names{"loose1", "loose2", "nit"}));
  // The sum is (60 + 45 + 10) over (100 + 50 + 100).
  EXPECT_EQ(w.row("vpip")->sample_text(), "115/250");
  EXPECT_TRUE(w.status_text().endsWith("Loose (3 player)"));
  // LINES was cached for the former members: loaded again.
  w.street_button("lines")->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_FALSE(w.status_text().contains("(cache)"));

  // No flag rows here: no sample hands, said in the status line.
  w.row("xxb_raised_pot")->sample_button()->click();
  EXPECT_EQ(w.status_text(), QString::fromUtf8("Nessuna hand trovata per xxb_raised_pot \u2014"
                                               " controlla sample_conditions."));
  EXPECT_EQ(w.sample_hands_window(), nullptr);
}

TEST_F(PopulationTest, WithoutPopulationsTheEditorOpensAtOnce) {
  ScriptedPopulationWindow w;
  EXPECT_EQ(w.status_text(),
            QString::fromUtf8("Nessuna popolazione. Crea una popolazione con 'Gestisci\u2026'."));
  // Setting the function after construction is early enough because the window opens its editor
  // from the event loop, not from its constructor.
  w.editor = [](const std::optional<std::string>& existing) -> std::optional<std::string> {
    EXPECT_EQ(existing, std::nullopt);
    // The highest vpip is 90, so a minimum of 99 matches nobody and each population consists of
    // its included name alone.
    const ordered_json nobody = {{"vpip", {{"min", 99}}}};
    save_population_type("B", {{"stat_ranges", nobody}, {"include_names", {"nit"}}});
    save_population_type("A", {{"stat_ranges", nobody}, {"include_names", {"Fish"}}});
    // Returning B, which is not the first in the list, shows that the window selects the name the
    // editor gives back.
    return "B";
  };
  ASSERT_TRUE(wait_until([&] { return w.editor_runs == 1; }));
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_EQ(w._population_name(), "B");
  EXPECT_EQ(w.members(), Names{"nit"});
  EXPECT_EQ(w.row("vpip")->value_text(), "10.0%");
  // Cancelled: the list is refilled and its first population is current.
  w.editor = [](const std::optional<std::string>&) { return std::optional<std::string>(); };
  w.manage_button()->click();
  ASSERT_TRUE(wait_until([&] { return finished(w); }));
  EXPECT_EQ(w._population_name(), "A");
  // Fish alone: 16 of 20.
  EXPECT_EQ(w.row("vpip")->value_text(), "80.0%");
  EXPECT_TRUE(boxes.messages.isEmpty());
}

}  // namespace
}  // namespace velmarn
