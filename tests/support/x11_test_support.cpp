/*
 * Lets GUI tests run on a private X server, feed it input and read back what it shows.
 * PrivateDisplay starts Xvfb and sets DISPLAY, which must happen before anything connects by that
 * variable, as the input functions here do. Child processes share spawn and stop_process: output
 * comes back through pipes read against a deadline, and exited children are reaped. ScreenReader
 * inspects windows and pixels over its own xcb connection, while FakeWindowServices answers window
 * queries from memory with no X server involved.
 */
#include "support/x11_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "config/paths.h"

namespace velmarn::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Runs `argv` with `child_fds` (target -> source) in place; the child dies
// with the test process.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::pair<int, int>>& child_fds,
            bool quiet) {
  // Built before the fork, because a child of a threaded process should not allocate memory before
  // exec. The pointers borrow from `args`.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  // The parent leaves here, also with -1 when the fork failed; callers test the sign.
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The pipes are close-on-exec, and dup2 makes a copy without that flag, so the program sees just
  // the mapped ends. When source and target are equal, say 3 and 3, dup2 changes nothing and the
  // flag has to be cleared by hand.
  for (const auto& [target, source] : child_fds) {
    if (source == target) {
      ::fcntl(target, F_SETFD, 0);
    } else {
      ::dup2(source, target);
    }
  }
  if (quiet) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDERR_FILENO);
      // Standard output that the caller mapped to a pipe must stay readable; error output is
      // silenced regardless.
      bool keeps_stdout = false;
      for (const auto& fd : child_fds) keeps_stdout = keeps_stdout || fd.first == STDOUT_FILENO;
      if (!keeps_stdout) ::dup2(null_fd, STDOUT_FILENO);
    }
  }
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Sends no polite signal itself: callers first send SIGTERM or close the child's input. It then
// looks every 10 ms whether the child has exited, and after `grace` kills it and waits for the
// end. Either way the child is reaped and `pid` becomes -1, so a second call does nothing.
void stop_process(pid_t& pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  const auto deadline = Clock::now() + grace;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid = -1;
}

// Clamped at 0 because poll() takes a negative timeout as "wait forever".
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Shared by the whole process: PrivateDisplay's constructor sets these and its static getters read
// them.
bool g_display_available = false;
std::string g_display_reason = "no private X display was started (see x11_test_support.h)";

}  // namespace

// Returns once the server has told its display number or has failed; on failure m_error holds the
// reason.
XvfbServer::XvfbServer(std::vector<std::string> extra_args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    m_error = std::strerror(errno);
    return;
  }
  // -noreset: the server would otherwise reset whenever its last client
  // leaves, and refuse the next test's first connection meanwhile.
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
  // A caller's own -screen replaces this default rather than adding to it. The depth of 24 fits
  // the 32-bit pixels that ScreenReader::grab copies.
  if (std::find(extra_args.begin(), extra_args.end(), "-screen") == extra_args.end()) {
    args.insert(args.end(), {"-screen", "0", "1600x1200x24"});
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // The child finds the pipe's write end at descriptor 3, the number given to -displayfd. The
  // parent closes its own copy right after, or the read below would not see end of file when Xvfb
  // exits early.
  m_pid = spawn(args, {{3, fds[1]}}, /*quiet=*/true);
  ::close(fds[1]);
  if (m_pid < 0) {
    m_error = std::strerror(errno);
    ::close(fds[0]);
    return;
  }
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  // The number may arrive in pieces: "9" and then "9\n" make "99". One deadline covers the whole
  // loop, so slow pieces do not extend the wait.
  while (number.find('\n') == std::string::npos) {
    pollfd fd = {fds[0], POLLIN, 0};
    const int left = remaining_ms(deadline);
    if (left == 0 || ::poll(&fd, 1, left) <= 0) break;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  // Anything but plain digits means that the server did not come up.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    m_error = "Xvfb did not start (is the xvfb package installed?)";
    ::kill(m_pid, SIGTERM);
    // Leaves m_pid at -1, so the destructor has no process to stop.
    stop_process(m_pid, std::chrono::seconds(2));
    return;
  }
  m_display = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    stop_process(m_pid, std::chrono::seconds(3));
  }
}

