// Street detection on synthetic board images, through fake window services.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <opencv2/imgproc.hpp>

#include "HUD/street_detector.h"
#include "config/test_support.h"
#include "support/log_capture.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

using testing::FakeWindowServices;

const cv::Scalar FELT(52, 110, 26);           // BGR, inside the felt mask
const cv::Scalar CARD(240, 240, 236);         // light, no hue
const cv::Scalar BRIGHT_GREEN(20, 200, 20);   // felt to the colour mask, an edge to Canny

// cv::Mat takes rows before columns, so the height goes first here although callers pass the width
// first.
cv::Mat felt(int w, int h) { return cv::Mat(h, w, CV_8UC3, FELT); }

// Paints the filled box straight into the caller's image, so a box drawn later covers what lies
// under it.
void draw(cv::Mat& image, const cv::Rect& box, const cv::Scalar& colour = CARD) {
  cv::rectangle(image, box, colour, cv::FILLED);
}

// n cards of 60 x 84 in a 440 x 126 board region, left to right.
cv::Mat board_with_cards(int n, const cv::Scalar& colour = CARD) {
  cv::Mat region = felt(440, 126);
  // Cards start at x 20, 102, 184, 266 and 348, so 22 pixels of felt keep neighbours from merging
  // into one blob. Cut into five columns of 88, the region also has one card in each column, which
  // suits the brightness estimate. A card covers 60 x 84 = 5040 pixels, between the area limits of
  // 500 and 10000 used below.
  for (int i = 0; i < n; ++i) draw(region, cv::Rect(20 + i * 82, 21, 60, 84), colour);
  return region;
}

// A whole 1000 x 700 client image whose default board region holds n cards.
cv::Mat table_with_cards(int n) {
  cv::Mat image = felt(1000, 700);
  // The sub-matrix shares its pixels with image and already has the right size and type, so copyTo
  // writes through to image instead of allocating. The rectangle is the default region in pixels:
  // 0.28 and 0.44 of 1000 across, 0.35 and 0.18 of 700 down.
  board_with_cards(n).copyTo(image(cv::Rect(280, 245, 440, 126)));
  return image;
}

// Expects three bytes a pixel. The rows must be packed without gaps for the single copy below, so
// a view into a larger image, whose rows lie apart in memory, is cloned first.
BgrImage to_bgr(const cv::Mat& mat) {
  BgrImage image;
  image.width = mat.cols;
  image.height = mat.rows;
  const cv::Mat continuous = mat.isContinuous() ? mat : mat.clone();
  image.data.assign(continuous.data, continuous.data + continuous.total() * 3);
  return image;
}

constexpr WindowHandle TABLE = 42;

// Each test installs its own set of windows as the process-wide window services and takes it away
// afterwards, so no state passes from one test to the next. The fixture keeps a pointer to it,
// which lets a test change or remove windows while a detector is using them.
class StreetDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_services = std::make_shared<FakeWindowServices>();
    set_window_services(m_services);
  }
  void TearDown() override { set_window_services(nullptr); }

  // What the table window shows from now on (its own content).
  void show(const cv::Mat& image) {
    // The window has content but no screen image, so a capture that falls back to the screen finds
    // nothing. The handle is the same at each call, so a second call changes the picture of the
    // same table.
    FakeWindowServices::Window window;
    window.info = {TABLE, "Tavolo Uno - Hold'em No Limit", "GLFW30", {0, 0, image.cols, image.rows}};
    window.client = {image.cols, image.rows};
    window.content = to_bgr(image);
    m_services->put_window(window);
  }

  // Call this before building the detector: the calibration is there to read as soon as the
  // constructor returns. The temporary stream closes at the end of its statement, so the file is
  // complete by then.
  void write_settings(const std::string& text) {
    std::filesystem::create_directories(m_root.path() / "config");
    std::ofstream(m_root.path() / "config" / "settings.json") << text;
  }

  testing::ScopedProgramRoot m_root;
  std::shared_ptr<FakeWindowServices> m_services;
};

