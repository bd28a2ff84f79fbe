/*
 * Builds the look shared by the filter's panels: a style sheet string, styled tick boxes and
 * titles, and empty scrolling pages. Each widget is created without a parent, so the caller owns
 * it until a layout or parent widget takes it.
 */
#include "GUI/dialogs/custom_filter_hand_strength_widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmarn {

QString flat_tab_style(int font_px) {
  // The size replaces %1, so 13 yields "font-size: 13px"; a literal % followed by a digit
  // elsewhere in the sheet would be taken as a placeholder too.
  return QStringLiteral(
             "QTabWidget::pane { border: none; }"
             "QTabBar::tab { background: transparent; color: #8c8c8c; border: none;"
             " border-bottom: 2px solid transparent; padding: 6px 12px; font-size: %1px; }"
             "QTabBar::tab:selected { color: #111; border-bottom: 2px solid #111; }"
             "QTabBar::tab:hover:!selected { color: #555; }")
      .arg(font_px);
}

QCheckBox* hand_strength_check_box(const QString& caption) {
  auto* box = new QCheckBox(caption);
  box->setMinimumHeight(26);
  box->setStyleSheet(QStringLiteral(
      "QCheckBox { font-size: 13px; color: #111; }"
      "QCheckBox::indicator { width: 16px; height: 16px; background: #f5f5f5;"
      " border: 1px solid #aaa; border-radius: 2px; }"
      "QCheckBox::indicator:checked { background: #4a90d9; border: 1px solid #4a90d9; }"));
  return box;
}

QLabel* panel_title(const QString& text) {
  auto* label = new QLabel(text);
  label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12px; color: #111;"));
  return label;
}

ScrollingPage scrolling_page() {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the page follow the viewport's width; otherwise it would keep its own size.
  scroll->setWidgetResizable(true);
  // Content with a minimum width beyond the viewport is cut off, with no bar to reach it.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(2);
  return {scroll, page, column};
}

}  // namespace velmarn
