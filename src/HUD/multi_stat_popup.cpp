/*
 * Builds one scrollable section per statistic and keeps its table in step with the loaded data and
 * its own two filters. An arriving breakdown goes from add_stat_data through populate_data to
 * redraw for every table, while a filter change redraws only its own section. The three hashes
 * filled by the constructor link a statistic id to its table and combos, and redraw depends on
 * them.
 */
#include "HUD/multi_stat_popup.h"

#include <algorithm>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/logging_config.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("multi_stat_popup");
  return logger;
}

}  // namespace

// One section gives 360 and two give 620; three would give 880 and are cut to 750. The cap comes
// before the cast, so the result fits an int.
int MultiStatPopup::height_for(std::size_t sections) {
  return static_cast<int>(std::min<std::size_t>(100 + 260 * sections, 750));
}

MultiStatPopup::MultiStatPopup(const QString& player_name, const QString& main_label,
                               const QStringList& sub_stat_ids, QWidget* parent)
    : HudPopupBase(player_name, parent), m_main_label(main_label), m_sub_stat_ids(sub_stat_ids) {
  setStyleSheet(base_style_sheet() +
                "QLabel#popup_title { color: #AAAAAA; font-size: 11px; padding: 2px 4px; }"
                "QLabel#section_title { color: #FFFFFF; font-weight: bold; font-size: 12px;"
                " padding: 4px 4px 2px 4px; }"
                "QLabel#filter_caption { color: #AAAAAA; font-size: 11px; }"

                "QScrollArea { border: none; background-color: #2C2C2C; }"
                "QWidget#sections { background-color: #2C2C2C; }");
  setFixedSize(WIDTH, height_for(static_cast<std::size_t>(sub_stat_ids.size())));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(2);
  add_header(layout, main_label);

  m_scroll = new QScrollArea(this);
  m_scroll->setWidgetResizable(true);
  // The sections follow the viewport's width, so no horizontal scroll bar is needed.
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(m_scroll);
  content->setObjectName("sections");
  auto* sections = new QVBoxLayout(content);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(6);

  for (const QString& stat_id : sub_stat_ids) {
    auto* title = new QLabel(QString::fromStdString(get_label(stat_id.toStdString())), content);
    title->setObjectName("section_title");
    sections->addWidget(title);
    sections->addWidget(make_line(content));
    auto* pc = make_player_count_combo(content);
    auto* sr = make_stack_combo(content);
    sections->addLayout(make_filter_row(QString::fromUtf8("N\u00b0 player:"), pc, content));
    sections->addLayout(make_filter_row("Stack size:", sr, content));
    sections->addWidget(make_line(content));
    auto* table = make_position_table(content);
    table->verticalHeader()->setDefaultSectionSize(24);
    table->setFixedHeight(TABLE_HEIGHT);
    sections->addWidget(table);
    // A statistic listed twice keeps only its later section here.
    m_tables.insert(stat_id, table);
    m_pc_combos.insert(stat_id, pc);
    m_sr_combos.insert(stat_id, sr);

    // The id is captured by value because the loop's reference ends before the slot runs.
    // Exceptions are caught here since they must not pass through Qt's signal delivery.
    const auto redraw_section = [this, stat_id] {
      try {
        redraw(stat_id);
      } catch (const std::exception& e) {
        VLOG_ERROR(log(), "[HUD] MultiStatPopup {}: {}", stat_id.toStdString(), e.what());
      }
    };
    // Connected only after the hashes are filled, as redraw finds the section through them.
    connect(pc, &QComboBox::currentIndexChanged, this, redraw_section);
    connect(sr, &QComboBox::currentIndexChanged, this, redraw_section);
    // Captures the section's own table and combos, so a click is read with the filters beside it.
    connect(table, &QTableWidget::cellClicked, this, [this, stat_id, table, pc, sr](int r, int c) {
      open_sample_hands(table, r, c, stat_id.toStdString(), pc, sr);
    });
  }
  // Takes up spare height, so few sections stay packed at the top.
  sections->addStretch();
  // Hands the finished content to the scroll area, which then owns it.
  m_scroll->setWidget(content);
  layout->addWidget(m_scroll, 1);
}

// add_stat_data does not check the player, so a caller must ask here first, or a breakdown loaded
// for another player would be drawn.
bool MultiStatPopup::accepts(const QString& player_name, const QString& stat_id) const {
  return player_name == m_player_name && m_sub_stat_ids.contains(stat_id);
}

// Passes on the whole accumulated map because populate_data replaces everything shown. After A and
// then B arrive, both are drawn.
void MultiStatPopup::add_stat_data(const QString& stat_id, const StatBreakdown& data) {
  m_accumulated_data.insert_or_assign(stat_id, data);
  populate_data(m_accumulated_data);
}

// A section whose id is missing from data is redrawn as empty. A direct call leaves
// m_accumulated_data alone, so the next add_stat_data replaces what it showed.
void MultiStatPopup::populate_data(const std::map<QString, StatBreakdown>& data) {
  m_data_by_stat = data;
  for (auto it = m_tables.cbegin(); it != m_tables.cend(); ++it) redraw(it.key());
}

void MultiStatPopup::set_default_player_count(std::optional<int> count) {
  for (QComboBox* combo : m_pc_combos) select_player_count(combo, count);
}

void MultiStatPopup::show_empty_state() { m_empty->show(); }

// Does nothing for an id without a section. The combos need no check of their own, as they are
// registered together with the table.
void MultiStatPopup::redraw(const QString& stat_id) {
  QTableWidget* table = m_tables.value(stat_id);
  if (!table) return;
  // Stands in for a breakdown that has not arrived. Being static, it can be bound by reference
  // without copying a loaded breakdown.
  static const StatBreakdown empty;
  auto it = m_data_by_stat.find(stat_id);
  const StatBreakdown& data = it == m_data_by_stat.end() ? empty : it->second;
  fill_position_table(table, _select_filtered_data(data, player_count_of(m_pc_combos.value(stat_id)),
                                                   stack_range_of(m_sr_combos.value(stat_id))));
}

}  // namespace velmarn
