/*
 * Builds the tabbed dialog and fills it while it is being constructed. The constructor first
 * creates the widgets, then load_data reads the cells through the provider, fills the three
 * breakdown tables and keeps two lists: m_cells for the heat map and m_rows, the same cells as
 * display text, for the full table. After that the combo boxes and the search field only redraw
 * from these lists, so a later change in the cache does not appear in an open window.
 */
#include "HUD/dimensional_popup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <set>

#include "HUD/panel_values.h"
#include "HUD/player_panel.h"
#include "config/game_config.h"
#include "config/logging_config.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("HUD.dimensional_popup");
  return logger;
}

const char* const STYLE =
    "QDialog { background-color: #2C2C2C; }"
    "QLabel { color: white; font-family: 'Segoe UI', Arial, sans-serif; }"
    "QTabWidget::pane { border: 1px solid #555; }"
    "QTabBar::tab { background: #333; color: #CCC; padding: 8px 16px; border: 1px solid #555;"
    " border-bottom: none; min-width: 100px; }"
    "QTabBar::tab:selected { background: #444; color: white; }"
    "QTableWidget { background-color: #222; color: #DDD; border: 1px solid #444;"
    " gridline-color: #444; }"
    "QHeaderView { background-color: #333; }"
    "QHeaderView::section { background-color: #333; color: white; font-weight: bold;"
    " padding: 4px; border: 1px solid #444; }"
    "QTableCornerButton::section { background-color: #333; border: 1px solid #444; }"
    "QPushButton { background-color: #444; color: white; border: 1px solid #666;"
    " padding: 6px 12px; border-radius: 3px; }"
    "QPushButton:hover { background-color: #555; }"
    "QComboBox, QLineEdit { background-color: #333; color: white; border: 1px solid #555;"
    " padding: 4px; }"
    "QComboBox QAbstractItemView { background-color: #333; color: white; }";

const QString ALL = QStringLiteral("All");
const QString NO_DATA = QStringLiteral("--");
// draw_heatmap recognises this view by the words "Stack Size" in its text, so a new wording here
// must be matched there.
const QString STACK_VIEW = QString::fromUtf8("Position × Stack Size");
const QString PC_VIEW = QString::fromUtf8("Position × Player Count");

QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString percent_text(double value) {
  return format_decimals(value, 1) + '%';
}

QString level_name(ReliabilityLevel level) {
  return qtext(to_string(level));
}

QColor level_color(ReliabilityLevel level) {
  return QColor(qtext(get_reliability_color(to_string(level))));
}

// "HU" for 2, "3-max" .. "6-max".
QString player_count_label(int count) {
  return count == 2 ? QStringLiteral("HU") : QStringLiteral("%1-max").arg(count);
}

// The table that receives the item through setItem owns it from then on.
QTableWidgetItem* item(const QString& text) {
  auto* cell = new QTableWidgetItem(text);
  cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
  return cell;
}