// A listing run returns before any server starts. The comparison covers the 18 characters of the
// flag, so a form with a value appended matches too.
PrivateDisplay::PrivateDisplay(int argc, char** argv, std::vector<std::string> extra_args) {
  for (int i = 1; i < argc; ++i) {
    // CTest's discovery only lists the tests: no server for that.
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return;
  }
  m_server.emplace(std::move(extra_args));
  // Without a server DISPLAY is removed, so that a test cannot open windows on the developer's own
  // screen. g_display_available stays false, and the reason is kept for whoever asks.
  if (!m_server->running()) {
    ::unsetenv("DISPLAY");
    g_display_reason = "no X server for the test: " + m_server->error();
    return;
  }
  ::setenv("DISPLAY", m_server->display().c_str(), 1);
  // Tools and toolkits must not find a session bus or a desktop of the
  // developer's either.
  ::unsetenv("WAYLAND_DISPLAY");
  g_display_available = true;
}

bool PrivateDisplay::available() { return g_display_available; }
const std::string& PrivateDisplay::unavailable_reason() { return g_display_reason; }

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& args, bool quiet,
                                     bool read_output) {
  if (!read_output) {
    m_pid = spawn(args, {}, quiet);
    return;
  }
  int out_fds[2];
  if (::pipe2(out_fds, O_CLOEXEC) != 0) return;
  // `quiet` leaves this output alone, since spawn sees it mapped. The parent's write end is closed
  // next, so that reading reports end of file once the program exits.
  m_pid = spawn(args, {{STDOUT_FILENO, out_fds[1]}}, quiet);
  ::close(out_fds[1]);
  m_out = out_fds[0];
}

BackgroundProcess::~BackgroundProcess() {
  // The check matters: kill() with -1 would signal all processes the user may signal.
  if (m_pid > 0) ::kill(m_pid, SIGTERM);
  stop_process(m_pid, std::chrono::seconds(3));
  if (m_out >= 0) ::close(m_out);
}

// An exited child is reaped by this very call. Its id is then forgotten, because the system may
// give the number to another process.
bool BackgroundProcess::running() {
  if (m_pid <= 0) return false;
  int status = 0;
  if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
  m_pid = -1;
  return false;
}

// Reads on until a line starts with `prefix`. Lines passed over are dropped, so a later call sees
// just what came after the match. Buffered lines are searched before the pipe, so one that was
// already read is found even with a timeout of 0.
bool BackgroundProcess::wait_for_line(const std::string& prefix,
                                      std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (m_out >= 0) {
    std::size_t end = 0;
    while ((end = m_buffer.find('\n')) != std::string::npos) {
      const std::string line = m_buffer.substr(0, end);
      // An unfinished line stays in m_buffer until a later chunk completes it.
      m_buffer.erase(0, end + 1);
      if (line.rfind(prefix, 0) == 0) return true;
    }
    pollfd fd = {m_out, POLLIN, 0};
    const int left = remaining_ms(deadline);
    if (left == 0 || ::poll(&fd, 1, left) <= 0) return false;
    char chunk[512];
    const ssize_t n = ::read(m_out, chunk, sizeof chunk);
    // 0 is end of file: the program closed its output, so the line cannot come any more.
    if (n <= 0) return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return false;
}

// `screen` stays null when the connection failed; ok() reports that, and the other ScreenReader
// methods use it unchecked.
struct ScreenReader::Impl {
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_atom_t pid_atom = XCB_ATOM_NONE;

  // The 0 asks the server to create the atom if it does not exist yet. A missing reply gives
  // XCB_ATOM_NONE.
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  }

  std::optional<std::uint32_t> pid_of(xcb_window_t w) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<std::uint32_t> value;
    // The length is in bytes, and one 32-bit value is 4. A window without the property, or with
    // another type, yields 0 and so no pid.
    if (reply && xcb_get_property_value_length(reply) >= 4) {
      value = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
  }

  // Walks the window tree because a window manager may put a program's window inside a frame of
  // its own. Starting from the root at depth 0, it reaches four levels of windows. A window that
  // is not viewable is skipped along with its subtree. Below a match it does not descend, so inner
  // windows of the same program are not listed separately.
  void collect(xcb_window_t parent, pid_t pid, int depth, std::vector<MappedWindow>& out) {
    if (depth > 3) return;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, parent), nullptr);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
      const xcb_window_t w = children[i];
      xcb_get_window_attributes_reply_t* attributes =
          xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
      const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      if (!viewable) continue;
      // An empty optional equals no number, so a window without a pid does not match.
      if (pid_of(w) == static_cast<std::uint32_t>(pid)) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        // A window's own x and y are relative to its parent, perhaps a frame, so its origin is
        // translated to root coordinates.
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            conn, xcb_translate_coordinates(conn, w, screen->root, 0, 0), nullptr);
        // Either reply may be null if the window went away in the meantime; it is then left out.
        if (geometry && at) {
          out.push_back({w, QRect(at->dst_x, at->dst_y, geometry->width, geometry->height)});
        }
        std::free(geometry);
        std::free(at);
        continue;
      }
      collect(w, pid, depth + 1, out);
    }
    std::free(tree);
  }
};

