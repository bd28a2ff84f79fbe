/*
 * Builds a sub-tab of check boxes for each of flop, turn and river from board_sections() and
 * translates between the boxes and a BoardTextureState. The constructor records each box in
 * m_boxes with its section key and entry text; box(), get_state and set_state match on those two
 * texts, so the section table decides both the layout and the stored spelling. A toggled box makes
 * the panel collect its whole state again and emit it.
 */
#include "GUI/dialogs/_custom_filter_board_texture_panel.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/dialogs/custom_filter_hand_strength_widgets.h"

namespace velmarn {

namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

BoardTexturePanel::BoardTexturePanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(panel_title(QStringLiteral("Board")));
  m_tabs = new QTabWidget;
  m_tabs->setStyleSheet(flat_tab_style(11));
  layout->addWidget(m_tabs, 1);
  for (int street = 0; street < 3; ++street) {
    auto [scroll, page, v] = scrolling_page();
    auto add_box = [&](const BoardSection& section, std::string entry, const QString& caption) {
      QCheckBox* box = hand_strength_check_box(caption);
      // get_state lists ticked entries in the order of these records, so ranks come out from A
      // down whatever the order of the clicks.
      m_boxes[street].push_back({std::string(section.key), std::move(entry), box});
      connect(box, &QCheckBox::toggled, this, [this] { emit state_changed(get_state()); });
      return box;
    };
    for (const auto& section : board_sections()[street]) {
      if (!section.heading.empty()) v->addWidget(panel_title(qs(section.heading)));
      switch (section.kind) {
        case BoardSectionKind::OverCard: {
          const std::string caption = overcard_caption(section.heading);
          v->addWidget(add_box(section, caption, qs(caption)));
          break;
        }
        case BoardSectionKind::Ranks: {
          // Rows of five: A K Q J T, then 9 8 7 6.
          auto* grid = new QGridLayout;
          grid->setHorizontalSpacing(6);
          grid->setVerticalSpacing(0);
          for (std::size_t i = 0; i < BOARD_RANKS.size(); ++i) {
            // Index 6, the rank 8, lands in row 1, column 1 (6 / 5 and 6 % 5).
            grid->addWidget(add_box(section, std::string(BOARD_RANKS[i]), qs(BOARD_RANKS[i])),
                            static_cast<int>(i / 5), static_cast<int>(i % 5));
          }
          v->addLayout(grid);
          break;
        }
        case BoardSectionKind::Captions:
          for (auto caption : section.captions) {
            v->addWidget(add_box(section, std::string(caption), qs(caption)));
          }
          break;
      }
    }
    v->addStretch(1);
    scroll->setWidget(page);
    // STREET_NAMES begins with Preflop, so street 0 takes name 1, Flop.
    m_tabs->addTab(scroll, qs(STREET_NAMES[street + 1]));
  }
}

QCheckBox* BoardTexturePanel::box(int street, const QString& section_key,
                                  const QString& entry) const {
  if (street < 0 || street > 2) return nullptr;
  for (const auto& b : m_boxes[street]) {
    if (qs(b.section) == section_key && qs(b.entry) == entry) return b.box;
  }
  return nullptr;
}

BoardTextureState BoardTexturePanel::get_state() const {
  BoardTextureState s;
  // currentIndex() is -1 for a tab widget without pages; the clamp keeps the array index valid.
  s.active_tab = std::string(HAND_STRENGTH_TABS[std::max(0, m_tabs->currentIndex())]);
  for (int street = 0; street < 3; ++street) {
    BoardStreetState state;
    // Walking the section table instead of the boxes gives a section with nothing ticked its own
    // empty list and keeps panel order, on which comparing two states depends.
    for (const auto& section : board_sections()[street]) {
      std::vector<std::string> entries;
      for (const auto& b : m_boxes[street]) {
        if (b.section == section.key && b.box->isChecked()) entries.push_back(b.entry);
      }
      state.emplace_back(section.key, std::move(entries));
    }
    s.streets[street] = std::move(state);
  }
  return s;
}

void BoardTexturePanel::set_state(const BoardTextureState& state) {
  for (std::size_t i = 0; i < HAND_STRENGTH_TABS.size(); ++i) {
    if (HAND_STRENGTH_TABS[i] == state.active_tab) m_tabs->setCurrentIndex(static_cast<int>(i));
  }
  for (int street = 0; street < 3; ++street) {
    const auto& wanted = state.streets[street];
    if (!wanted) continue;
    for (auto& b : m_boxes[street]) {
      bool ticked = false;
      for (const auto& [key, entries] : *wanted) {
        if (key == b.section &&
            std::find(entries.begin(), entries.end(), b.entry) != entries.end()) {
          ticked = true;
        }
      }
      // setChecked emits toggled only on a change, so a box that flips sends state_changed at
      // once, while later boxes still have their old ticks.
      b.box->setChecked(ticked);
    }
  }
}

}  // namespace velmarn
