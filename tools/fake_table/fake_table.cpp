// fake_table: a stand-in for the poker client's table window, for tests and
// manual HUD checks. Opens a real X11 window with the given title, class, size
// and position, paints a green felt with N light card rectangles in the board
// region, and records every mouse click it receives.
//
//   fake_table [--title T] [--class C] [--size WxH] [--pos X,Y] [--cards N]
//
// Standard output (one line each, flushed):
//   window ID        once, when the window is mapped and painted (decimal id)
//   click X Y B      a button press at window coordinates X, Y, button B
//   ok COMMAND       a command of standard input has been carried out
//   error TEXT       a command could not be understood
// Standard input, one command a line:
//   cards N | move X Y | resize W H | title T | hide | show | close
// The window closes at "close", at the end of standard input, or when the
// display goes away.

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string title = "Tavolo Uno - 6+ Hold'em No Limit";
  std::string window_class = "GLFW30";
  int w = 1000;
  int h = 700;
  int x = 100;
  int y = 100;
  int cards = 0;
};

// The board region the street detector reads by default (fractions of the
// client area); the cards sit in it.
constexpr double BOARD_X = 0.28, BOARD_Y = 0.35, BOARD_W = 0.44, BOARD_H = 0.18;

struct Rgb {
  int r, g, b;
};
constexpr Rgb FELT = {26, 110, 52};
constexpr Rgb RAIL = {70, 40, 20};
constexpr Rgb CARD = {242, 242, 236};
constexpr Rgb PIP_RED = {200, 30, 30};
constexpr Rgb PIP_BLACK = {20, 20, 20};

class Table {
 public:
  Table(xcb_connection_t* conn, xcb_screen_t* screen, const Options& options)
      : m_conn(conn), m_screen(screen), m_options(options) {
    find_masks();
    m_window = xcb_generate_id(conn);
    const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    const std::uint32_t values[] = {pixel(FELT), XCB_EVENT_MASK_EXPOSURE |
                                                     XCB_EVENT_MASK_BUTTON_PRESS |
                                                     XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, m_window, screen->root,
                      static_cast<std::int16_t>(options.x), static_cast<std::int16_t>(options.y),
                      static_cast<std::uint16_t>(options.w), static_cast<std::uint16_t>(options.h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
    m_gc = xcb_generate_id(conn);
    xcb_create_gc(conn, m_gc, m_window, 0, nullptr);
    set_title(options.title);
    // WM_CLASS holds the instance name and the class, each NUL-terminated.
    std::string wm_class = "fake_table";
    wm_class.push_back('\0');
    wm_class += options.window_class;
    wm_class.push_back('\0');
    xcb_icccm_set_wm_class(conn, m_window, static_cast<std::uint32_t>(wm_class.size()),
                           wm_class.data());
    // Ask a window manager to keep the requested position and size.
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, options.x, options.y);
    xcb_icccm_size_hints_set_size(&hints, 1, options.w, options.h);
    xcb_icccm_set_wm_normal_hints(conn, m_window, &hints);
    m_wm_delete = atom("WM_DELETE_WINDOW");
    xcb_atom_t protocols[] = {m_wm_delete};
    xcb_icccm_set_wm_protocols(conn, m_window, atom("WM_PROTOCOLS"), 1, protocols);
    xcb_map_window(conn, m_window);
  }

  xcb_window_t window() const { return m_window; }
  bool mapped() const { return m_mapped; }

  void set_title(const std::string& title) {
    m_options.title = title;
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME,
                        atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                        title.data());
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                        title.data());
  }

  void set_cards(int cards) {
    m_options.cards = std::clamp(cards, 0, 5);
    paint();
  }

  void move(int x, int y) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(m_conn, m_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  }

  void resize(int w, int h) {
    m_options.w = w;
    m_options.h = h;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    xcb_configure_window(m_conn, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    paint();
  }

  void hide() { xcb_unmap_window(m_conn, m_window); }
  void show() { xcb_map_window(m_conn, m_window); }

  // Handles one event; false when the window should close.
  bool handle(xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case XCB_EXPOSE:
        if (reinterpret_cast<xcb_expose_event_t*>(event)->count == 0) paint();
        break;
      case XCB_MAP_NOTIFY:
        m_mapped = true;
        paint();
        break;
      case XCB_UNMAP_NOTIFY:
        m_mapped = false;
        break;
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        if (configure->width != m_options.w || configure->height != m_options.h) {
          m_options.w = configure->width;
          m_options.h = configure->height;
          paint();
        }
        break;
      }
      case XCB_BUTTON_PRESS: {
        const auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
        std::printf("click %d %d %d\n", press->event_x, press->event_y, press->detail);
        std::fflush(stdout);
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->data.data32[0] == m_wm_delete) return false;
        break;
      }
      case XCB_DESTROY_NOTIFY:
        return false;
      default:
        break;
    }
    return true;
  }

  // Waits until the server has carried out every request sent so far.
  void sync() {
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  }

  void find_masks() {
    for (auto d = xcb_screen_allowed_depths_iterator(m_screen); d.rem; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == m_screen->root_visual) {
          m_red = v.data->red_mask;
          m_green = v.data->green_mask;
          m_blue = v.data->blue_mask;
        }
      }
    }
  }

  static std::uint32_t scale(int value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int bits = std::popcount(mask);
    const std::uint32_t top = (1u << bits) - 1u;
    return ((static_cast<std::uint32_t>(value) * top + 127u) / 255u) << std::countr_zero(mask);
  }

  std::uint32_t pixel(Rgb c) const {
    return scale(c.r, m_red) | scale(c.g, m_green) | scale(c.b, m_blue);
  }

  void fill(Rgb colour, int x, int y, int w, int h) {
    const std::uint32_t value = pixel(colour);
    xcb_change_gc(m_conn, m_gc, XCB_GC_FOREGROUND, &value);
    const xcb_rectangle_t rect = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                  static_cast<std::uint16_t>(std::max(0, w)),
                                  static_cast<std::uint16_t>(std::max(0, h))};
    xcb_poly_fill_rectangle(m_conn, m_window, m_gc, 1, &rect);
  }

  void paint() {
    const int w = m_options.w;
    const int h = m_options.h;
    const int rail = std::max(4, std::min(w, h) / 30);
    fill(RAIL, 0, 0, w, h);
    fill(FELT, rail, rail, w - 2 * rail, h - 2 * rail);

    // Five card places across the board region, the first three the flop.
    const double region_w = w * BOARD_W;
    const double region_h = h * BOARD_H;
    int card_w = static_cast<int>(region_w / 5.5 * 0.8);
    int card_h = std::min(static_cast<int>(card_w * 1.4), static_cast<int>(region_h * 0.85));
    // Keep the card within the detector's default area bounds on big windows.
    while (card_w * card_h > 9000) {
      card_w = card_w * 9 / 10;
      card_h = card_h * 9 / 10;
    }
    const int gap = static_cast<int>((region_w - 5 * card_w) / 6);
    const int left = static_cast<int>(w * BOARD_X) + gap;
    const int top = static_cast<int>(h * BOARD_Y + (region_h - card_h) / 2);
    for (int i = 0; i < m_options.cards; ++i) {
      const int x = left + i * (card_w + gap);
      fill(CARD, x, top, card_w, card_h);
      const int pip = std::max(2, card_w / 4);
      fill(i % 2 ? PIP_BLACK : PIP_RED, x + pip / 2, top + pip / 2, pip, pip);
    }
    xcb_flush(m_conn);
  }

  xcb_connection_t* m_conn;
  xcb_screen_t* m_screen;
  Options m_options;
  xcb_window_t m_window = 0;
  xcb_gcontext_t m_gc = 0;
  xcb_atom_t m_wm_delete = 0;
  std::uint32_t m_red = 0xff0000, m_green = 0x00ff00, m_blue = 0x0000ff;
  bool m_mapped = false;
};