TEST(StreetNames, TextsAndCardCounts) {
  const std::vector<std::pair<Street, std::string>> names = {{Street::IDLE, "idle"},
                                                             {Street::PREFLOP, "preflop"},
                                                             {Street::FLOP, "flop"},
                                                             {Street::TURN, "turn"},
                                                             {Street::RIVER, "river"}};
  for (const auto& [street, text] : names) {
    EXPECT_EQ(street_text(street), text);
    EXPECT_EQ(street_from_text(text), street);
  }
  // An unknown text gives no street at all rather than a default one.
  EXPECT_EQ(street_from_text("showdown"), std::nullopt);
  // This mapping does not clamp: 6 cards mean preflop here, while _snap_card_count turns 6 into 5.
  // A raw count therefore has to be snapped first, or six blobs would read as preflop instead of
  // river.
  const std::vector<std::pair<int, Street>> counts = {
      {0, Street::PREFLOP}, {1, Street::PREFLOP}, {2, Street::PREFLOP}, {3, Street::FLOP},
      {4, Street::TURN},    {5, Street::RIVER},   {6, Street::PREFLOP}};
  for (const auto& [cards, street] : counts) EXPECT_EQ(street_for_card_count(cards), street) << cards;
  // A board shows no cards or at least three, so 1 and 2 go down to 0, and everything above 5 goes
  // down to 5.
  const std::vector<std::pair<int, int>> snaps = {{0, 0}, {1, 0}, {2, 0}, {3, 3},
                                                  {4, 4}, {5, 5}, {6, 5}, {11, 5}};
  for (const auto& [count, snapped] : snaps) EXPECT_EQ(_snap_card_count(count), snapped) << count;
}

// Board regions and what the counters make of them.
TEST(BoardCounting, CasesOfTheCounters) {
  // One region with the expected result of two separate readings: the blob count under the given
  // upper area limit, and the brightness estimate. They may disagree, as several cases show.
  struct Case {
    std::string name;
    cv::Mat region;
    double area_max;
    int cards;
    int brightness;
  };
  std::vector<Case> cases;
  for (int n = 0; n <= 5; ++n) {
    cases.push_back({std::to_string(n) + " cards", board_with_cards(n), 10000, n <= 2 ? 0 : n,
                     n <= 2 ? 0 : n});
  }
  {
    // Two cards merged into one 170 x 110 blob: card width 440 / 5.5 = 80,
    // the blob is wider than 144, so it counts round(2.125) = 2; with one
    // more card the board holds 3.
    cv::Mat region = felt(440, 126);
    // The blob covers 18700 pixels, so this case raises the upper area limit to 20000; under 10000
    // it would be dropped before its width was looked at. Its ratio of 170 / 110, about 1.55,
    // stays below 1.8.
    draw(region, cv::Rect(10, 8, 170, 110));
    draw(region, cv::Rect(300, 21, 60, 84));
    cases.push_back({"merged blob counts 2", region, 20000, 3, 0});
    cv::Mat alone = felt(440, 126);
    draw(alone, cv::Rect(10, 8, 170, 110));
    cases.push_back({"merged blob alone snaps to 0", alone, 20000, 0, 0});
  }
  {
    // 250 x 110 has a width-to-height ratio above 1.8: no card at all, so
    // the three cards beside it are the whole board.
    cv::Mat region = felt(440, 126);
    // The ratio is 250 / 110, about 2.27. Its 27500 pixels are below this case's limit of 30000,
    // so it is the shape and not the area that rules the blob out. The brightness estimate has no
    // such shape rule and finds all five columns covered.
    draw(region, cv::Rect(5, 8, 250, 110));
    for (int i = 0; i < 3; ++i) draw(region, cv::Rect(265 + i * 58, 21, 50, 84));
    cases.push_back({"wide blob rejected", region, 30000, 3, 5});
  }
  {
    // The colour count finds two blobs: 0, and the edges are not asked,
    // though the three bright green cards would give them 3.
    cv::Mat region = board_with_cards(0);
    draw(region, cv::Rect(20, 21, 60, 84));
    draw(region, cv::Rect(102, 21, 60, 84));
    // The green cards are felt to the colour mask, so only the two light ones stand out for the
    // brightness estimate too, and two columns read as 0.
    for (int i = 2; i < 5; ++i) draw(region, cv::Rect(20 + i * 82, 21, 60, 84), BRIGHT_GREEN);
    cases.push_back({"two blobs stop at the colour count", region, 10000, 0, 0});
  }
  // Green cards are felt to the colour count; their edges count them.
  cases.push_back({"edge count", board_with_cards(3, BRIGHT_GREEN), 10000, 3, 0});
  // The brightness estimate stays at 0 because it looks for columns without felt, and these cards
  // pass for felt.
  cases.push_back({"edge count of 4", board_with_cards(4, BRIGHT_GREEN), 10000, 4, 0});
  {
    // Columns 0, 2 and 4 covered by blocks too large to be cards: no count,
    // but the brightness estimate sees three columns without felt.
    cv::Mat region = felt(440, 126);
    // Each block is 88 x 126 = 11088 pixels, above the limit of 10000, and fills its column from
    // top to bottom.
    for (int i : {0, 2, 4}) draw(region, cv::Rect(i * 88, 0, 88, 126), cv::Scalar(90, 90, 90));
    cases.push_back({"brightness only", region, 10000, 0, 3});
  }
  // A crop that lies wholly outside the image is empty, so both readings must accept a matrix
  // without pixels.
  cases.push_back({"empty region", cv::Mat(0, 0, CV_8UC3), 10000, 0, 0});

  // The lower area limit is 500 for all cases. EXPECT lets the remaining cases run after a
  // failure, and the name tells which one failed.
  for (const Case& c : cases) {
    EXPECT_EQ(count_board_cards(c.region, 500, c.area_max), c.cards) << c.name;
    EXPECT_EQ(estimate_street_by_brightness(c.region), c.brightness) << c.name;
  }
}

