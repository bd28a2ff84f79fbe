#pragma once

// Window services of the HUD: the top-level windows on the desktop, the size
// of a window's client area, a capture of its content and the input shape of
// a window of our own. The HUD reaches the desktop only through this
// interface; the real implementation speaks X11 (x11_window_services.h), tests
// install a fake of their own with set_window_services().
//
// Coordinates are pixels of the root window (the virtual desktop), origin top
// left. Every call may be made from any thread; the HUD makes them on the GUI
// thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmarn {

// A top-level window's id on the display (an X11 window id here). 0 is never
// a window: it stands for "no handle".
using WindowHandle = std::uintptr_t;

struct WindowRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct TopLevelWindow {
  WindowHandle handle = 0;
  std::string title;         // UTF-8; "" when the window has none
  std::string window_class;  // the class part of the window's class hint; "" when unknown
  WindowRect outer;          // root coordinates, the window manager's frame included
};

struct ClientSize {
  int w = 0;
  int h = 0;
};

// Pixels as blue, green, red bytes, rows from top to bottom, no padding:
// pixel (x, y) starts at data[(y * width + x) * 3].
struct BgrImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;
};

// Where a capture reads a window's pixels from.
enum class CaptureSource {
  // The window's own content, as it draws it, also where other windows cover
  // it (X11: the Composite extension's window pixmap).
  WINDOW_CONTENT,
  // What the screen shows in the window's area (X11: GetImage of the window),
  // so anything stacked above it is in the picture.
  SCREEN_AREA,
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // Whether a desktop is there to list, capture and shape (X11: a display
  // connection could be opened). Without one every other call fails softly.
  virtual bool available() = 0;

  // The visible top-level windows with their title, class and outer
  // rectangle, in the desktop's own order (X11: the window manager's client
  // list, else the root's mapped children bottom to top). A window that is
  // unmapped or minimised is left out. nullopt: no listing is possible.
  virtual std::optional<std::vector<TopLevelWindow>> list_windows() = 0;

  // Width and height of the window's client area (without frame); nullopt
  // when the window is gone.
  virtual std::optional<ClientSize> client_size(WindowHandle window) = 0;

  // The client area's pixels at client size; nullopt when the window is gone,
  // unmapped or minimised, or the source is not available on this display.
  // Parts of the area that lie off the screen are black in a SCREEN_AREA
  // capture.
  virtual std::optional<BgrImage> capture(WindowHandle window, CaptureSource source) = 0;

  // Makes only `rects` (window coordinates) of one of our own windows take
  // pointer input; pointer events anywhere else in it go to whatever lies
  // below. An empty list lets every click through. The window must exist on
  // the display (for a Qt window: after winId(), and shown). false when the
  // display cannot shape input or the window is gone.
  virtual bool set_input_region(WindowHandle window, const std::vector<WindowRect>& rects) = 0;

  // Puts back the default input shape: the whole window takes input.
  virtual bool reset_input_region(WindowHandle window) = 0;
};

// The process-wide services: the X11 implementation on first use, unless a
// test installed its own.
std::shared_ptr<WindowServices> window_services();

// Installs `services` for the whole process (tests inject windows this way);
// nullptr drops the installed one, so the next window_services() call makes a
// fresh X11 implementation for the current DISPLAY.
void set_window_services(std::shared_ptr<WindowServices> services);

}  // namespace velmarn
