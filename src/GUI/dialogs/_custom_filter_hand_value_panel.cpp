/*
 * Builds a tabbed panel of tick boxes, one tab per street, and turns the ticks into state and
 * back. The constructor fills m_boxes, and the other methods read or set the ticks through that
 * table, so the widgets themselves hold the selection. A box that flips makes the panel emit its
 * whole state anew. get_state and set_state keep the street of a tick, while get_selected and
 * set_selected work with plain entries that don't name it.
 */
#include "GUI/dialogs/_custom_filter_hand_value_panel.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/dialogs/_custom_filter_strength.h"
#include "GUI/dialogs/custom_filter_hand_strength_widgets.h"

namespace velmarn {

namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

HandValuePanel::HandValuePanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(panel_title(QStringLiteral("Hand Value")));
  m_tabs = new QTabWidget;
  m_tabs->setStyleSheet(flat_tab_style(11));
  layout->addWidget(m_tabs, 1);
  for (int tab = 0; tab < 3; ++tab) {
    auto [scroll, page, v] = scrolling_page();
    for (const auto& category : hand_value_categories()) {
      v->addWidget(panel_title(qs(category.name)));
      auto* grid = new QGridLayout;
      grid->setHorizontalSpacing(8);
      grid->setVerticalSpacing(0);
      for (std::size_t n = 0; n < category.captions.size(); ++n) {
        QCheckBox* box = hand_strength_check_box(qs(category.captions[n]));
        // The same "Category.Caption" text that get_selected writes, so the offer rule and the
        // saved entries share one key.
        const std::string entry =
            std::string(category.name) + "." + std::string(category.captions[n]);
        // A draw needs a card to come: a box that could never hold on this
        // street is not offered there (it would find nothing).
        if (!hand_value_offered(entry, static_cast<StrengthStreet>(tab))) {
          box->setEnabled(false);
          box->setToolTip(tab == 2 ? QStringLiteral("Al river non resta nessuna carta da "
                                                    "ricevere: nessun progetto da cercare.")
                                   : QStringLiteral("Un backdoor flush draw chiede turn e "
                                                    "river ancora da ricevere: solo al flop."));
        }
        // Two boxes to a row, filled left to right: caption 5 goes to row 2, column 1.
        grid->addWidget(box, static_cast<int>(n / 2), static_cast<int>(n % 2));
        // The table holds plain pointers; the boxes belong to the widget tree of the page.
        m_boxes[tab].push_back(
            {std::string(category.name), std::string(category.captions[n]), box});
        // Qt emits toggled only when the tick really changes, by mouse or by setChecked, so
        // setting a box to the value it already has sends nothing.
        connect(box, &QCheckBox::toggled, this, [this] { emit state_changed(get_state()); });
      }
      v->addLayout(grid);
    }
    v->addStretch(1);
    scroll->setWidget(page);
    // The scroll bar is off across: the page's width is the least it takes.
    scroll->setMinimumWidth(page->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    // The first entry of STREET_NAMES has no sub-tab here, hence the shift by one.
    m_tabs->addTab(scroll, qs(STREET_NAMES[tab + 1]));
  }
}

QCheckBox* HandValuePanel::box(int tab, const QString& category, const QString& caption) const {
  if (tab < 0 || tab > 2) return nullptr;
  for (const auto& b : m_boxes[tab]) {
    if (qs(b.category) == category && qs(b.caption) == caption) return b.box;
  }
  return nullptr;
}

std::vector<std::string> HandValuePanel::get_selected() const {
  std::vector<std::string> out;
  for (const auto& tab : m_boxes) {
    for (const auto& b : tab) {
      if (b.box->isChecked()) out.push_back(b.category + "." + b.caption);
    }
  }
  return out;
}

void HandValuePanel::set_selected(const std::vector<std::string>& entries) {
  for (auto& tab : m_boxes) {
    for (auto& b : tab) b.box->setChecked(false);
  }
  for (const auto& entry : entries) {
    // The first full stop splits the entry, so a category can't contain one, while a caption may.
    const auto dot = entry.find('.');
    if (dot == std::string::npos) continue;
    const std::string category = entry.substr(0, dot);
    const std::string caption = entry.substr(dot + 1);
    // The sub-tab of an entry is not recorded: the first one that has it.
    bool done = false;
    for (auto& tab : m_boxes) {
      for (auto& b : tab) {
        if (b.category == category && b.caption == caption) {
          b.box->setChecked(true);
          done = true;
          // This leaves only the inner loop; the flag stops the walk over the sub-tabs.
          break;
        }
      }
      if (done) break;
    }
  }
}

HandValueState HandValuePanel::get_state() const {
  HandValueState s;
  // currentIndex is -1 when a tab widget has no current page; the clamp keeps the array index
  // valid.
  s.active_tab = std::string(HAND_STRENGTH_TABS[std::max(0, m_tabs->currentIndex())]);
  s.selected = get_selected();
  // Engaged even with no box ticked, so that set_state takes the per-street branch and clears the
  // boxes instead of falling back to the flat list.
  s.by_street.emplace();
  for (std::size_t tab = 0; tab < m_boxes.size(); ++tab) {
    for (const auto& b : m_boxes[tab]) {
      if (b.box->isChecked()) (*s.by_street)[tab].push_back(b.category + "." + b.caption);
    }
  }
  return s;
}

void HandValuePanel::set_state(const HandValueState& state) {
  if (state.by_street) {
    // Each tick back on its own sub-tab.
    for (std::size_t tab = 0; tab < m_boxes.size(); ++tab) {
      const auto& entries = (*state.by_street)[tab];
      for (auto& b : m_boxes[tab]) {
        const std::string entry = b.category + "." + b.caption;
        // Boxes missing from the list are unticked in the same pass, so no clearing pass is needed
        // first.
        b.box->setChecked(std::find(entries.begin(), entries.end(), entry) != entries.end());
      }
    }
  } else {
    set_selected(state.selected);
  }
  // The sub-tab last, so that nothing the ticks set off moves it again.
  for (std::size_t i = 0; i < HAND_STRENGTH_TABS.size(); ++i) {
    // A name that matches no sub-tab leaves the current one open.
    if (HAND_STRENGTH_TABS[i] == state.active_tab) m_tabs->setCurrentIndex(static_cast<int>(i));
  }
}

}  // namespace velmarn
