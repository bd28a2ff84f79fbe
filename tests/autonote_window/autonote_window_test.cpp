/*
 * Runs the automatic notes window against a test database with one rule and two players, and with
 * a provider that supplies fixed numbers. Notes come from matching the rule in the table with the
 * provider's cells. For a single player the result is just counted, while the bulk run works in
 * the background, stores its notes and reloads the table. RecordingWindow collects the message
 * texts, so errors can be read without a box opening.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "GUI/dialogs/autonote_window.h"
#include "database/connection_pool.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

// The window with its message boxes recorded instead of shown.
class RecordingWindow : public AutoNoteWindow {
 public:
  using AutoNoteWindow::AutoNoteWindow;
  QStringList messages;

 protected:
  void show_message(MessageKind, const QString& title, const QString& text) override {
    messages << title + ": " + text;
  }
};

class AutoNoteWindowTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    auto conn = get_postgres_connection();
    conn->exec("DELETE FROM note_rules");
    conn->exec(
        "INSERT INTO note_rules (rule_name, conditions, template_text) VALUES ('Open alto',"
        " '{\"op\": \">=\", \"stat_id\": \"open_raise\", \"threshold\": 40}', 'open {value}%')");
    // Zed goes in first, yet Anna is expected at the head of the list, so the list may not follow
    // the order of insertion.
    for (const char* name : {"Zed", "Anna"}) {
      conn->exec("INSERT INTO players (hand_id, name) VALUES ('1', $1)", std::string(name));
    }
    conn->commit();
  }
  // open_raise gives BTN 50.4 for both players and a second cell for Anna, who therefore gets two
  // notes against Zed's one at the threshold of 40. Other statistics get an empty breakdown.
  static BreakdownProvider provider() {
    return [](const std::string& player, const std::string& stat) -> std::optional<NoteBreakdown> {
      NoteBreakdown b;
      if (stat == "open_raise") {
        b.add("BTN", {}, {}, 50.4, 40);
        if (player == "Anna") b.add("CO", 6, "90-120 BB", 60, 80);
      }
      return b;
    };
  }
  // Handles events while waiting, so that the outcome of the bulk run can reach the window, and
  // gives up after 10 s. A failed ASSERT leaves just this helper; the calling test goes on.
  static void wait_until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done());
  }
};

TEST_F(AutoNoteWindowTest, LayoutAndPlayerList) {
  RecordingWindow w(nullptr, provider());
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("AutoNote \u2014 Note preflop automatiche"));
  EXPECT_EQ(w.size(), QSize(820, 520));
  ASSERT_EQ(w.notes_table()->columnCount(), 7);
  QStringList headers;
  for (int c = 0; c < 7; ++c) headers << w.notes_table()->horizontalHeaderItem(c)->text();
  EXPECT_EQ(headers, (QStringList{"Stat", "Posizione", "Tavolo", "Stack", "%", "Sample", "Nota"}));
  EXPECT_EQ(w.player_combo()->count(), 2);
  EXPECT_EQ(w.player_combo()->currentText(), "Anna");
  EXPECT_EQ(w.status_text(), "Anna: 0 note in cache");
  EXPECT_FALSE(w.progress_bar()->isVisible());
}

TEST_F(AutoNoteWindowTest, SingleGenerationLeavesTheStoredNotesAndBulkFillsThem) {
  RecordingWindow w(nullptr, provider());
  w.generate_single();
  EXPECT_EQ(w.status_text(), "Anna: 2 note generate (0 in cache)");
  EXPECT_EQ(w.notes_table()->rowCount(), 0);
  EXPECT_TRUE(w.generate_button()->isEnabled());

  QStringList loaded;
  // Connected after construction, so the loading at start is not recorded. Anna is the selected
  // player, hence the single entry with her two notes after the bulk run.
  QObject::connect(&w, &AutoNoteWindow::notes_loaded,
                   [&](const QString& p, int n) { loaded << p + QString::number(n); });
  w.regenerate_all();
  EXPECT_FALSE(w.generate_button()->isEnabled());
  EXPECT_FALSE(w.regenerate_all_button()->isEnabled());
  w.regenerate_all();  // a second press while it runs
  wait_until([&] { return !w.bulk_running(); });
  EXPECT_EQ(w.messages, QStringList{"AutoNote: Generazione gia' in corso."});
  EXPECT_EQ(w.status_text(), "Completato: 2 player, 3 note generate");
  EXPECT_TRUE(w.generate_button()->isEnabled());
  EXPECT_EQ(loaded, QStringList{"Anna2"});

  ASSERT_EQ(w.notes_table()->rowCount(), 2);
  auto row_of = [&](int r) {
    QStringList cells;
    for (int c = 0; c < 7; ++c) cells << w.notes_table()->item(r, c)->text();
    return cells.join("|");
  };
  QStringList rows = {row_of(0), row_of(1)};
  // Sorted, as the order of the table's rows is not part of the check. A dash marks a dimension
  // the cell leaves open, and 50.4 is shown as 50.
  rows.sort();
  EXPECT_EQ(rows, (QStringList{QString::fromUtf8("Open alto|BTN|\u2014|\u2014|50|40|open 50%"),
                               QString::fromUtf8("Open alto|CO|6|90-120 BB|60|80|open 60%")}));
  EXPECT_EQ(w.notes_table()->item(0, 0)->textAlignment(), Qt::AlignCenter);
}

TEST_F(AutoNoteWindowTest, FailuresAreShownAndTheButtonsComeBack) {
  RecordingWindow w(nullptr, provider());
  {
    auto conn = get_postgres_connection();
    // The window already exists, so the change counts because the rules are read at generation.
    // There is no placeholder x, and filling the note fails.
    conn->exec("UPDATE note_rules SET template_text = '{x}'");
    conn->commit();
  }
  w.generate_single();
  EXPECT_EQ(w.status_text(), "Generazione fallita");
  ASSERT_EQ(w.messages.size(), 1);
  EXPECT_TRUE(w.messages[0].startsWith("AutoNote: Errore: ")) << w.messages[0].toStdString();
  EXPECT_TRUE(w.generate_button()->isEnabled());

  {
    auto conn = get_postgres_connection();
    // An unsupported op fails while the rules are loaded, so the message names the rule.
    conn->exec("UPDATE note_rules SET conditions = '{\"op\": \"?\"}'");
    conn->commit();
  }
  w.messages.clear();
  w.regenerate_all();
  wait_until([&] { return !w.bulk_running(); });
  ASSERT_EQ(w.messages.size(), 1);
  EXPECT_TRUE(w.messages[0].startsWith("AutoNote: Generazione fallita: Regola Open alto: op"))
      << w.messages[0].toStdString();
  EXPECT_EQ(w.status_text(), "Generazione fallita");
  EXPECT_TRUE(w.regenerate_all_button()->isEnabled());

  {
    auto conn = get_postgres_connection();
    conn->exec("DELETE FROM players");
    conn->commit();
  }
  // The list was filled when the window was created and has to be refreshed once the players are
  // gone. With nobody selected, generate_single asks for a player instead of generating.
  w.refresh_players();
  EXPECT_EQ(w.status_text(), "Nessun giocatore nel database");
  w.messages.clear();
  w.generate_single();
  EXPECT_EQ(w.messages, QStringList{"AutoNote: Seleziona un giocatore."});
}

}  // namespace
}  // namespace velmarn
