#pragma once

// Window services over X11 (xcb). The display connection is opened on first
// use and opened again after it broke (a restarted X server); without a
// display, every call fails softly and available() is false.
//
// - Listing: the EWMH client list (_NET_CLIENT_LIST) when a window manager
//   announces itself with _NET_SUPPORTING_WM_CHECK, else the root's children;
//   only viewable windows, without those marked hidden (_NET_WM_STATE_HIDDEN).
//   Title from _NET_WM_NAME, else WM_NAME; class from WM_CLASS; the outer
//   rectangle is that of the window's top-level ancestor (the frame).
// - WINDOW_CONTENT captures redirect the window with Composite (automatic
//   mode: the screen keeps showing it) the first time and read its window
//   pixmap; the redirection lasts until the connection closes.
// - SCREEN_AREA captures read the window's area of the root with GetImage:
//   the screen's pixels there, windows stacked above it included.
// - Input regions use the Shape extension's input kind (1.1 and later).

#include <memory>
#include <string>

#include "HUD/window_services.h"

namespace velmarn {

class X11WindowServices : public WindowServices {
 public:
  // display_name "" means $DISPLAY.
  explicit X11WindowServices(std::string display_name = {});
  ~X11WindowServices() override;
  X11WindowServices(const X11WindowServices&) = delete;
  X11WindowServices& operator=(const X11WindowServices&) = delete;

  bool available() override;
  std::optional<std::vector<TopLevelWindow>> list_windows() override;
  std::optional<ClientSize> client_size(WindowHandle window) override;
  std::optional<BgrImage> capture(WindowHandle window, CaptureSource source) override;
  bool set_input_region(WindowHandle window, const std::vector<WindowRect>& rects) override;
  bool reset_input_region(WindowHandle window) override;

  // Whether the display offers what WINDOW_CONTENT captures need (Composite
  // 0.2 or later).
  bool has_composite();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velmarn
