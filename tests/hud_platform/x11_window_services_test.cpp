// The X11 window services, table detection and street detection against real
// windows (tools/fake_table) on the test process's own Xvfb.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "HUD/street_detector.h"
#include "HUD/table_detector.h"
#include "HUD/x11_window_services.h"
#include "config/test_support.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

using testing::FakeTableProcess;

// A plain client of the test's own, for windows and properties that no
// fake_table sets (a window manager's frame and root properties).
class XClient {
 public:
  // A null name means the display in DISPLAY. xcb_connect returns a connection object even when it
  // fails, so the error has to be asked for separately.
  XClient() : m_conn(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(m_conn)) throw std::runtime_error("no X display");
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
  }
  ~XClient() { xcb_disconnect(m_conn); }
  xcb_window_t root() const { return m_screen->root; }

  // The 0 tells the server to create the atom if it does not exist yet. Waiting for the reply
  // makes this a round trip, and the reply is allocated by xcb and has to be freed here.
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
  }

  // Creates a child of the root without a border, so its rectangle is exactly the one asked for.
  // The id is chosen on the client side and returned before the server has seen the request, so
  // call sync() before another connection looks for the window.
  xcb_window_t window(int x, int y, int w, int h, bool map = true) {
    const xcb_window_t id = xcb_generate_id(m_conn);
    const std::uint32_t background = m_screen->black_pixel;
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, id, root(), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      m_screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    if (map) xcb_map_window(m_conn, id);
    return id;
  }

  // The count is in units of the format and not in bytes: one atom of format 32 counts as 1, a
  // text of format 8 counts its characters.
  void set_property(xcb_window_t window, const char* name, xcb_atom_t type, int format,
                    const void* data, std::uint32_t count) {
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, atom(name), type,
                        static_cast<std::uint8_t>(format), count, data);
  }
  void set_windows(xcb_window_t window, const char* name, const std::vector<xcb_window_t>& list) {
    set_property(window, name, XCB_ATOM_WINDOW, 32, list.data(),
                 static_cast<std::uint32_t>(list.size()));
  }

  // x and y are relative to the new parent, not to the screen.
  void reparent(xcb_window_t window, xcb_window_t parent, int x, int y) {
    xcb_reparent_window(m_conn, window, parent, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y));
  }
  void destroy(xcb_window_t window) { xcb_destroy_window(m_conn, window); }

  // Waits until the server has carried out every request so far.
  void sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

 private:
  xcb_connection_t* m_conn;
  // Points into the setup data that the connection owns, so it is valid only until the disconnect.
  xcb_screen_t* m_screen;
};

// The pointer leads into the caller's vector and lasts no longer than that. With a temporary
// listing, use it only within the same statement, as the checks for null below do.
const TopLevelWindow* find(const std::vector<TopLevelWindow>& windows, WindowHandle handle) {
  for (const auto& w : windows) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

std::vector<WindowHandle> handles(const std::vector<TopLevelWindow>& windows) {
  std::vector<WindowHandle> out;
  for (const auto& w : windows) out.push_back(w.handle);
  return out;
}

// The matrix borrows the image's bytes and does not copy them. cv::Mat has no constructor for
// const data, hence the cast, which holds only as long as the counting does not write to the
// pixels.
int cards_in(const BgrImage& image) {
  cv::Mat mat(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.data.data()));
  return count_board_cards(get_board_crop(mat, BoardRegion{}));
}

std::array<int, 3> pixel(const BgrImage& image, int x, int y) {
  // Rows are packed, so in an image 1000 wide the pixel (500, 150) starts at byte (150 x 1000 +
  // 500) x 3 = 451500. The channels come blue first and are returned as int, which a failed check
  // prints as numbers. The caller must keep x and y inside the image.
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.data[at], image.data[at + 1], image.data[at + 2]};
}

// Streets a started detector reports, in order, after `spy` saw them.
Street last_street(const QSignalSpy& spy) { return spy.back().at(0).value<Street>(); }

