/*
 * Selects breakdown entries by player count and stack range, and shows them in a table with one
 * row per position. The combos give an empty optional for "All"; which optionals are set decides
 * the map that is read, and the matches are re-keyed by position and turned into cell text by the
 * column specs. The text of a sample cell then decides both its link style and whether a click
 * works. A click reads the position and filters back from the widgets, so the table must be
 * refilled whenever a filter changes.
 */
#include "HUD/_stat_popup_common.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "HUD/hand_history_popup.h"
#include "config/game_config.h"
#include "config/logging_config.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("hud_popup");
  return logger;
}

// Must equal the index of the Sample entry in TABLE_COLUMN_SPECS, or clicks would be taken from
// another column.
constexpr int SAMPLE_COLUMN = 2;

// By (player count set, stack range set): the map read, and which parts of
// its keys must equal the filters.
const FilterSpec FILTER_SOURCE_MAP[2][2] = {
    {{"by_position", std::nullopt, std::nullopt}, {"by_pos_stack", std::nullopt, 1}},
    {{"by_pos_pc", 1, std::nullopt}, {"by_pos_pc_stack", 1, 2}},
};

// Chosen for the text parts of a key. The position is text too, but its index 0 is never an
// sr_index, so it passes. The optional is read only when the spec names a stack part, which needs
// that filter to be set.
bool part_matches(const std::string& part, int index, const FilterSpec& spec, std::optional<int>,
                  const std::optional<std::string>& stack_range) {
  return spec.sr_index != index || part == *stack_range;
}
// Chosen for the integer part. An empty pc_index differs from every index, so without a
// player-count filter the part always passes.
bool part_matches(int part, int index, const FilterSpec& spec, std::optional<int> player_count,
                  const std::optional<std::string>&) {
  return spec.pc_index != index || part == *player_count;
}

// Copies the entries whose keys match, re-keyed by position (the first part).
template <class Map>
void select_matching(const Map& map, const FilterSpec& spec, std::optional<int> player_count,
                     const std::optional<std::string>& stack_range,
                     OrderedMap<std::string, BreakdownEntry>& out) {
  // With a player count of 6, the key (position, 6) is kept and (position, 5) is dropped. The
  // filters fix all parts but the position, so no two matches share an output key.
  for (const auto& [key, entry] : map) {
    bool match = true;
    int index = 0;
    // The comma fold runs left to right, so index++ numbers the parts in key order. After a
    // mismatch the && skips further calls and the index stops, which does no harm because match
    // stays false.
    std::apply(
        [&](const auto&... parts) {
          ((match = match && part_matches(parts, index++, spec, player_count, stack_range)), ...);
        },
        key);
    if (match) out.insert_or_assign(std::get<0>(key), entry);
  }
}

}  // namespace

// The returned reference points into a constant table, so it stays valid for callers to hold.
const FilterSpec& _filter_spec(bool player_count_set, bool stack_range_set) {
  return FILTER_SOURCE_MAP[player_count_set ? 1 : 0][stack_range_set ? 1 : 0];
}

OrderedMap<std::string, BreakdownEntry> _select_filtered_data(
    const StatBreakdown& data, std::optional<int> player_count,
    const std::optional<std::string>& stack_range) {
  OrderedMap<std::string, BreakdownEntry> out;
  const FilterSpec& spec = _filter_spec(player_count.has_value(), stack_range.has_value());
  // A string_view makes the comparisons below compare text; on the raw const char* they would
  // compare addresses.
  const std::string_view source = spec.source_key;
  if (source == "by_position") {
    // The keys of this map are plain strings, not tuples, so std::apply in select_matching could
    // not unpack them.
    for (const auto& [position, entry] : data.by_position) out.insert_or_assign(position, entry);
  } else if (source == "by_pos_pc") {
    select_matching(data.by_pos_pc, spec, player_count, stack_range, out);
  } else if (source == "by_pos_stack") {
    select_matching(data.by_pos_stack, spec, player_count, stack_range, out);
  } else {
    select_matching(data.by_pos_pc_stack, spec, player_count, stack_range, out);
  }
  return out;
}

// The value is already a percentage and is not multiplied by 100: 23.46 becomes "23.5%".
QString format_percent_cell(std::optional<double> value) {
  if (!value) return NO_VALUE;
  return QString::fromStdString(fmt::format("{:.1f}%", *value));
}

