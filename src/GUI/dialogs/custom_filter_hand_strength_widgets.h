#pragma once

// The panels of the custom filter's Hand Strength tab, gathered for the
// dialog, and the look they share with it.

#include <QString>

#include "GUI/dialogs/_custom_filter_board_texture_panel.h"
#include "GUI/dialogs/_custom_filter_hand_value_panel.h"
#include "GUI/dialogs/_custom_filter_logic_panel.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velmarn {

// The flat tab bar of the dialog and of the panels' sub-tabs: grey captions,
// the current one black and underlined.
QString flat_tab_style(int font_px);
// A tick box of the panels (13 px text, 16 px indicator, blue when ticked).
QCheckBox* hand_strength_check_box(const QString& caption);
// A panel's bold 12 px title, also the heading of a section inside it.
QLabel* panel_title(const QString& text);

// One sub-tab page of a panel: a frameless vertical-only scroll area and the
// column of tick boxes it will hold. The caller fills `column`, then sets
// `page` as the scroll area's widget.
struct ScrollingPage {
  QScrollArea* scroll;
  QWidget* page;
  QVBoxLayout* column;
};
ScrollingPage scrolling_page();

}  // namespace velmarn