// Clearing the services on both sides keeps a fake or another display's connection from reaching a
// test, and keeps this test's connection from reaching the next one.
class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMARN_REQUIRE_DISPLAY();
    set_window_services(nullptr);  // the X11 services of this process's display
  }
  void TearDown() override { set_window_services(nullptr); }
};

TEST_F(X11Test, ListsWindowsAndDetectsOnlyTheTable) {
  FakeTableProcess table({.title = "Tavolo Uno - 6+ Hold'em No Limit", .x = 50, .y = 60});
  FakeTableProcess lobby({.title = "PokerStars Lobby - Hold'em", .x = 300, .y = 100});
  FakeTableProcess small({.title = "Tavolo Due - Hold'em No Limit", .w = 300, .h = 200});
  FakeTableProcess other({.title = "Tavolo Tre - Hold'em No Limit", .window_class = "Navigator"});
  // The processes start in this order, which is also the stacking order expected from the listing.
  for (auto* p : {&table, &lobby, &small, &other}) ASSERT_TRUE(p->started());

  X11WindowServices x11;
  ASSERT_TRUE(x11.available());
  const auto windows = x11.list_windows();
  ASSERT_TRUE(windows);
  // Without a window manager: the root's children, bottom to top.
  EXPECT_EQ(handles(*windows), (std::vector<WindowHandle>{table.window(), lobby.window(),
                                                          small.window(), other.window()}));
  const TopLevelWindow* listed = find(*windows, table.window());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->title, "Tavolo Uno - 6+ Hold'em No Limit");
  EXPECT_EQ(listed->window_class, "GLFW30");
  EXPECT_EQ(listed->outer, (WindowRect{50, 60, 1000, 700}));
  EXPECT_EQ(find(*windows, other.window())->window_class, "Navigator");
  // No position was given for this window, so it stands at the default of 100, 100.
  EXPECT_EQ(find(*windows, small.window())->outer, (WindowRect{100, 100, 300, 200}));

  // Each of the other three fails one rule: the lobby by its title, the small one by its size of
  // 300 x 200, the last by its class.
  EXPECT_EQ(detect_poker_tables(),
            (std::vector<TableInfo>{
                {table.window(), "Tavolo Uno - 6+ Hold'em No Limit", 50, 60, 1000, 700}}));

  // Moves and new titles show at the next listing.
  ASSERT_TRUE(table.command("move 70 80"));
  ASSERT_TRUE(table.command("title Tavolo Uno - Short Deck"));
  EXPECT_EQ(detect_poker_tables(),
            (std::vector<TableInfo>{{table.window(), "Tavolo Uno - Short Deck", 70, 80, 1000, 700}}));
  ASSERT_TRUE(table.command("hide"));
  EXPECT_FALSE(find(*x11.list_windows(), table.window())) << "an unmapped window is not listed";
  // The listing itself succeeds and holds no table, so the result is empty and nothing is thrown.
  EXPECT_TRUE(detect_poker_tables().empty());
}