TEST(BoardCrop, RegionCutAtTheEdges) {
  const cv::Mat image = felt(1000, 700);
  const cv::Mat board = get_board_crop(image, BoardRegion{});
  EXPECT_EQ(board.cols, 440);
  EXPECT_EQ(board.rows, 126);
  // Whole parts of the products: 700 x 0.35 is 244.99999999999997 in
  // doubles, so the rows are 244..369.
  EXPECT_EQ(board.data, image.ptr(244, 280));

  // The region starts at column 900 and asks for 440 columns, of which only 100 exist. The height
  // is not affected by the cut.
  const cv::Mat right = get_board_crop(image, BoardRegion{0.9, 0.35, 0.44, 0.18});
  EXPECT_EQ(right.cols, 100);
  EXPECT_EQ(right.rows, 126);
  // A start at 1.0 is column 1000, one past the last, so nothing is left to crop.
  const cv::Mat outside = get_board_crop(image, BoardRegion{1.0, 0.35, 0.44, 0.18});
  EXPECT_TRUE(outside.empty());
  EXPECT_EQ(count_board_cards(outside), 0);
  EXPECT_EQ(estimate_street_by_brightness(outside), 0);
}

TEST_F(StreetDetectorTest, FiveCardsReportRiverOnTheThirdPoll) {
  show(table_with_cards(5));
  StreetDetector detector(TABLE);
  QSignalSpy spy(&detector, &StreetDetector::street_changed);
  // The polls are called directly, so the test needs neither the timer nor an event loop and knows
  // exactly how many have run.
  detector._poll();
  detector._poll();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(detector.current_street(), Street::PREFLOP);
  detector._poll();
  // ASSERT stops the test here, because spy.at(0) on an empty spy would be out of range.
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<Street>(), Street::RIVER);
  detector._poll();
  EXPECT_EQ(spy.count(), 1) << "an unchanged street is reported once";

  // Chips and text (one or two blobs) on the felt are no board.
  show(table_with_cards(2));
  // Going back to preflop takes three equal polls as well. Two cards count as 0, which is preflop.
  for (int i = 0; i < 3; ++i) detector._poll();
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).value<Street>(), Street::PREFLOP);
}

TEST_F(StreetDetectorTest, ChangeNeedsThreeEqualPollsInARow) {
  StreetDetector detector(TABLE);
  QSignalSpy spy(&detector, &StreetDetector::street_changed);
  // The 4 at the third poll breaks the run of flops. The streak goes 1, 2, 1, 1, 2, 3, so the flop
  // is reported at poll 6; if the first two polls still counted, it would come at poll 4.
  const std::vector<int> boards = {3, 3, 4, 3, 3, 3};
  for (std::size_t i = 0; i < boards.size(); ++i) {
    show(table_with_cards(boards[i]));
    detector._poll();
    EXPECT_EQ(spy.count(), i + 1 == boards.size() ? 1 : 0) << "poll " << i + 1;
  }
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<Street>(), Street::FLOP);
  EXPECT_EQ(detector.pending_street(), Street::FLOP);
  EXPECT_EQ(detector.streak(), 3);
}