const std::array<ColumnSpec, 3>& TABLE_COLUMN_SPECS() {
  // Built once, on first use. The value functions get a null entry when a position has no data and
  // then return no value, which the formatters show as "--".
  static const std::array<ColumnSpec, 3> specs = {{
      {0, "Position", [](const std::string&, const BreakdownEntry*) { return std::optional<double>(); },
       [](const std::string& position, std::optional<double>) {
         return QString::fromStdString(position);
       },
       nullptr},
      {1, "Percentuale",
       [](const std::string&, const BreakdownEntry* entry) {
         return entry ? entry->value : std::optional<double>();
       },
       [](const std::string&, std::optional<double> value) { return format_percent_cell(value); },
       nullptr},
      {2, "Sample",
       [](const std::string&, const BreakdownEntry* entry) {
         // Goes through double because all columns share one value type.
         return entry ? std::optional<double>(static_cast<double>(entry->sample))
                      : std::optional<double>();
       },
       [](const std::string&, std::optional<double> value) {
         // Cast back to an integer because QString::number keeps six significant digits of a
         // double: 1234567 would read "1.23457e+06".
         return value ? QString::number(static_cast<long long>(*value)) : QString(NO_VALUE);
       },
       [](const QString& text) { return HudPopupBase::is_clickable_sample(text); }},
  }};
  return specs;
}

// Qt::Popup makes the window receive presses outside its area too, which mousePressEvent relies
// on.
HudPopupBase::HudPopupBase(const QString& player_name, QWidget* parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint), m_player_name(player_name) {}

HandHistoryListDialog* HudPopupBase::sample_hands_window() const { return m_sample_window; }

// The #empty_state rule matches the object name set in add_header; the two must change together.
QString HudPopupBase::base_style_sheet() {
  return "QDialog { background-color: #2C2C2C; border: 1px solid #666; border-radius: 4px; }"
         "QLabel { color: #DDD; }"
         "QLabel#empty_state { color: #FFB347; font-size: 11px; }"
         "QComboBox { background-color: #333; color: #DDD; border: 1px solid #555;"
         " border-radius: 2px; font-size: 11px; min-width: 90px; }"
         "QComboBox QAbstractItemView { background-color: #333; color: #DDD;"
         " selection-background-color: #555; }"
         "QTableWidget { background-color: #222; color: #DDD; border: none;"
         " gridline-color: #444; font-size: 11px; }"
         "QHeaderView::section { background-color: #333; color: white;"
         " border: 1px solid #444; }";
}

// Creates m_title and m_empty, so title_label and empty_state_label return null until a derived
// popup has called this.
void HudPopupBase::add_header(QVBoxLayout* layout, const QString& lead) {
  m_title = new QLabel(lead + QString::fromUtf8("  \u2014  ") + m_player_name, this);
  m_title->setTextFormat(Qt::PlainText);  // a name is never markup
  m_title->setObjectName("popup_title");
  layout->addWidget(m_title);
  m_empty = new QLabel(EMPTY_STATE_TEXT, this);
  m_empty->setObjectName("empty_state");
  m_empty->setWordWrap(true);
  m_empty->hide();
  layout->addWidget(m_empty);
  layout->addWidget(make_line(this));
}

QFrame* HudPopupBase::make_line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  line->setStyleSheet("background-color: #555; color: #555; border: none;");
  return line;
}

QComboBox* HudPopupBase::make_player_count_combo(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  // The first item added becomes the current one, so a new combo starts without a filter.
  combo->addItem(ALL_FILTER);
  for (int count = 2; count <= 6; ++count) combo->addItem(QString::number(count));
  return combo;
}

