#pragma once

// Showing a window that a list opens (the replayer) in front of every other
// window, ready for the keyboard, whatever opened it.

class QWidget;

namespace velmarn {

// Shows a parentless top-level window maximised, raised and active. Opened
// from inside a modal window (the detailed search runs its results
// modally), the window is made modal itself: the modal window would
// otherwise keep every input, and the window manager keep it on top.
void show_maximized_in_front(QWidget* window);

}  // namespace velmarn