TEST_F(StreetDetectorTest, ForcedStreetIsReportedAndPausesSevenPolls) {
  testing::LogCapture logs("HUD.street_detector");
  show(table_with_cards(3));
  StreetDetector detector(TABLE);
  QSignalSpy spy(&detector, &StreetDetector::street_changed);
  // The signal is emitted inside the call, before any poll.
  detector.force_street(Street::PREFLOP);
  ASSERT_EQ(spy.count(), 1) << "reported even though it is the current street";
  EXPECT_EQ(spy.at(0).at(0).value<Street>(), Street::PREFLOP);
  EXPECT_TRUE(logs.contains("[StreetDetector] Street forzata: preflop (cooldown=7 ticks)"));
  EXPECT_EQ(detector.cooldown(), StreetDetector::FORCE_COOLDOWN_TICKS);

  for (int i = 0; i < 7; ++i) detector._poll();
  // The capture count shows that paused polls do not even take an image. Each of them only lowers
  // the cooldown by one, from 7 to 0.
  EXPECT_EQ(m_services->capture_count(CaptureSource::WINDOW_CONTENT), 0);
  EXPECT_EQ(detector.cooldown(), 0);
  // Detection resumes from the forced street.
  for (int i = 0; i < 3; ++i) detector._poll();
  // Of the ten polls, seven were paused and three took an image, and those three are enough to
  // report the flop.
  EXPECT_EQ(m_services->capture_count(CaptureSource::WINDOW_CONTENT), 3);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).value<Street>(), Street::FLOP);
}

TEST_F(StreetDetectorTest, NoImageKeepsTheStreet) {
  show(table_with_cards(4));
  StreetDetector detector(TABLE);
  for (int i = 0; i < 3; ++i) detector._poll();
  ASSERT_EQ(detector.current_street(), Street::TURN);
  // The spy is attached only after the turn was reached, so any signal it records comes from the
  // polls without a usable image.
  QSignalSpy spy(&detector, &StreetDetector::street_changed);
  m_services->remove_window(TABLE);  // closed
  // Four polls are one more than a change needs, so a missing window mistaken for an empty board
  // would have been reported as preflop.
  for (int i = 0; i < 4; ++i) detector._poll();
  show(cv::Mat(700, 1000, CV_8UC3, cv::Scalar(2, 2, 2)));  // black frame
  for (int i = 0; i < 4; ++i) detector._poll();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(detector.current_street(), Street::TURN);
}

TEST_F(StreetDetectorTest, CaptureFallsBackToTheScreenForABlackFrame) {
  FakeWindowServices::Window window;
  window.info = {TABLE, "Tavolo", "GLFW30", {0, 0, 1000, 700}};
  window.client = {1000, 700};
  window.content = to_bgr(cv::Mat(700, 1000, CV_8UC3, cv::Scalar(5, 5, 5)));  // mean 5: black
  window.screen = to_bgr(table_with_cards(3));
  m_services->put_window(window);
  auto image = capture_hwnd(TABLE);
  ASSERT_TRUE(image);
  // Three cards can only come from the screen image, since the window's own content is black.
  EXPECT_EQ(count_board_cards(get_board_crop(*image, BoardRegion{})), 3);

  window.screen.reset();
  // The changed window is put again after each edit, since the edits are made to the test's own
  // copy.
  m_services->put_window(window);
  EXPECT_FALSE(capture_hwnd(TABLE)) << "black in one, none in the other";
  window.content = to_bgr(table_with_cards(4));
  // The content is good again at this point, so the zero width alone makes the capture fail.
  window.client = {0, 700};
  m_services->put_window(window);
  EXPECT_FALSE(capture_hwnd(TABLE)) << "an empty client area";
  window.client = {1000, 700};
  m_services->put_window(window);
  EXPECT_TRUE(capture_hwnd(TABLE));
  // The window is still there and could be captured a moment ago; only the services went away.
  m_services->set_available(false);
  EXPECT_FALSE(capture_hwnd(TABLE));
}

TEST_F(StreetDetectorTest, StartNeedsWindowServices) {
  testing::LogCapture logs("HUD.street_detector");
  StreetDetector detector(TABLE);
  m_services->set_available(false);
  detector.start();
  EXPECT_FALSE(detector.is_running());
  ASSERT_EQ(logs.matching("non avviato").size(), 1u);
  // rfind with position 0 can match only at the start, so a result of 0 means that the message
  // begins with the prefix.
  EXPECT_EQ(logs.matching("non avviato")[0].rfind("[StreetDetector] ", 0), 0u);
  // Forced streets are still reported by a detector that did not start.
  QSignalSpy spy(&detector, &StreetDetector::street_changed);
  detector.force_street(Street::PREFLOP);
  EXPECT_EQ(spy.count(), 1);

  m_services->set_available(true);
  // A start that failed does not spoil the detector: the same object starts once the services are
  // back.
  detector.start();
  EXPECT_TRUE(detector.is_running());
  EXPECT_TRUE(logs.contains("[StreetDetector] Avviato (hwnd=42)"));
  detector.stop();
  EXPECT_FALSE(detector.is_running());
  EXPECT_TRUE(logs.contains("[StreetDetector] Fermato"));
}