TEST_F(X11Test, CaptureCountsTheCardsOfBothSources) {
  FakeTableProcess table({.cards = 0});
  ASSERT_TRUE(table.started());
  X11WindowServices x11;
  ASSERT_TRUE(x11.has_composite()) << "Xvfb offers Composite";
  const auto size = x11.client_size(table.window());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->w, 1000);
  EXPECT_EQ(size->h, 700);

  for (int cards : {0, 3, 4, 5}) {
    ASSERT_TRUE(table.command("cards " + std::to_string(cards)));
    // Nothing covers the window, so its own content and the screen area must show the same
    // picture.
    for (CaptureSource source : {CaptureSource::WINDOW_CONTENT, CaptureSource::SCREEN_AREA}) {
      const auto image = x11.capture(table.window(), source);
      ASSERT_TRUE(image) << cards;
      // The size is asserted first because pixel() does not check its coordinates.
      ASSERT_EQ(image->width, 1000);
      ASSERT_EQ(image->height, 700);
      EXPECT_EQ(cards_in(*image), cards) << static_cast<int>(source);
      // The felt, and the middle of the first card, as the window painted them.
      EXPECT_EQ(pixel(*image, 500, 150), (std::array<int, 3>{52, 110, 26}));
      if (cards > 0) {
        EXPECT_EQ(pixel(*image, 343, 330), (std::array<int, 3>{236, 242, 242}));
      }
    }
    // The detector's own capture path.
    const auto mat = capture_hwnd(table.window());
    ASSERT_TRUE(mat);
    EXPECT_EQ(count_board_cards(get_board_crop(*mat, BoardRegion{})), cards);
  }

  ASSERT_TRUE(table.command("hide"));
  EXPECT_FALSE(x11.capture(table.window(), CaptureSource::WINDOW_CONTENT));
  EXPECT_FALSE(x11.capture(table.window(), CaptureSource::SCREEN_AREA));
  EXPECT_FALSE(capture_hwnd(table.window()));
  // The window is shown again so that the failures below come from its closing and not from its
  // being hidden.
  ASSERT_TRUE(table.command("show"));
  // The handle is kept because it is needed after the window is gone.
  const WindowHandle handle = table.window();
  ASSERT_TRUE(table.close());
  EXPECT_FALSE(x11.capture(handle, CaptureSource::WINDOW_CONTENT));
  EXPECT_FALSE(x11.client_size(handle));
  EXPECT_FALSE(capture_hwnd(handle));
}