ScreenReader::ScreenReader(const std::string& display) : m_impl(std::make_unique<Impl>()) {
  int number = 0;
  m_impl->conn = xcb_connect(display.c_str(), &number);
  // xcb_connect returns an object even on failure, so the error is asked for separately. `screen`
  // then stays null, and the destructor still disconnects.
  if (xcb_connection_has_error(m_impl->conn)) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_impl->conn));
  // `number` is the screen part of the display name: ":99.1" gives 1, so one step leads to the
  // second screen. If there are fewer screens, `screen` becomes null.
  for (int i = 0; it.rem && i < number; ++i) xcb_screen_next(&it);
  m_impl->screen = it.rem ? it.data : nullptr;
  m_impl->pid_atom = m_impl->atom("_NET_WM_PID");
}

ScreenReader::~ScreenReader() {
  if (m_impl->conn) xcb_disconnect(m_impl->conn);
}

bool ScreenReader::ok() const { return m_impl->screen != nullptr; }

QSize ScreenReader::size() const {
  return {m_impl->screen->width_in_pixels, m_impl->screen->height_in_pixels};
}

// The result has the size asked for, and what lies off the screen is black. For an area at (-10,
// 0) of 30x20, r is (0, 0) 20x20 and the offset (10, 0), so rows are copied starting at byte 40 of
// each line. An empty area still gives a 1x1 image, so pixel(0, 0) is valid.
QImage ScreenReader::grab(const QRect& area) {
  const QRect r = area.intersected(QRect(QPoint(0, 0), size()));
  QImage out(area.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  out.fill(Qt::black);
  if (r.isEmpty()) return out;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      m_impl->conn,
      xcb_get_image(m_impl->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_impl->screen->root,
                    static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                    static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height()),
                    ~0u),
      nullptr);
  if (!reply) return out;
  // A 24-bit screen comes as 32 bits a pixel: blue, green, red, padding.
  const std::uint8_t* data = xcb_get_image_data(reply);
  const int length = xcb_get_image_data_length(reply);
  // With fewer than 4 bytes a pixel the copy would read past the reply, so the image stays black.
  if (length >= r.width() * r.height() * 4) {
    const QPoint offset = r.topLeft() - area.topLeft();
    for (int y = 0; y < r.height(); ++y) {
      std::memcpy(out.scanLine(y + offset.y()) + static_cast<std::size_t>(offset.x()) * 4,
                  data + static_cast<std::size_t>(y) * r.width() * 4,
                  static_cast<std::size_t>(r.width()) * 4);
    }
  }
  std::free(reply);
  return out;
}

// The padding byte of a screen pixel carries no alpha, so it is forced to opaque and the result
// compares equal to a qRgb() value.
QRgb ScreenReader::pixel(QPoint p) { return grab(QRect(p, QSize(1, 1))).pixel(0, 0) | 0xff000000u; }

std::vector<ScreenReader::MappedWindow> ScreenReader::windows_of(pid_t pid) {
  std::vector<MappedWindow> out;
  m_impl->collect(m_impl->screen->root, pid, 0, out);
  return out;
}

// A compositor shows that it is up by owning the selection of screen 0, a window manager by a
// property on the root window. Any name other than "xcompmgr" gets the window manager test.
bool ScreenReader::manager_ready(const std::string& program) {
  xcb_connection_t* conn = m_impl->conn;
  if (program == "xcompmgr") {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        conn, xcb_get_selection_owner(conn, m_impl->atom("_NET_WM_CM_S0")), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
  }
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      conn,
      xcb_get_property(conn, 0, m_impl->screen->root, m_impl->atom("_NET_SUPPORTING_WM_CHECK"),
                       XCB_ATOM_WINDOW, 0, 1),
      nullptr);
  const bool ready = reply && xcb_get_property_value_length(reply) >= 4;
  std::free(reply);
  return ready;
}