QComboBox* HudPopupBase::make_stack_combo(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->addItem(ALL_FILTER);
  for (auto key : STACK_RANGE_KEYS)
    combo->addItem(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  return combo;
}

QHBoxLayout* HudPopupBase::make_filter_row(const QString& caption, QComboBox* combo,
                                           QWidget* parent) {
  auto* row = new QHBoxLayout();
  auto* label = new QLabel(caption, parent);
  label->setObjectName("filter_caption");
  label->setMinimumWidth(60);
  row->addWidget(label);
  row->addWidget(combo, 1);
  return row;
}

QTableWidget* HudPopupBase::make_position_table(QWidget* parent) {
  auto* table = new QTableWidget(static_cast<int>(ALL_POSITIONS.size()), 3, parent);
  QStringList headers;
  for (const ColumnSpec& column : TABLE_COLUMN_SPECS()) headers << column.header;
  table->setHorizontalHeaderLabels(headers);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setFocusPolicy(Qt::NoFocus);
  // Every cell gets its item here, since fill_position_table and open_sample_hands use the items
  // without a null check.
  for (int r = 0; r < table->rowCount(); ++r) {
    const auto pos = ALL_POSITIONS[static_cast<std::size_t>(r)];
    table->setItem(r, 0, new QTableWidgetItem(QString::fromUtf8(pos.data(), pos.size())));
    table->setItem(r, 1, new QTableWidgetItem(NO_VALUE));
    table->setItem(r, 2, new QTableWidgetItem(NO_VALUE));
  }
  return table;
}

// "All" does not parse as a number, and that failure is what stands for no filter.
std::optional<int> HudPopupBase::player_count_of(const QComboBox* combo) {
  bool ok = false;
  const int value = combo->currentText().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<std::string> HudPopupBase::stack_range_of(const QComboBox* combo) {
  if (combo->currentText() == ALL_FILTER) return std::nullopt;
  return combo->currentText().toStdString();
}

void HudPopupBase::select_player_count(QComboBox* combo, std::optional<int> count) {
  if (!count || *count < 2 || *count > 6) return;
  const int index = combo->findText(QString::number(*count));
  // Emits currentIndexChanged when the index differs, so connected slots run as they do after a
  // user's choice.
  if (index >= 0) combo->setCurrentIndex(index);
}

// Works on the displayed text, so the link style and the click test cannot disagree.
bool HudPopupBase::is_clickable_sample(const QString& text) {
  return text != NO_VALUE && text != "0";
}

void HudPopupBase::fill_position_table(QTableWidget* table,
                                       const OrderedMap<std::string, BreakdownEntry>& entries) {
  for (int r = 0; r < table->rowCount(); ++r) {
    const std::string position(ALL_POSITIONS[static_cast<std::size_t>(r)]);
    // Null when the filters select nothing for this position; the row then shows "--" in both
    // value columns.
    const BreakdownEntry* entry = entries.get(position);
    for (const ColumnSpec& column : TABLE_COLUMN_SPECS()) {
      QTableWidgetItem* cell = table->item(r, column.index);
      const QString text = column.format(position, column.value(position, entry));
      cell->setText(text);
      const bool styled = column.styled && column.styled(text);
      QFont font = cell->font();
      // Set in both directions because the cells are reused: a sample that falls from 12 to 0 must
      // lose its underline.
      font.setUnderline(styled);
      cell->setFont(font);
      if (styled) {
        cell->setForeground(QColor("cyan"));
      } else {
        // An empty variant removes the cell's own colour, so the table's normal text colour
        // applies again.
        cell->setData(Qt::ForegroundRole, QVariant());
      }
    }
  }
}

void HudPopupBase::open_sample_hands(QTableWidget* table, int row, int column,
                                     const std::string& stat_id, const QComboBox* pc_combo,
                                     const QComboBox* sr_combo) {
  // Header or stray indexes and the other two columns end here, before any item is read.
  if (column != SAMPLE_COLUMN || row < 0 || row >= table->rowCount()) return;
  if (!is_clickable_sample(table->item(row, column)->text())) return;
  // Nothing may be thrown out of a Qt event handler, so a failed lookup is logged and the popup
  // stays usable.
  try {
    const QString position = table->item(row, 0)->text();
    const auto ids = get_stat_hand_ids(m_player_name.toStdString(), stat_id,
                                       position.toStdString(), player_count_of(pc_combo),
                                       stack_range_of(sr_combo));
    // Returns before the earlier window is touched, so an empty result leaves that window open.
    if (ids.empty()) return;
    auto* window = new HandHistoryListDialog(m_player_name, QString::fromStdString(stat_id),
                                             position, ids, nullptr);
    // The window has no parent to delete it, so it deletes itself on closing. m_sample_window is a
    // QPointer and turns null at that moment.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Closed before the pointer is overwritten, which keeps one sample window per popup.
    if (m_sample_window) m_sample_window->close();
    m_sample_window = window;
    window->show();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "[HUD] sample hands of {}/{} failed: {}", m_player_name.toStdString(),
               stat_id, e.what());
  }
}

void HudPopupBase::mousePressEvent(QMouseEvent* event) {
  if (!rect().contains(event->position().toPoint())) {
    // Outside the popup: the default handling closes it.
    m_drag_offset.reset();
    QDialog::mousePressEvent(event);
    return;
  }
  if (event->button() == Qt::LeftButton) {
    // The grab point relative to the frame: a press at (500, 300) on a frame at (450, 280) stores
    // (50, 20), and moving to (600, 400) puts the frame at (550, 380).
    m_drag_offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void HudPopupBase::mouseMoveEvent(QMouseEvent* event) {
  // Moves only while the left button alone is held; pressing a second button pauses the drag.
  if (m_drag_offset && event->buttons() == Qt::LeftButton) {
    move(event->globalPosition().toPoint() - *m_drag_offset);
    event->accept();
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void HudPopupBase::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing any button ends the drag, so a later move without a new press leaves the popup in
  // place.
  m_drag_offset.reset();
  QDialog::mouseReleaseEvent(event);
}

}  // namespace velmarn