TEST_F(X11Test, ContentOfACoveredWindowComesFromComposite) {
  FakeTableProcess below({.x = 100, .y = 100, .cards = 3});
  // Same place and same size, but started later, so it covers the first window completely.
  FakeTableProcess above({.title = "Notepad", .x = 100, .y = 100, .cards = 5});
  ASSERT_TRUE(below.started() && above.started());
  X11WindowServices x11;
  // The screen shows the window on top.
  const auto screen = x11.capture(below.window(), CaptureSource::SCREEN_AREA);
  ASSERT_TRUE(screen);
  EXPECT_EQ(cards_in(*screen), 5);
  // Its own content: redirected on the first capture, then repainted by the
  // client on the exposure that follows.
  int cards = -1;
  // Allows up to 50 tries with 20 ms between them, about a second, for the repaint to arrive.
  // Starting from -1 makes sure that the loop runs at least once.
  for (int attempt = 0; attempt < 50 && cards != 3; ++attempt) {
    const auto content = x11.capture(below.window(), CaptureSource::WINDOW_CONTENT);
    ASSERT_TRUE(content);
    cards = cards_in(*content);
    if (cards != 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(cards, 3);
  // A window partly off the screen: the part beyond the edge is black.
  ASSERT_TRUE(above.command("move 1400 100"));
  // The image keeps the window's full size although part of it lies off the screen. Column 100 is
  // at screen x 1500 and still visible; column 300 is at 1700, past the right edge.
  const auto cut = x11.capture(above.window(), CaptureSource::SCREEN_AREA);
  ASSERT_TRUE(cut);
  EXPECT_EQ(pixel(*cut, 100, 150), (std::array<int, 3>{52, 110, 26}));
  EXPECT_EQ(pixel(*cut, 300, 150), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(X11Test, StartedDetectorFollowsTheBoardAndKeepsItWhenTheWindowCloses) {
  FakeTableProcess table;
  ASSERT_TRUE(table.started());
  StreetDetector detector(table.window());
  QSignalSpy spy(&detector, &StreetDetector::street_changed);
  detector.start();
  ASSERT_TRUE(detector.is_running());
  // Neighbouring entries differ, since an unchanged street sends no signal and the wait would time
  // out; the first differs from the initial preflop. The last step jumps from preflop to river, so
  // a street need not follow the one before it. Ending on the river also matters for the check
  // after the close, where a closed window read as an empty board would show up as preflop.
  const std::vector<std::pair<int, Street>> boards = {
      {3, Street::FLOP}, {4, Street::TURN}, {5, Street::RIVER}, {0, Street::PREFLOP},
      {5, Street::RIVER}};
  for (const auto& [cards, street] : boards) {
    // Taken before the command, so that the check counts only signals caused by this board.
    const auto seen = spy.count();
    ASSERT_TRUE(table.command("cards " + std::to_string(cards)));
    ASSERT_TRUE(spy.wait(5000)) << cards << " cards";
    EXPECT_EQ(spy.count(), seen + 1);
    EXPECT_EQ(last_street(spy), street) << cards << " cards";
  }
  ASSERT_TRUE(table.close());
  // Six poll intervals leave time for twice the three polls that a change needs, and qWait keeps
  // the timer running meanwhile.
  QTest::qWait(6 * StreetDetector::POLL_MS);
  EXPECT_EQ(spy.count(), static_cast<qsizetype>(boards.size()));
  EXPECT_EQ(detector.current_street(), Street::RIVER);
  detector.stop();
}

// A display without Composite: the capture reads the screen (GetImage) only.
TEST(X11WithoutCompositeTest, CapturesTheScreenArea) {
  VELMARN_REQUIRE_DISPLAY();
  // A second server for this test alone, because the extension can only be switched off when a
  // server starts.
  testing::XvfbServer server({"-extension", "Composite"});
  ASSERT_TRUE(server.running()) << server.error();
  testing::ScopedEnv env;
  // DISPLAY has to change before the table process and the services are created, as both take
  // their display from it. env is declared after the server, so the old value is back before the
  // server stops.
  env.set("DISPLAY", server.display());
  // Drops services that may still be connected to the other display; the detector below then gets
  // new ones for this server.
  set_window_services(nullptr);

  FakeTableProcess table({.cards = 4});
  ASSERT_TRUE(table.started());
  X11WindowServices x11;
  EXPECT_FALSE(x11.has_composite());
  // Without the extension this source gives no image, rather than quietly returning the screen
  // area in its place.
  EXPECT_FALSE(x11.capture(table.window(), CaptureSource::WINDOW_CONTENT));
  const auto screen = x11.capture(table.window(), CaptureSource::SCREEN_AREA);
  ASSERT_TRUE(screen);
  EXPECT_EQ(cards_in(*screen), 4);

  StreetDetector detector(table.window());
  QSignalSpy spy(&detector, &StreetDetector::street_changed);
  detector.start();
  // The detector still works, because its capture turns to the screen when the window's content is
  // not available.
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_EQ(last_street(spy), Street::TURN);
  detector.stop();
  // This server ends with the test, so its services must not stay installed for later ones.
  set_window_services(nullptr);
}

// 16 bits a pixel: the channels are scaled from their masks.
TEST(X11SixteenBitTest, CapturesCountTheCards) {
  VELMARN_REQUIRE_DISPLAY();
  testing::XvfbServer server({"-screen", "0", "1280x1024x16"});
  ASSERT_TRUE(server.running()) << server.error();
  testing::ScopedEnv env;
  env.set("DISPLAY", server.display());
  FakeTableProcess table({.cards = 3});
  ASSERT_TRUE(table.started());
  X11WindowServices x11;
  for (int cards : {3, 5, 0}) {
    ASSERT_TRUE(table.command("cards " + std::to_string(cards)));
    for (CaptureSource source : {CaptureSource::WINDOW_CONTENT, CaptureSource::SCREEN_AREA}) {
      const auto image = x11.capture(table.window(), source);
      ASSERT_TRUE(image);
      // The felt loses its low bits and is scaled back up: blue 52 keeps 6 of 31, which gives 49;
      // green 110 keeps 27 of 63, which gives 109; red 26 keeps 3 of 31, which gives 24. The
      // colour is still close enough to the original for the cards to be counted.
      EXPECT_EQ(cards_in(*image), cards) << static_cast<int>(source);
      // Felt 26, 110, 52 through 5, 6 and 5 bits.
      EXPECT_EQ(pixel(*image, 500, 150), (std::array<int, 3>{49, 109, 24}));
    }
  }
}

TEST_F(X11Test, ClientListOfAWindowManagerAndItsFrames) {
  FakeTableProcess table({.title = "Tavolo Uno - Hold'em No Limit"});
  FakeTableProcess hidden({.title = "Tavolo Due - Hold'em No Limit"});
  FakeTableProcess third({.title = "Tavolo Tre - Hold'em No Limit", .x = 600, .y = 500});
  ASSERT_TRUE(table.started() && hidden.started() && third.started());
  XClient wm;
  // A frame with a title bar and a border, as a reparenting window manager
  // makes; the frame itself has no title.
  const xcb_window_t frame = wm.window(200, 150, 1010, 730);
  // The frame leaves 5 pixels at the left, right and bottom and 25 at the top, so a client of 1000
  // x 700 fills a frame of 1010 x 730.
  wm.reparent(static_cast<xcb_window_t>(table.window()), frame, 5, 25);
  const xcb_atom_t hidden_state = wm.atom("_NET_WM_STATE_HIDDEN");
  // The window stays mapped, so this state is the only thing that can keep it out of the listing.
  wm.set_property(static_cast<xcb_window_t>(hidden.window()), "_NET_WM_STATE", XCB_ATOM_ATOM, 32,
                  &hidden_state, 1);
  const xcb_window_t check = wm.window(-10, -10, 1, 1, /*map=*/false);
  // By convention the root names a window of the window manager, and that window names itself
  // under the same property. Both are needed: the second shows that the manager is still alive and
  // not just a leftover on the root.
  wm.set_windows(wm.root(), "_NET_SUPPORTING_WM_CHECK", {check});
  wm.set_windows(check, "_NET_SUPPORTING_WM_CHECK", {check});
  wm.set_windows(wm.root(), "_NET_CLIENT_LIST",
                 {static_cast<xcb_window_t>(table.window()),
                  static_cast<xcb_window_t>(hidden.window()),
                  static_cast<xcb_window_t>(third.window())});
  // The requests may still be waiting in this connection's buffer, and the services read the
  // server through another connection.
  wm.sync();

  X11WindowServices x11;
  auto windows = x11.list_windows();
  ASSERT_TRUE(windows);
  // The client list's order; the hidden (minimised) client left out.
  ASSERT_EQ(handles(*windows), (std::vector<WindowHandle>{table.window(), third.window()}));
  EXPECT_EQ((*windows)[0].title, "Tavolo Uno - Hold'em No Limit");
  EXPECT_EQ((*windows)[0].outer, (WindowRect{200, 150, 1010, 730})) << "the frame's rectangle";
  // The client size leaves the frame out, while the listed rectangle above includes it.
  const auto size = x11.client_size(table.window());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->w, 1000);
  EXPECT_EQ(size->h, 700);
  EXPECT_EQ(detect_poker_tables().front(),
            (TableInfo{table.window(), "Tavolo Uno - Hold'em No Limit", 200, 150, 1010, 730}));
  // The content of a reparented client is still its own.
  ASSERT_TRUE(table.command("cards 4"));
  const auto mat = capture_hwnd(table.window());
  ASSERT_TRUE(mat);
  EXPECT_EQ(count_board_cards(get_board_crop(*mat, BoardRegion{})), 4);

  // A window manager that went away leaves its list behind: not trusted.
  wm.destroy(check);
  // Destroying the check window leaves both root properties in place. Only the lookup of the named
  // window fails now, and the listing goes back to the root's children, where the minimised client
  // shows up again because it is still mapped.
  wm.sync();
  windows = x11.list_windows();
  ASSERT_TRUE(windows);
  EXPECT_TRUE(find(*windows, hidden.window()));
  EXPECT_TRUE(find(*windows, frame));
  EXPECT_FALSE(find(*windows, table.window())) << "inside the frame, not a child of the root";
}

TEST_F(X11Test, LegacyTitleWithoutClass) {
  XClient client;
  const xcb_window_t window = client.window(40, 30, 800, 600);
  // The byte f9 is ù in Latin-1, the encoding of the STRING type. It is not valid UTF-8 on its
  // own, so the title has to be converted before it can equal the text expected below.
  const char latin1[] = "Tavolo Pi\xf9 - Hold'em No Limit";
  client.set_property(window, "WM_NAME", XCB_ATOM_STRING, 8, latin1,
                      static_cast<std::uint32_t>(std::strlen(latin1)));
  client.sync();
  X11WindowServices x11;
  const auto windows = x11.list_windows();
  ASSERT_TRUE(windows);
  // The list must stay in its own variable, because listed points into it.
  const TopLevelWindow* listed = find(*windows, window);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->title, "Tavolo Più - Hold'em No Limit");
  EXPECT_EQ(listed->window_class, "");
  // No class known: the window is judged by title and size alone.
  EXPECT_EQ(detect_poker_tables(),
            (std::vector<TableInfo>{{window, "Tavolo Più - Hold'em No Limit", 40, 30, 800, 600}}));
}

TEST_F(X11Test, InputRegionLetsOtherClicksThrough) {
  FakeTableProcess table({.x = 100, .y = 100});
  ASSERT_TRUE(table.started());
  X11WindowServices x11;
  // The fake table stands for a window of our own here.
  ASSERT_TRUE(x11.set_input_region(table.window(), {{0, 0, 500, 700}}));
  // Screen point 800, 400 is 700, 300 in the window, to the right of the region's 500 columns. It
  // is sent first, so if the window received it, it would be the first click in the list.
  ASSERT_TRUE(testing::x11_click(100 + 700, 100 + 300));  // outside the region
  ASSERT_TRUE(testing::x11_click(100 + 200, 100 + 300));
  auto clicks = table.clicks(1, std::chrono::seconds(5));
  ASSERT_EQ(clicks.size(), 1u) << "the click outside the region went past the window";
  EXPECT_EQ(clicks[0].x, 200);
  EXPECT_EQ(clicks[0].y, 300);
  EXPECT_EQ(clicks[0].button, 1);

  // An empty list means that no click is taken at all. It is not the same as a reset, which gives
  // the whole window back.
  ASSERT_TRUE(x11.set_input_region(table.window(), {}));
  // Each click has its own height, 300, 310 or 320, so the list shows which of them arrived.
  ASSERT_TRUE(testing::x11_click(100 + 200, 100 + 310));
  ASSERT_TRUE(x11.reset_input_region(table.window()));
  ASSERT_TRUE(testing::x11_click(100 + 700, 100 + 320, 3));
  clicks = table.clicks(2, std::chrono::seconds(5));
  // The list still holds the first click, so the new one is at index 1. Had the click at 310
  // arrived, it would be there instead.
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[1].x, 700) << "an empty region let the click at y 310 through";
  EXPECT_EQ(clicks[1].y, 320);
  EXPECT_EQ(clicks[1].button, 3);
  EXPECT_FALSE(x11.set_input_region(0, {}));
}

TEST(X11NoDisplayTest, NothingToListWithoutADisplay) {
  testing::ScopedEnv env;
  // No value removes the variable, so there is no display name to connect to.
  env.set("DISPLAY", std::nullopt);
  X11WindowServices x11;
  EXPECT_FALSE(x11.available());
  // Without a display each call reports failure through its return value and nothing is thrown, so
  // callers need not ask available() first.
  EXPECT_FALSE(x11.list_windows());
  EXPECT_FALSE(x11.capture(1, CaptureSource::SCREEN_AREA));
  EXPECT_FALSE(x11.client_size(1));
  EXPECT_FALSE(x11.set_input_region(1, {}));
  // A name given here is used in place of DISPLAY. A failed connection does not throw from the
  // constructor and shows only in available().
  X11WindowServices elsewhere(":987");  // no server there
  EXPECT_FALSE(elsewhere.available());
}

}  // namespace
}  // namespace velmarn