bool parse_pair(const char* text, char separator, int& a, int& b) {
  char sep = 0;
  std::istringstream in(text);
  return static_cast<bool>(in >> a >> sep >> b) && sep == separator;
}

int usage() {
  std::fprintf(stderr,
               "usage: fake_table [--title T] [--class C] [--size WxH] [--pos X,Y] [--cards N]\n");
  return 2;
}

// Carries out one command line; false when the window should close.
bool run_command(Table& table, const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  int a = 0, b = 0;
  if (command == "cards" && in >> a) {
    table.set_cards(a);
  } else if (command == "move" && in >> a >> b) {
    table.move(a, b);
  } else if (command == "resize" && in >> a >> b && a > 0 && b > 0) {
    table.resize(a, b);
  } else if (command == "title") {
    std::string title;
    std::getline(in >> std::ws, title);
    table.set_title(title);
  } else if (command == "hide") {
    table.hide();
  } else if (command == "show") {
    table.show();
  } else if (command == "close") {
    return false;
  } else if (!command.empty()) {
    std::printf("error %s\n", line.c_str());
    std::fflush(stdout);
    return true;
  } else {
    return true;
  }
  table.sync();
  std::printf("ok %s\n", line.c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (arg == "--title") {
      options.title = value;
    } else if (arg == "--class") {
      options.window_class = value;
    } else if (arg == "--size") {
      if (!parse_pair(value, 'x', options.w, options.h) || options.w <= 0 || options.h <= 0) {
        return usage();
      }
    } else if (arg == "--pos") {
      if (!parse_pair(value, ',', options.x, options.y)) return usage();
    } else if (arg == "--cards") {
      options.cards = std::clamp(std::atoi(value), 0, 5);
    } else {
      return usage();
    }
  }

  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(conn)) {
    std::fprintf(stderr, "fake_table: cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; it.rem && i < screen_number; ++i) xcb_screen_next(&it);
  Table table(conn, it.data, options);
  xcb_flush(conn);

  bool announced = false;
  bool running = true;
  std::string input;
  while (running) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
      running = table.handle(event) && running;
      std::free(event);
    }
    if (xcb_connection_has_error(conn)) break;
    if (!announced && table.mapped()) {
      table.sync();
      std::printf("window %u\n", table.window());
      std::fflush(stdout);
      announced = true;
    }
    if (!running) break;
    xcb_flush(conn);
    pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;  // the driver went away
      input.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while (running && (end = input.find('\n')) != std::string::npos) {
        std::string line = input.substr(0, end);
        input.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        running = run_command(table, line);
      }
    }
  }
  std::printf("closed\n");
  std::fflush(stdout);
  xcb_disconnect(conn);
  return 0;
}
