#pragma once

// Helpers for tests of the HUD's desktop side (link velmarn_test_hud):
//
// - XvfbServer: a private X server for one test process, on a display number
//   the server picks itself (-displayfd), so test runs side by side never
//   share a desktop. An X11 test's main starts one before anything opens the
//   display (QApplication with the xcb platform included) and sets DISPLAY:
//
//     int main(int argc, char** argv) {
//       velmarn::testing::PrivateDisplay display(argc, argv);  // Xvfb + DISPLAY
//       qputenv("QT_QPA_PLATFORM", "xcb");
//       QApplication app(argc, argv);
//       ::testing::InitGoogleTest(&argc, argv);
//       return RUN_ALL_TESTS();
//     }
//
//   and each X11 test begins with VELMARN_REQUIRE_DISPLAY(), which skips it
//   where Xvfb is not installed.
// - FakeTableProcess: drives tools/fake_table, a real table window on that
//   display (see the usage at the top of tools/fake_table/fake_table.cpp).
// - x11_click: a mouse click at a screen point through XTest.
// - FakeWindowServices: window services without a display, for tests that
//   inject windows and images (install with set_window_services).
// - screen_pixel: the colour of one pixel of the primary screen.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "HUD/window_services.h"

namespace velmarn::testing {

// The colour of the primary screen at `p` (invalid when the grab fails).
QColor screen_pixel(QPoint p);

class XvfbServer {
 public:
  // Starts Xvfb with `extra_args` (for example {"-extension", "Composite"} to
  // take an extension away) and a 1600 x 1200 x 24 screen unless they give
  // one ("-screen", "0", "WxHxD").
  explicit XvfbServer(std::vector<std::string> extra_args = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return m_pid > 0; }
  // ":N"
  const std::string& display() const { return m_display; }
  // Why the server is not running.
  const std::string& error() const { return m_error; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
  std::string m_error;
};

// A test process's own display: starts an XvfbServer and points DISPLAY at
// it, except when the executable only lists its tests. Without Xvfb, DISPLAY
// is unset, so nothing reaches a desktop of the developer's.
class PrivateDisplay {
 public:
  PrivateDisplay(int argc, char** argv, std::vector<std::string> extra_args = {});
  static bool available();
  static const std::string& unavailable_reason();

 private:
  std::optional<XvfbServer> m_server;
};

#define VELMARN_REQUIRE_DISPLAY()                                              \
  do {                                                                         \
    if (!::velmarn::testing::PrivateDisplay::available())                      \
      GTEST_SKIP() << ::velmarn::testing::PrivateDisplay::unavailable_reason(); \
  } while (0)

// A program of the test's own (a window manager, a compositing manager, the
// HUD as a process of its own), started with the test process's environment
// and standard output read line by line; stopped (SIGTERM, then SIGKILL) when
// destroyed, and it dies with the test process.
class BackgroundProcess {
 public:
  // `quiet`: standard error (and standard output when it is not read) goes to
  // /dev/null; `read_output`: standard output is read by wait_for_line.
  explicit BackgroundProcess(const std::vector<std::string>& args, bool quiet = true,
                             bool read_output = true);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  // Whether it still runs.
  bool running();
  // Waits until a line of its standard output starts with `prefix`.
  bool wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout);

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_buffer;
};

// A connection of its own to a display, for judging from outside a program
// what a person sees: the screen's pixels (what GetImage of the root window
// gives, the compositing manager's picture included) and the windows a
// process has mapped.
class ScreenReader {
 public:
  explicit ScreenReader(const std::string& display);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  bool ok() const;
  QSize size() const;
  // The screen's pixels in `area` (clipped to the screen; black outside it).
  QImage grab(const QRect& area);
  QRgb pixel(QPoint p);

  struct MappedWindow {
    std::uint32_t id = 0;
    QRect rect;  // root coordinates
  };
  // The viewable windows whose _NET_WM_PID is `pid`, looked for through the
  // window manager's frames.
  std::vector<MappedWindow> windows_of(pid_t pid);