void ScreenReader::set_background(int r, int g, int b) {
  // Packs the channels as the screen stores them: 16, 32, 48 give 0x102030. Values must lie in 0
  // to 255, or they spill into the neighbouring channel.
  const auto pixel = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
  xcb_change_window_attributes(m_impl->conn, m_impl->screen->root, XCB_CW_BACK_PIXEL, &pixel);
  // Width and height 0 mean up to the window's edge, so the whole root is repainted; a new
  // background alone would not show yet.
  xcb_clear_area(m_impl->conn, 0, m_impl->screen->root, 0, 0, 0, 0);
  // The answer itself is not used. Requests are handled in order, so once it arrives the repaint
  // has been processed.
  std::free(xcb_get_input_focus_reply(m_impl->conn, xcb_get_input_focus(m_impl->conn), nullptr));
}

namespace {
// The weights add up to 1000, so white stays 255; (0, 120, 40) gives 75.
int luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }
}  // namespace

bool is_felt(QRgb c) { return qGreen(c) > 90 && qRed(c) < 60 && qBlue(c) < 80; }

// The brightest channel decides: (30, 30, 30) passes and (10, 10, 31) does not.
bool is_panel_dark(QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) <= 30; }

// Text covers few pixels, so the light ones need a fixed count, while the dark ones must fill a
// third of the image. At 100x30 that is 40 light and 1000 dark pixels. A luma from 46 to 149
// counts as neither, and an empty image gives false.
bool shows_text_on_dark(const QImage& image) {
  int light = 0, dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (luma(c) >= 150) ++light;
      if (luma(c) <= 45 && !is_felt(c)) ++dark;
    }
  }
  const int area = image.width() * image.height();
  return light >= 40 && dark >= area / 3;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry stands for the current directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

FakeTableProcess::FakeTableProcess() : FakeTableProcess(Options{}) {}

// Starts the tool with two pipes, one for commands and one for its answers, and waits up to 10
// seconds for the line that names its window.
FakeTableProcess::FakeTableProcess(const Options& options) {
  int in_fds[2];
  int out_fds[2];
  if (::pipe2(in_fds, O_CLOEXEC) != 0) return;
  if (::pipe2(out_fds, O_CLOEXEC) != 0) {
    ::close(in_fds[0]);
    ::close(in_fds[1]);
    return;
  }
  const std::vector<std::string> args = {
      program_path("fake_table").string(),
      "--title",
      options.title,
      "--class",
      options.window_class,
      "--size",
      std::to_string(options.w) + "x" + std::to_string(options.h),
      "--pos",
      std::to_string(options.x) + "," + std::to_string(options.y),
      "--cards",
      std::to_string(options.cards)};
  // The child gets the read end of the first pipe and the write end of the second. The parent
  // closes its copies of those, so that the end of the tool shows as end of file on m_out.
  m_pid = spawn(args, {{STDIN_FILENO, in_fds[0]}, {STDOUT_FILENO, out_fds[1]}}, /*quiet=*/false);
  ::close(in_fds[0]);
  ::close(out_fds[1]);
  m_in = in_fds[1];
  m_out = out_fds[0];
  // A closed tool must not kill the test with SIGPIPE at the next command.
  ::signal(SIGPIPE, SIG_IGN);
  std::string line;
  if (m_pid > 0 && wait_for("window ", std::chrono::seconds(10), &line)) {
    // Skips the 7 characters of "window ", so "window 4194310" gives 4194310.
    m_window = static_cast<WindowHandle>(std::strtoull(line.c_str() + 7, nullptr, 10));
  }
}

FakeTableProcess::~FakeTableProcess() {
  if (m_in >= 0) ::close(m_in);  // end of input closes the tool
  m_in = -1;
  // Closing the input above was the request to quit; a tool that ignores it for 3 seconds is
  // killed.
  stop_process(m_pid, std::chrono::seconds(3));
  if (m_out >= 0) ::close(m_out);
}

