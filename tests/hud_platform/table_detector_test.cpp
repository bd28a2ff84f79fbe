// Table-window detection over a listing of fake windows, and the seat
// templates.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HUD/table_detector.h"
#include "support/log_capture.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

using testing::FakeWindowServices;

TEST(TableWindowTest, RulesInOrder) {
  struct Case {
    std::string title;
    int w, h;
    std::string win32_class;
    bool table;
  };
  const std::string title = "[ID 1] [ID 2] Tavolo Uno - 6+ Hold'em No Limit (€0.10)";
  // The size limits are inclusive: 400 x 300 passes, while 399 or 299 fails on its own. Words such
  // as Lobby, Registration and CHAT reject a title even when it also names a game, and the case of
  // the letters does not matter.
  const std::vector<Case> cases = {
      {title, 1000, 700, "GLFW30", true},
      {title, 1000, 700, "Chrome_WidgetWin_1", false},
      {title, 1000, 700, "", true},  // no class known: none tested
      {title, 399, 700, "GLFW30", false},
      {title, 1000, 299, "GLFW30", false},
      {title, 400, 300, "GLFW30", true},
      {"PokerStars Hold'em Lobby", 1000, 700, "GLFW30", false},
      {"Tavolo Due - SHORT DECK", 1000, 700, "GLFW30", true},
      {"Tavolo Tre - Pot Limit Omaha", 1000, 700, "GLFW30", true},
      {"Holdem - Hand History", 1000, 700, "GLFW30", false},
      {"Hold'em - Tournament Registration", 1000, 700, "GLFW30", false},
      {"Notepad", 1000, 700, "GLFW30", false},
      {"Tavolo - NO LIMIT HOLD'EM - CHAT", 1000, 700, "GLFW30", false},
      {"Tavolo Più - No Limit", 1000, 700, "GLFW30", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_is_table_window(c.title, c.w, c.h, c.win32_class), c.table)
        << c.title << " " << c.w << "x" << c.h << " " << c.win32_class;
  }
}

// The listing is whatever a test adds, so these tests need no display.
class DetectTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_services = std::make_shared<FakeWindowServices>();
    set_window_services(m_services);
  }
  void TearDown() override { set_window_services(nullptr); }

  void add(WindowHandle handle, const std::string& title, const std::string& cls, WindowRect r) {
    // Both images stay empty, since detection uses only the title, class and rectangle of a
    // window.
    m_services->put_window({{handle, title, cls, r}, {r.w, r.h}, std::nullopt, std::nullopt});
  }

  std::shared_ptr<FakeWindowServices> m_services;
};

TEST_F(DetectTablesTest, KeepsTableWindowsInListingOrder) {
  add(1, "Tavolo Due - Hold'em No Limit", "GLFW30", {10, 20, 1000, 700});
  add(2, "", "GLFW30", {0, 0, 1000, 700});  // no title
  add(3, "Hold'em Lobby", "GLFW30", {0, 0, 1200, 800});
  add(4, "Tavolo Uno - Hold'em No Limit", "GLFW30", {-5, 300, 800, 600});
  add(5, "Tavolo Tre - Hold'em No Limit", "Firefox", {0, 0, 1000, 700});
  // Handle 1 comes before 4 because it was listed first; the titles are not sorted. A window
  // partly left of the screen keeps its negative x. The lobby falls out by its title and handle 5
  // by its class.
  const std::vector<TableInfo> expected = {{1, "Tavolo Due - Hold'em No Limit", 10, 20, 1000, 700},
                                           {4, "Tavolo Uno - Hold'em No Limit", -5, 300, 800, 600}};
  EXPECT_EQ(detect_poker_tables(), expected);
}

TEST_F(DetectTablesTest, NoListingGivesNoTablesAndOneWarning) {
  add(1, "Tavolo Due - Hold'em No Limit", "GLFW30", {10, 20, 1000, 700});
  testing::LogCapture logs("HUD.table_detector");
  m_services->set_available(false);
  // Nothing has been listed yet, so a failure means an empty result here and not an exception.
  EXPECT_TRUE(detect_poker_tables().empty());
  EXPECT_TRUE(detect_poker_tables().empty());
  const auto warnings = logs.matching("[TableDetector]");
  ASSERT_EQ(warnings.size(), 1u) << "reported when it starts, not at every poll";
  m_services->set_available(true);
  // This success is what changes the meaning of the next failure, so the order of these steps
  // matters.
  EXPECT_EQ(detect_poker_tables().size(), 1u);
  // Once the desktop was listed, a listing that fails is a failed poll, not
  // a desktop whose tables all closed: the caller keeps its tables.
  m_services->set_available(false);
  EXPECT_THROW(detect_poker_tables(), std::runtime_error);
  EXPECT_THROW(detect_poker_tables(), std::runtime_error);
  // The two failures have their own messages, and each is logged once although each happened
  // twice.
  EXPECT_EQ(logs.matching("non riuscito").size(), 1u);
  EXPECT_EQ(logs.matching("non disponibile").size(), 1u);
}

TEST(SeatTemplateTest, PointsOverTheWindow) {
  const TableInfo table{7, "Tavolo", 100, 50, 1000, 800};
  struct Case {
    int seat, n_seats;
    QPoint point;
  };
  // A point is the window's corner plus a fraction of its size. Seat 0 is not in the template
  // either, so it goes to the centre like seat 8 of 6.
  const std::vector<Case> cases = {
      {1, 6, {600, 722}},   // 100 + 500, 50 + 672
      {3, 3, {180, 370}},   // 6-seat template for every size but 9
      {6, 6, {980, 370}},
      {8, 6, {600, 450}},   // a seat the template lacks: the centre
      {1, 9, {600, 754}},
      {9, 9, {820, 546}},
      {0, 9, {600, 450}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_seat_position(c.seat, c.n_seats, table), c.point)
        << "seat " << c.seat << " of " << c.n_seats;
  }
  // Truncated toward zero, also left of the screen's origin.
  const TableInfo left{0, "", -1000, -10, 333, 333};
  // The fraction is added before the cut: -1000 + 59.94 = -940.06 becomes -940. Cutting 59.94 to
  // 59 first, or rounding down, would give -941.
  EXPECT_EQ(get_seat_position(2, 6, left), QPoint(-940, 223));  // -940.06, 223.1
}

}  // namespace
}  // namespace velmarn