QTableWidget* make_table(const QStringList& headers, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setHorizontalHeaderLabels(headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

// Value, "numerator/denominator" and the level, the first and last coloured
// by the level, from column `first`.
void set_figures(QTableWidget* table, int row, int first, double value, std::int64_t numerator,
                 std::int64_t denominator, ReliabilityLevel level) {
  auto* value_item = item(percent_text(value));
  value_item->setForeground(level_color(level));
  table->setItem(row, first, value_item);
  // A numerator of 12 and a denominator of 40 read "12/40".
  table->setItem(row, first + 1, item(QStringLiteral("%1/%2").arg(numerator).arg(denominator)));
  auto* level_item = item(level_name(level));
  level_item->setForeground(level_color(level));
  table->setItem(row, first + 2, level_item);
}

}  // namespace

// m_own_provider is declared before m_provider, so it is ready when its pointer is taken. A
// provider passed in is not owned.
DimensionalStatPopup::DimensionalStatPopup(const QString& player_name, const QString& stat_name,
                                           DimensionalHUDProvider* provider, QWidget* parent)
    : QDialog(parent),
      m_player_name(player_name),
      m_stat_name(stat_name),
      m_own_provider(provider ? nullptr : std::make_unique<DimensionalHUDProvider>()),
      m_provider(provider ? provider : m_own_provider.get()) {
  setWindowTitle(player_name + " - " + stat_name.toUpper() + " (Dimensional View)");
  resize(900, 600);
  // load_data writes into the tables and reads the combo boxes, so the form has to exist first.
  build_form();
  load_data();
}

void DimensionalStatPopup::build_form() {
  setStyleSheet(STYLE);
  auto* layout = new QVBoxLayout(this);

  m_header = new QLabel(this);
  m_header->setTextFormat(Qt::RichText);
  // The label is rich text, so both names are escaped: a "<" in a player name is shown as typed
  // instead of starting a tag.
  m_header->setText("<b>" + m_player_name.toHtmlEscaped() + "</b> - " +
                    m_stat_name.toUpper().toHtmlEscaped());
  m_header->setStyleSheet("font-size: 16px; padding: 8px;");
  layout->addWidget(m_header);

  m_tabs = new QTabWidget(this);
  // Each breakdown table puts its dimension before these three, which makes four columns:
  // fill_breakdown writes column 0 and set_figures columns 1 to 3.
  const QStringList figures = {"Value", "Sample Size", "Reliability"};
  m_position_table = make_table(QStringList{"Position"} + figures, m_tabs);
  m_stack_table = make_table(QStringList{"Stack Range"} + figures, m_tabs);
  m_pc_table = make_table(QStringList{"Player Count"} + figures, m_tabs);
  m_tabs->addTab(m_position_table, "By Position");
  m_tabs->addTab(m_stack_table, "By Stack Size");
  m_tabs->addTab(m_pc_table, "By Player Count");

  auto* heat_page = new QWidget(m_tabs);
  auto* heat_layout = new QVBoxLayout(heat_page);
  auto* view_row = new QHBoxLayout();
  view_row->addWidget(new QLabel("View:", heat_page));
  m_heatmap_view = new QComboBox(heat_page);
  m_heatmap_view->addItems({STACK_VIEW, PC_VIEW});
  view_row->addWidget(m_heatmap_view);
  view_row->addStretch();
  heat_layout->addLayout(view_row);
  m_heatmap = new QTableWidget(heat_page);
  m_heatmap->setEditTriggers(QAbstractItemView::NoEditTriggers);
  heat_layout->addWidget(m_heatmap);
  m_tabs->addTab(heat_page, "Heatmap");

  auto* all_page = new QWidget(m_tabs);
  auto* all_layout = new QVBoxLayout(all_page);
  auto* filter_row = new QHBoxLayout();
  filter_row->addWidget(new QLabel("Filter:", all_page));
  m_filter_edit = new QLineEdit(all_page);
  m_filter_edit->setPlaceholderText("Search dimensions...");
  filter_row->addWidget(m_filter_edit, 1);
  filter_row->addWidget(new QLabel("Min Sample:", all_page));
  m_min_sample = new QComboBox(all_page);
  // The order must follow MIN_SAMPLE_CHOICES, because apply_filter uses the index and not the
  // text: index 2 is "≥50" here and 50 there.
  m_min_sample->addItems({"All", QString::fromUtf8("≥30"), QString::fromUtf8("≥50"),
                          QString::fromUtf8("≥100"), QString::fromUtf8("≥200")});
  filter_row->addWidget(m_min_sample);
  all_layout->addLayout(filter_row);
  m_all_table = make_table(
      {"Position", "Stack Range", "Player Count", "Value", "Sample Size", "Reliability"}, all_page);
  // Enabling sorting sorts at once by the current indicator, so the indicator is set first. The
  // table starts with Position in descending order.
  m_all_table->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
  m_all_table->setSortingEnabled(true);
  all_layout->addWidget(m_all_table);
  m_summary = new QLabel(all_page);
  m_summary->setStyleSheet("color: #AAA; padding: 4px;");
  all_layout->addWidget(m_summary);
  m_tabs->addTab(all_page, "All Dimensions");
  layout->addWidget(m_tabs, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_close = new QPushButton("Close", this);
  // Otherwise Enter in the search field would press this button, as a dialog does with an
  // auto-default button, and close the window.
  m_close->setAutoDefault(false);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(m_close);
  layout->addLayout(buttons);

  // The signals are connected after the combo boxes have their items. Adding the first item moves
  // the current index from -1 to 0, which would otherwise call draw_heatmap before m_heatmap is
  // created. The handler catches errors itself because an exception must not pass through Qt's
  // event loop.
  connect(m_heatmap_view, &QComboBox::currentIndexChanged, this, [this] {
    try {
      draw_heatmap();
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Heatmap non disegnata: {}", e.what());
    }
  });
  // One handler serves both filters. It takes no arguments, so the new text or index is dropped
  // and apply_filter reads both widgets again.
  const auto refilter = [this] {
    try {
      apply_filter();
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Filtro dimensioni non applicato: {}", e.what());
    }
  };
  connect(m_filter_edit, &QLineEdit::textChanged, this, refilter);
  connect(m_min_sample, &QComboBox::currentIndexChanged, this, refilter);
}

void DimensionalStatPopup::load_data() {
  // Layouts may name a value by its panel key ("AF"): the cache keeps it
  // under the registry id.
  const std::string player = m_player_name.toStdString();
  const std::string stat = registry_stat_id(m_stat_name.toStdString());
  // These cells are kept for draw_heatmap, which later points into them.
  m_cells = m_provider->cache_manager().get_all_dimensional_stats(player, stat);

  fill_breakdown(m_position_table, m_provider->get_dimensional_breakdown(player, stat, "position"));
  fill_breakdown(m_stack_table, m_provider->get_dimensional_breakdown(player, stat, "stack"));
  fill_breakdown(m_pc_table, m_provider->get_dimensional_breakdown(player, stat, "player_count"));

  // The list is completed before apply_filter runs, since that is where the table takes its rows
  // from. Each cell gives one row, including the cells split by two or three dimensions that the
  // breakdown tabs leave out.
  m_rows.clear();
  m_rows.reserve(m_cells.size());
  for (const CachedStatRow& cell : m_cells) {
    DimensionRow row;
    row.position = cell.position ? QString::fromStdString(*cell.position) : ALL;
    row.stack_range = cell.stack_range ? QString::fromStdString(*cell.stack_range) : ALL;
    row.player_count = cell.player_count ? player_count_label(*cell.player_count) : ALL;
    row.value = cell.value;
    row.numerator = cell.numerator;
    row.denominator = cell.denominator;
    // The grade uses the cell's own depth, while the breakdown entries are graded at depth 1.
    row.reliability = get_sample_size_reliability(cell.denominator, cell.dimension_depth);
    m_rows.push_back(std::move(row));
  }
  // No signal has fired for the new data, so both views are drawn by hand this first time.
  apply_filter();
  draw_heatmap();
}

void DimensionalStatPopup::fill_breakdown(QTableWidget* table,
                                          const std::vector<DimensionBreakdownEntry>& entries) {
  // The rows must exist before setItem is called, because a table does not take an item for a row
  // it lacks.
  table->setRowCount(static_cast<int>(entries.size()));
  int row = 0;
  for (const DimensionBreakdownEntry& entry : entries) {
    QString first;
    // Positions and stack ranges arrive as text, player counts as int. A count of 2 reads
    // "Heads-Up (2)" and 6 reads "6-max"; the other tabs use the shorter player_count_label.
    if (const auto* text = std::get_if<std::string>(&entry.dimension_value)) {
      first = QString::fromStdString(*text);
    } else {
      const int count = std::get<int>(entry.dimension_value);
      first = count == 2 ? QStringLiteral("Heads-Up (2)") : QStringLiteral("%1-max").arg(count);
    }
    table->setItem(row, 0, item(first));
    set_figures(table, row, 1, entry.value, entry.numerator, entry.denominator, entry.reliability);
    ++row;
  }
  table->resizeColumnsToContents();
}

void DimensionalStatPopup::draw_heatmap() {
  const bool by_stack = m_heatmap_view->currentText().contains("Stack Size");
  QStringList columns;
  if (by_stack) {
    // The columns are fixed, whatever the cache holds, so the heat map keeps its shape from player
    // to player. The rows below come from the data.
    for (auto key : STACK_RANGE_KEYS) columns << qtext(key);
  } else {
    for (int count = 2; count <= 6; ++count) columns << player_count_label(count);
  }
  // The cells of the view: a position and the view's second dimension only.
  std::vector<const CachedStatRow*> cells;
  // The set merges positions that occur in several cells, so each one gets a single row.
  std::set<QString> positions;
  for (const CachedStatRow& cell : m_cells) {
    if (!cell.position) continue;
    // A cell that has a stack range and a player count fits neither view, and nor does one with a
    // position alone.
    const bool fits = by_stack ? (cell.stack_range && !cell.player_count)
                               : (cell.player_count && !cell.stack_range);
    if (!fits) continue;
    cells.push_back(&cell);
    positions.insert(QString::fromStdString(*cell.position));
  }
  const QStringList rows(positions.begin(), positions.end());  // text order

  // clear() drops the items and headers but keeps the old row and column counts, so both the
  // counts and the headers are set again.
  m_heatmap->clear();
  m_heatmap->setRowCount(static_cast<int>(rows.size()));
  m_heatmap->setColumnCount(static_cast<int>(columns.size()));
  m_heatmap->setHorizontalHeaderLabels(columns);
  m_heatmap->setVerticalHeaderLabels(rows);
  // Every square starts as a grey "--", and the loop after this one replaces those that have a
  // cell. A combination absent from the cache therefore stays visible as a gap.
  for (int r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < columns.size(); ++c) {
      auto* blank = item(NO_DATA);
      blank->setTextAlignment(Qt::AlignCenter);
      blank->setForeground(QColor("#666"));
      m_heatmap->setItem(r, c, blank);
    }
  }
  for (const CachedStatRow* cell : cells) {
    const int r = static_cast<int>(rows.indexOf(QString::fromStdString(*cell->position)));
    const int c =
        static_cast<int>(columns.indexOf(by_stack ? QString::fromStdString(*cell->stack_range)
                                                  : player_count_label(*cell->player_count)));
    if (r < 0 || c < 0) continue;  // a stack range or count outside the fixed columns
    // A value of 45 over a denominator of 20 gives "45.0%" with "(n=20)" on a second line, which
    // is why the rows are resized to their contents at the end.
    auto* filled =
        item(percent_text(cell->value) + QStringLiteral("\n(n=%1)").arg(cell->denominator));
    filled->setTextAlignment(Qt::AlignCenter);
    filled->setForeground(QColor("#FFF"));
    // 0 % black, 100 % full green (x 2.55 in floating point gives 254 for
    // 100); values outside 0..100 stay at the ends.
    const int green = std::clamp(static_cast<int>(cell->value * 255.0 / 100.0), 0, 255);
    // A value of 50 gives 127.5, cut to a green of 127. The alpha of 100 out of 255 lets the dark
    // table show through.
    filled->setBackground(QColor(0, green, 0, 100));
    // setItem deletes the blank that was in this square.
    m_heatmap->setItem(r, c, filled);
  }
  m_heatmap->resizeColumnsToContents();
  m_heatmap->resizeRowsToContents();
}

void DimensionalStatPopup::apply_filter() {
  const QString needle = m_filter_edit->text().toLower();
  // The index is -1 when nothing is selected, which is treated as "All". The upper bound keeps an
  // extra combo box entry from reading past the end of the array.
  const int index = std::max(0, m_min_sample->currentIndex());
  const int minimum = MIN_SAMPLE_CHOICES[std::min<std::size_t>(static_cast<std::size_t>(index),
                                                               std::size(MIN_SAMPLE_CHOICES) - 1)];

  // Refilled unsorted in the order of the read; sorting again afterwards
  // applies the user's column, equal texts keeping that order.
  m_all_table->setSortingEnabled(false);
  m_all_table->setRowCount(0);
  int shown = 0;
  for (const DimensionRow& row : m_rows) {
    // With "All" the minimum is 0, so cells with a denominator of 0 are listed too.
    if (row.denominator < minimum) continue;
    if (!needle.isEmpty()) {
      // The three labels are searched as one line, so a search can span columns: a row with "All"
      // as stack range and "HU" as player count matches "all hu". Case is ignored on both sides.
      const QString line =
          (row.position + ' ' + row.stack_range + ' ' + row.player_count).toLower();
      if (!line.contains(needle)) continue;
    }
    // Sorting has to be off here: setting an item in the sorted column could move the row, and the
    // remaining items would land in another one.
    m_all_table->insertRow(shown);
    m_all_table->setItem(shown, 0, item(row.position));
    m_all_table->setItem(shown, 1, item(row.stack_range));
    m_all_table->setItem(shown, 2, item(row.player_count));
    set_figures(m_all_table, shown, 3, row.value, row.numerator, row.denominator, row.reliability);
    // The counter is both the index of the next row and the number shown in the summary.
    ++shown;
  }
  m_all_table->setSortingEnabled(true);
  m_all_table->resizeColumnsToContents();
  m_summary->setText(QStringLiteral("Showing %1 of %2 dimensions").arg(shown).arg(m_rows.size()));
}

}  // namespace velmarn