// The tool confirms a command by repeating it after "ok ", so true means it was carried out as far
// as the tool tells, not just sent.
bool FakeTableProcess::command(const std::string& line, std::chrono::milliseconds timeout) {
  if (m_in < 0) return false;
  const std::string text = line + "\n";
  if (::write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
  return wait_for("ok " + line, timeout);
}

// The answer to this command is "closed", without the "ok " that command() expects. The input is
// closed and the process reaped even if no answer came; the result speaks of the answer alone.
// Afterwards command() returns false at once.
bool FakeTableProcess::close(std::chrono::milliseconds timeout) {
  if (m_in < 0) return false;
  const std::string text = "close\n";
  const bool sent = ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = sent && wait_for("closed", timeout);
  ::close(m_in);
  m_in = -1;
  stop_process(m_pid, timeout);
  return closed;
}

// Returns the clicks recorded since the start, not just new ones, and possibly fewer than
// `at_least` when the time runs out. The first read does not wait, so clicks already in the pipe
// count even if enough were known before.
std::vector<FakeTableProcess::Click> FakeTableProcess::clicks(std::size_t at_least,
                                                              std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  read_some(std::chrono::milliseconds(0));
  while (m_clicks.size() < at_least && Clock::now() < deadline) {
    read_some(std::chrono::milliseconds(remaining_ms(deadline)));
  }
  return m_clicks;
}

// Clicks are kept apart from other lines because wait_for() discards lines it passes over. "click
// 12 34 1" becomes x 12, y 34, button 1; a click line that does not parse is dropped.
void FakeTableProcess::take_line(const std::string& line) {
  if (line.rfind("click ", 0) == 0) {
    Click click{};
    std::istringstream in(line.substr(6));
    if (in >> click.x >> click.y >> click.button) m_clicks.push_back(click);
    return;
  }
  m_lines.push_back(line);
}

// Does at most one read and hands complete lines to take_line(); the rest of a line waits in
// m_buffer. False means nothing new came. At end of file the pipe is closed and m_out becomes -1,
// which wait_for() takes as the sign to stop.
bool FakeTableProcess::read_some(std::chrono::milliseconds timeout) {
  if (m_out < 0) return false;
  pollfd fd = {m_out, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(m_out, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(m_out);
    m_out = -1;
    return false;
  }
  m_buffer.append(buffer, static_cast<std::size_t>(n));
  std::size_t end;
  while ((end = m_buffer.find('\n')) != std::string::npos) {
    take_line(m_buffer.substr(0, end));
    m_buffer.erase(0, end + 1);
  }
  return true;
}

bool FakeTableProcess::wait_for(const std::string& prefix, std::chrono::milliseconds timeout,
                                std::string* line) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
      if (it->rfind(prefix, 0) == 0) {
        if (line) *line = *it;
        // Removes the match and what came before it, so an old answer cannot satisfy a later wait.
        m_lines.erase(m_lines.begin(), it + 1);
        return true;
      }
    }
    // Tested after the search, so a line that came with the last read is still found.
    if (m_out < 0 || Clock::now() >= deadline) return false;
    read_some(std::chrono::milliseconds(remaining_ms(deadline)));
  }
}

namespace {

// Sends input through XTest on a connection of its own and waits until the
// server has delivered it.
bool send_test_input(const std::function<void(xcb_connection_t*, xcb_window_t)>& send) {
  // A null name means the DISPLAY variable, so the input goes to the display PrivateDisplay has
  // set up.
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return false;
  }
  send(conn, xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root);
  xcb_generic_error_t* error = nullptr;
  // A round trip: the reply comes after the server has processed the requests sent before it.
  // Without it, disconnecting could come before the input was handled.
  std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), &error));
  const bool ok = error == nullptr && !xcb_connection_has_error(conn);
  std::free(error);
  xcb_disconnect(conn);
  return ok;
}

void move_pointer(xcb_connection_t* conn, xcb_window_t root, int x, int y) {
  // Detail 0 makes the coordinates absolute on `root`; 1 would make them relative to the pointer.
  xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
}

