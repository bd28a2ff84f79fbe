#pragma once

// The main window's widget tree (Ui_MainWindow), compiled from
// GUI_principale.ui by uic. It holds no behaviour: VelmarnMainWindow fills
// its lists and connects its signals.
#include "ui_GUI_principale.h"