TEST_F(StreetDetectorTest, StartedDetectorPollsOnItsTimer) {
  show(table_with_cards(3));
  StreetDetector detector(TABLE);
  QSignalSpy spy(&detector, &StreetDetector::street_changed);
  detector.start();
  // wait() runs the event loop, without which the timer would not fire, and returns early when the
  // signal arrives.
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_EQ(spy.at(0).at(0).value<Street>(), Street::FLOP);
  // At least three images, because the flop needs three equal polls; the timer may have fired more
  // often by now.
  EXPECT_GE(m_services->capture_count(CaptureSource::WINDOW_CONTENT), 3);
  detector.stop();
}

TEST_F(StreetDetectorTest, CalibrationFromTheSettingsFile) {
  struct Case {
    std::string file;  // "" : no file
    BoardCalibration expected;
    bool warns;
  };
  const BoardCalibration defaults;
  BoardCalibration moved_down;
  moved_down.region.y = 0.4;
  // The values are the region, then the lower and the upper card area.
  BoardCalibration custom{{0.1, 0.2, 0.5, 0.25}, 300, 12000.5};
  // A key that is absent keeps its default, but one bad value discards the whole calibration. With
  // x 0.1 and y "0.4", x goes back to its default too, so a region is not mixed from good and bad
  // values. A boolean does not pass as a number.
  const std::vector<Case> cases = {
      {"", defaults, false},
      {R"({"hud_opacity": 0.5})", defaults, false},
      {R"({"hud_board_region": {"y": 0.4}})", moved_down, false},
      {R"({"hud_board_region": {"x": 0.1, "y": 0.2, "w": 0.5, "h": 0.25},
           "hud_card_area_min": 300, "hud_card_area_max": 12000.5})",
       custom, false},
      {R"({"hud_board_region": {"x": 0.1, "y": "0.4"}})", defaults, true},
      {R"({"hud_board_region": [0.1, 0.2]})", defaults, true},
      {R"({"hud_card_area_min": true})", defaults, true},
      {R"({"hud_board_region": {"y": 0.4}, )", defaults, true},
      {R"([1, 2])", defaults, true},
  };
  for (const Case& c : cases) {
    // Clears the previous case's file. remove() just returns false when there is none, as in the
    // first case.
    std::filesystem::remove(m_root.path() / "config" / "settings.json");
    if (!c.file.empty()) write_settings(c.file);
    // The capture must exist before the detector, which reads the settings and logs its warning
    // while it is being built.
    testing::LogCapture logs("HUD.street_detector");
    const StreetDetector detector(TABLE);
    const BoardCalibration& got = detector.calibration();
    EXPECT_DOUBLE_EQ(got.region.x, c.expected.region.x) << c.file;
    EXPECT_DOUBLE_EQ(got.region.y, c.expected.region.y) << c.file;
    EXPECT_DOUBLE_EQ(got.region.w, c.expected.region.w) << c.file;
    EXPECT_DOUBLE_EQ(got.region.h, c.expected.region.h) << c.file;
    EXPECT_DOUBLE_EQ(got.card_area_min, c.expected.card_area_min) << c.file;
    EXPECT_DOUBLE_EQ(got.card_area_max, c.expected.card_area_max) << c.file;
    EXPECT_EQ(logs.contains("[StreetDetector] Errore caricamento config: "), c.warns) << c.file;
    // One warning for a bad file and complete silence otherwise, also when the file or the keys
    // are missing.
    EXPECT_EQ(logs.messages().size(), c.warns ? 1u : 0u) << c.file;
  }
}

TEST_F(StreetDetectorTest, CalibratedRegionIsTheOneCounted) {
  // The board drawn lower than the default region: found only with the
  // calibrated "y".
  cv::Mat image = felt(1000, 700);
  // Row 420 is 0.6 of 700. The default region ends at row 369, so it would see bare felt and stay
  // at preflop.
  board_with_cards(4).copyTo(image(cv::Rect(280, 420, 440, 126)));
  show(image);
  write_settings(R"({"hud_board_region": {"y": 0.6}})");
  StreetDetector detector(TABLE);
  for (int i = 0; i < 3; ++i) detector._poll();
  EXPECT_EQ(detector.current_street(), Street::TURN);
}

}  // namespace
}  // namespace velmarn
