/*
 * Triggers the two report commands of the main window and counts the windows they leave open. The
 * report command opens a further window each time, while the population command keeps to one
 * window until that is closed. Messages of the main window are collected in a list that must stay
 * empty.
 */
#include <gtest/gtest.h>

#include <QAction>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/main_window.h"
#include "database/connection_pool.h"
#include "database/population_storage.h"
#include "report/population_window.h"
#include "report/report_window.h"
#include "reports/report_test_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

class QuietMainWindow : public VelmarnMainWindow {
 public:
  using VelmarnMainWindow::VelmarnMainWindow;
  QStringList messages;
  void show_message(MessageKind, const QString& title, const QString& text) override {
    messages << title + ": " + text;
  }
};

// Closed windows can remain children until they are deleted, so hidden ones are left out.
template <class W>
std::vector<W*> visible_children(const QWidget& parent) {
  std::vector<W*> out;
  for (W* w : parent.findChildren<W*>()) {
    if (w->isVisible()) out.push_back(w);
  }
  return out;
}

class ReportOpenersTest : public testing::DatabaseTest {
 protected:
  testing::RecordedMessages boxes;
};

TEST_F(ReportOpenersTest, ReportStatsOpensANewWindowEachTimeAnalisiPlayerOne) {
  {
    // The inner scope gives the connection back before any window is opened.
    auto conn = get_postgres_connection();
    conn->exec("INSERT INTO players (hand_id, name) VALUES ('1', 'Hero')");
    conn->commit();
  }
  // With a population stored, the analysis window does not open its editor by itself.
  save_population_type("Regs", {{"include_names", {"Hero"}}});
  QuietMainWindow main;
  main.ui()->actionReport_Stats->trigger();
  main.ui()->actionReport_Stats->trigger();
  const auto reports = visible_children<ReportWindow>(main);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]->player_combo()->currentText(), "Hero");

  main.ui()->actionAnalisi_Player->trigger();
  main.ui()->actionAnalisi_Player->trigger();
  auto analyses = visible_children<PopulationWindow>(main);
  ASSERT_EQ(analyses.size(), 1u);
  EXPECT_EQ(analyses[0]->_population_name(), "Regs");
  // Closed, it is freed; the next command builds a new one.
  analyses[0]->close();
  // Deletion after close needs the event loop. The pointer in analyses must not be used from here
  // on.
  ASSERT_TRUE(testing::wait_until([&] { return main.findChildren<PopulationWindow*>().empty(); }));
  main.ui()->actionAnalisi_Player->trigger();
  EXPECT_EQ(visible_children<PopulationWindow>(main).size(), 1u);
  for (auto* r : reports) r->close();
  EXPECT_TRUE(testing::wait_until([&] { return main.findChildren<ReportWindow*>().empty(); }));
  EXPECT_TRUE(main.messages.isEmpty()) << main.messages.join("\n").toStdString();
}

}  // namespace
}  // namespace velmarn