// `detail` is the button number for button events and the keycode for key events.
void fake(xcb_connection_t* conn, std::uint8_t type, std::uint8_t detail) {
  xcb_test_fake_input(conn, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

}  // namespace

bool x11_click(int x, int y, int button) {
  return send_test_input([&](xcb_connection_t* conn, xcb_window_t root) {
    // Button events carry no position here; they happen where the pointer is, so it moves first.
    move_pointer(conn, root, x, y);
    fake(conn, XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button));
    fake(conn, XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
  });
}

bool x11_drag(int from_x, int from_y, int to_x, int to_y) {
  return send_test_input([&](xcb_connection_t* conn, xcb_window_t root) {
    const auto sync = [&] {
      std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    };
    move_pointer(conn, root, from_x, from_y);
    fake(conn, XCB_BUTTON_PRESS, 1);
    sync();
    // A few steps, each delivered before the next, as a hand moves the mouse.
    constexpr int STEPS = 8;
    for (int i = 1; i <= STEPS; ++i) {
      // Multiplying before dividing keeps the steps even and ends exactly on the target: from 0 to
      // 100 they are 12, 25, 37, 50, 62, 75, 87, 100.
      move_pointer(conn, root, from_x + (to_x - from_x) * i / STEPS,
                   from_y + (to_y - from_y) * i / STEPS);
      sync();
      // Spreads the drag over at least 120 ms, so the receiving program can react between steps.
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    fake(conn, XCB_BUTTON_RELEASE, 1);
  });
}

// Takes an X keycode, not a key symbol, so the character depends on the server's keyboard map. The
// key goes to the window that has the focus.
bool x11_key(int keycode) {
  return send_test_input([&](xcb_connection_t* conn, xcb_window_t) {
    fake(conn, XCB_KEY_PRESS, static_cast<std::uint8_t>(keycode));
    fake(conn, XCB_KEY_RELEASE, static_cast<std::uint8_t>(keycode));
  });
}

// This and the methods below take m_mutex, so a test can change the fake while a worker thread
// queries it.
void FakeWindowServices::set_available(bool available) {
  std::lock_guard lock(m_mutex);
  m_available = available;
}

void FakeWindowServices::put_window(const Window& window) {
  std::lock_guard lock(m_mutex);
  for (Window& existing : m_windows) {
    if (existing.info.handle == window.info.handle) {
      // A known handle is replaced in place and keeps its position in list_windows().
      existing = window;
      return;
    }
  }
  m_windows.push_back(window);
}

void FakeWindowServices::remove_window(WindowHandle handle) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_windows, [handle](const Window& w) { return w.info.handle == handle; });
}

// A source that was not asked for yet counts as 0.
int FakeWindowServices::capture_count(CaptureSource source) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_captures.find(source);
  return it == m_captures.end() ? 0 : it->second;
}

std::optional<std::vector<WindowRect>> FakeWindowServices::input_region(
    WindowHandle handle) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_input_regions.find(handle);
  // Nothing here means that no region is set; an empty list means that one was set with no
  // rectangles.
  if (it == m_input_regions.end()) return std::nullopt;
  return it->second;
}

bool FakeWindowServices::available() {
  std::lock_guard lock(m_mutex);
  return m_available;
}

std::optional<std::vector<TopLevelWindow>> FakeWindowServices::list_windows() {
  std::lock_guard lock(m_mutex);
  // No value means the service is unavailable, unlike an empty list, which means no windows.
  if (!m_available) return std::nullopt;
  std::vector<TopLevelWindow> out;
  for (const Window& w : m_windows) out.push_back(w.info);
  return out;
}

std::optional<ClientSize> FakeWindowServices::client_size(WindowHandle window) {
  std::lock_guard lock(m_mutex);
  if (!m_available) return std::nullopt;
  for (const Window& w : m_windows) {
    if (w.info.handle == window) return w.client;
  }
  return std::nullopt;
}

std::optional<BgrImage> FakeWindowServices::capture(WindowHandle window, CaptureSource source) {
  std::lock_guard lock(m_mutex);
  // Counted before the checks, so attempts that fail are in capture_count() too.
  ++m_captures[source];
  if (!m_available) return std::nullopt;
  for (const Window& w : m_windows) {
    if (w.info.handle == window) {
      return source == CaptureSource::WINDOW_CONTENT ? w.content : w.screen;
    }
  }
  return std::nullopt;
}

bool FakeWindowServices::set_input_region(WindowHandle window,
                                          const std::vector<WindowRect>& rects) {
  std::lock_guard lock(m_mutex);
  if (!m_available) return false;
  m_input_regions[window] = rects;
  return true;
}

bool FakeWindowServices::reset_input_region(WindowHandle window) {
  std::lock_guard lock(m_mutex);
  if (!m_available) return false;
  // A window without a region is no error; the result is still true.
  m_input_regions.erase(window);
  return true;
}

// Needs a running QGuiApplication. Window 0 stands for the whole screen, and a failed grab gives
// an invalid QColor.
QColor screen_pixel(QPoint p) {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage();
  return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

}  // namespace velmarn::testing