  // A window manager announces itself on the root window; "xcompmgr" (a
  // compositing manager) by owning the screen's compositing selection.
  bool manager_ready(const std::string& program);
  // The desktop's own colour where no window is (without a compositing
  // manager, which paints its own).
  void set_background(int r, int g, int b);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Light text on a dark box: what a painted panel looks like, and what a black
// box (dark only) or a see-through one (felt only) does not.
bool shows_text_on_dark(const QImage& image);
// The dark of a panel's box, and of a black box left on the screen; the felt,
// a table's rail and the test desktops are all lighter.
bool is_panel_dark(QRgb c);
// The green of fake_table's felt.
bool is_felt(QRgb c);

// Where a program is found on PATH; "" when it is not.
std::string find_program(const std::string& name);

// One running fake_table.
class FakeTableProcess {
 public:
  struct Options {
    std::string title = "Tavolo Uno - 6+ Hold'em No Limit";
    std::string window_class = "GLFW30";
    int x = 100;
    int y = 100;
    int w = 1000;
    int h = 700;
    int cards = 0;
  };

  // Starts the tool and waits until its window is mapped and painted.
  explicit FakeTableProcess(const Options& options);
  FakeTableProcess();
  ~FakeTableProcess();
  FakeTableProcess(const FakeTableProcess&) = delete;
  FakeTableProcess& operator=(const FakeTableProcess&) = delete;

  bool started() const { return m_window != 0; }
  WindowHandle window() const { return m_window; }

  // Sends one command ("cards 3", "move 10 20", ...) and waits until the tool
  // has carried it out.
  bool command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Closes the window and waits for the tool to end.
  bool close(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  struct Click {
    int x;  // window coordinates
    int y;
    int button;
  };
  // Every click the window has reported so far, after waiting up to
  // `wait` for at least `at_least` of them.
  std::vector<Click> clicks(std::size_t at_least = 0,
                            std::chrono::milliseconds wait = std::chrono::milliseconds(0));

 private:
  // Reads output lines until one starts with `prefix` or the time is up.
  bool wait_for(const std::string& prefix, std::chrono::milliseconds timeout,
                std::string* line = nullptr);
  bool read_some(std::chrono::milliseconds timeout);
  void take_line(const std::string& line);

  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  WindowHandle m_window = 0;
  std::string m_buffer;
  std::vector<std::string> m_lines;  // not yet waited for
  std::vector<Click> m_clicks;
};

// Presses and releases `button` at screen point (x, y) through XTest, and
// waits until the server has delivered it.
bool x11_click(int x, int y, int button = 1);
// Drags with the left button from one screen point to another.
bool x11_drag(int from_x, int from_y, int to_x, int to_y);
// Presses and releases the key of that keycode through XTest (9: Escape on
// the X server's default keymap).
bool x11_key(int keycode);

// Window services that list and capture what the test put in.
class FakeWindowServices : public WindowServices {
 public:
  struct Window {
    TopLevelWindow info;
    ClientSize client;
    std::optional<BgrImage> content;  // WINDOW_CONTENT
    std::optional<BgrImage> screen;   // SCREEN_AREA
  };

  void set_available(bool available);
  // Adds or replaces a window (by handle).
  void put_window(const Window& window);
  void remove_window(WindowHandle handle);
  int capture_count(CaptureSource source) const;
  // The last input region set on a window; nullopt after a reset or never.
  std::optional<std::vector<WindowRect>> input_region(WindowHandle handle) const;

  bool available() override;
  std::optional<std::vector<TopLevelWindow>> list_windows() override;
  std::optional<ClientSize> client_size(WindowHandle window) override;
  std::optional<BgrImage> capture(WindowHandle window, CaptureSource source) override;
  bool set_input_region(WindowHandle window, const std::vector<WindowRect>& rects) override;
  bool reset_input_region(WindowHandle window) override;

 private:
  mutable std::mutex m_mutex;
  bool m_available = true;
  std::vector<Window> m_windows;
  std::map<WindowHandle, std::vector<WindowRect>> m_input_regions;
  std::map<CaptureSource, int> m_captures;
};

}  // namespace velmarn::testing
