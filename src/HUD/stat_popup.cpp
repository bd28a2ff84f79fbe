/*
 * Shows one statistic of one player by position and, for statistics found in SIZING_STAT_FLAGS, a
 * second table of bet sizes counted in the database. populate_data stores the breakdown; the
 * player-count and stack combos then filter that stored copy again, while each change of the board
 * combo repeats the sizing query. The sizing widgets exist only when m_sizing is set, so their
 * pointers are tested or m_sizing is checked before use. A failed sizing query ends in the log and
 * the empty-state label.
 */
#include "HUD/stat_popup.h"

#include <algorithm>
#include <map>

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "config/game_config.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "shared/errors.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("stat_popup");
  return logger;
}

// Gate for column names before they become SQL text; N is deduced, so lists of different lengths
// share it.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The pointer refers to a constant table entry and stays valid for the whole run, so the popup can
// keep it. The match is exact: a display name finds nothing.
const SizingStatFlag* find_sizing_stat(std::string_view stat_id) {
  for (const auto& entry : SIZING_STAT_FLAGS) {
    if (entry.stat_id == stat_id) return &entry;
  }
  return nullptr;
}

std::vector<SizingBucketRow> load_sizing_distribution(const std::string& player_name,
                                                      const std::string& stat_id,
                                                      const std::optional<std::string>& board_column) {
  const SizingStatFlag* sizing = find_sizing_stat(stat_id);
  // A statistic without a sizing entry gives the same empty result as a player without sized
  // actions, not an error.
  if (!sizing) return {};
  const std::string flag_col(sizing->flag_column);
  // A column name cannot be a bound parameter and has to be formatted into the text, hence the
  // check. A new entry in SIZING_STAT_FLAGS also needs its column in VALID_FLAG_COLUMNS, or its
  // load throws.
  if (!listed(VALID_FLAG_COLUMNS, flag_col))
    throw ValueError("Flag column not in whitelist: " + flag_col);
  // Both column names come from the fixed tables only; the values are bound.
  std::string sql = fmt::format(
      "SELECT a.sizing_category, COUNT(*) FROM hand_action_flags f"
      " JOIN actions a ON a.hand_id = f.hand_id AND a.player = f.player_name"
      "  AND a.street = $2 AND a.action IN ('bet', 'bets', 'raise', 'raises')"
      "  AND a.sizing_category IS NOT NULL"
      " WHERE f.player_name = $1 AND f.{} = TRUE",
      flag_col);
  if (board_column) {
    if (!listed(BOARD_FILTER_COLUMNS, *board_column))
      throw ValueError("Board column not in whitelist: " + *board_column);
    // EXISTS instead of a join keeps each action counted once, however many board rows a hand has.
    sql += fmt::format(
        " AND EXISTS (SELECT 1 FROM board_type_extended b WHERE b.hand_id = f.hand_id"
        " AND b.{} = TRUE)",
        *board_column);
  }
  // Actions are counted, not hands: two sized raises on the street in one flagged hand add two.
  sql += " GROUP BY a.sizing_category";

  std::map<std::string, std::int64_t> by_bucket;
  std::int64_t total = 0;
  {
    // The inner block gives up the connection handle before the rows are built.
    auto conn = get_postgres_connection();
    for (const auto& row : conn->exec(sql, player_name, std::string(sizing->street))) {
      const std::string stored = row[0].as<std::string>();
      const auto count = row[1].as<std::int64_t>();
      const std::string_view* canonical = SIZING_DB_TO_CANONICAL.find(stored);
      // An older name and a bucket name in one database add up.
      by_bucket[canonical ? std::string(*canonical) : stored] += count;
      total += count;
    }
  }
  // Also keeps the percentage below from dividing by zero.
  if (total == 0) return {};
  std::vector<SizingBucketRow> rows;
  // Walking the fixed order instead of the map gives unused buckets a zero row and keeps the rows
  // in the same places. A stored name outside that order gets no row but still counts in the
  // total.
  for (auto bucket : SIZING_BUCKET_CANONICAL_ORDER) {
    SizingBucketRow row{std::string(bucket), 0, 0.0};
    if (auto it = by_bucket.find(row.bucket); it != by_bucket.end()) {
      row.count = it->second;
      row.percent = std::stod(fmt::format("{:.1f}", static_cast<double>(row.count) * 100.0 /
                                                       static_cast<double>(total)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Whether there is a sizing section is settled here once, from the statistic's name; without one,
// m_board_combo and m_sizing_table stay null.
StatPopup::StatPopup(const QString& player_name, const QString& stat_name, QWidget* parent)
    : HudPopupBase(player_name, parent),
      m_stat_name(stat_name),
      m_sizing(find_sizing_stat(stat_name.toStdString())) {
  // setStyleSheet replaces the whole sheet, so the base rules have to be repeated in front of the
  // popup's own.
  setStyleSheet(base_style_sheet() +
                "QLabel#popup_title { color: #FFFFFF; font-weight: bold; font-size: 12px;"
                " padding: 4px; }"
                "QLabel#filter_caption { color: #AAAAAA; font-size: 11px; }"
);
  setFixedWidth(WIDTH);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);

  add_header(layout, stat_name);

  m_pc_combo = make_player_count_combo(this);
  m_sr_combo = make_stack_combo(this);
  layout->addLayout(make_filter_row(QString::fromUtf8("N\u00b0 player:"), m_pc_combo, this));
  layout->addLayout(make_filter_row("Stack size:", m_sr_combo, this));
  layout->addWidget(make_line(this));

  m_table = make_position_table(this);
  layout->addWidget(m_table);

  if (m_sizing) {
    layout->addWidget(make_line(this));
    auto* header = new QHBoxLayout();
    auto* caption = new QLabel("Sizing Distribution", this);
    header->addWidget(caption);
    header->addStretch();
    header->addWidget(new QLabel("Board:", this));
    m_board_combo = new QComboBox(this);
    for (const auto& filter : BOARD_FILTERS) m_board_combo->addItem(qs(filter.label));
    header->addWidget(m_board_combo);
    layout->addLayout(header);
    m_sizing_table = new QTableWidget(0, 3, this);
    m_sizing_table->setHorizontalHeaderLabels({"Bucket", "N", "%"});
    // The padded bucket labels line up in a fixed-pitch font and must not wrap.
    m_sizing_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_sizing_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_sizing_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_sizing_table->setWordWrap(false);
    m_sizing_table->verticalHeader()->setVisible(false);
    m_sizing_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sizing_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_sizing_table->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_sizing_table);
  }
  fit_table(m_table);
  if (m_sizing_table) fit_table(m_sizing_table);

  // Connected after filling, so construction runs no refresh and no query.
  const auto guarded = [this](auto&& step) {
    // Exceptions must not leave a slot and enter Qt's event loop, so they end in the log.
    try {
      step();
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "[HUD] StatPopup {}: {}", m_stat_name.toStdString(), e.what());
    }
  };
  // The lambda copies the guard because the original is a local of the constructor and is gone
  // when the signal fires.
  connect(m_pc_combo, &QComboBox::currentIndexChanged, this,
          [this, guarded] { guarded([this] { refresh_table(); }); });
  connect(m_sr_combo, &QComboBox::currentIndexChanged, this,
          [this, guarded] { guarded([this] { refresh_table(); }); });
  connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int column) {
    open_sample_hands(m_table, row, column, m_stat_name.toStdString(), m_pc_combo, m_sr_combo);
  });
  if (m_board_combo) {
    connect(m_board_combo, &QComboBox::currentIndexChanged, this,
            [this, guarded] { guarded([this] { reload_sizing(); }); });
  }
  adjustSize();
}

// Compares with the text given to the constructor, so a popup opened under a display name accepts
// only that same text.
bool StatPopup::accepts(const QString& player_name, const QString& stat_id) const {
  return player_name == m_player_name && stat_id == m_stat_name;
}

void StatPopup::populate_data(const StatBreakdown& data) {
  if (data.all_empty()) return;
  m_data = data;
  // The order matters: the label goes first so that the new size leaves it out, and reload_sizing
  // comes last because a failed query shows the label again.
  m_empty->hide();
  refresh_table();
  if (m_sizing) reload_sizing();
}

void StatPopup::show_empty_state() {
  m_empty->show();
  adjustSize();
}

void StatPopup::set_default_player_count(std::optional<int> count) {
  select_player_count(m_pc_combo, count);
}

void StatPopup::refresh_table() {
  // A filter changed before the data arrives needs no work now; populate_data's own refresh reads
  // the combos.
  if (!m_data) return;
  fill_position_table(m_table, _select_filtered_data(*m_data, player_count_of(m_pc_combo),
                                                     stack_range_of(m_sr_combo)));
  fit_table(m_table);
  adjustSize();
}

// Runs the query on the calling thread, so a change of the board combo waits for the database.
void StatPopup::reload_sizing() {
  if (!m_sizing) return;
  std::optional<std::string> board_column;
  const int index = m_board_combo->currentIndex();
  // The combo was filled from BOARD_FILTERS in order, so its index is the array's index; it is -1
  // without a selection. Entry 0 has no column and leaves the query unfiltered.
  if (index >= 0 && index < static_cast<int>(BOARD_FILTERS.size())) {
    if (auto column = BOARD_FILTERS[static_cast<std::size_t>(index)].column)
      board_column = std::string(*column);
  }
  std::vector<SizingBucketRow> rows;
  try {
    rows = load_sizing_distribution(m_player_name.toStdString(), m_stat_name.toStdString(),
                                    board_column);
  } catch (const std::exception& e) {
    // The HUD goes on: the popup says it has nothing, the sizing rows stay.
    VLOG_ERROR(log(), "[HUD] sizing query of {}/{} failed: {}", m_player_name.toStdString(),
               m_stat_name.toStdString(), e.what());
    m_sizing_failed = true;
    show_empty_state();
    return;
  }
  // Only a label shown by an earlier failed query is taken away here; an empty state the owner
  // asked for stays.
  if (m_sizing_failed) {
    m_sizing_failed = false;
    m_empty->hide();
  }
  // Going through zero rows drops the old items. If the query found nothing, every bucket is still
  // listed, with 0 and 0.0%.
  m_sizing_table->setRowCount(0);
  m_sizing_table->setRowCount(static_cast<int>(SIZING_BUCKET_CANONICAL_ORDER.size()));
  for (std::size_t i = 0; i < SIZING_BUCKET_CANONICAL_ORDER.size(); ++i) {
    const auto bucket = SIZING_BUCKET_CANONICAL_ORDER[i];
    std::int64_t count = 0;
    double percent = 0.0;
    for (const auto& row : rows) {
      if (row.bucket == bucket) {
        count = row.count;
        percent = row.percent;
      }
    }
    const int r = static_cast<int>(i);
    // The table takes ownership of each item passed to setItem.
    auto* label = new QTableWidgetItem(qs(SIZING_BUCKET_CANONICAL_LABELS.at(bucket)));
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_sizing_table->setItem(r, 0, label);
    m_sizing_table->setItem(r, 1, new QTableWidgetItem(QString::number(count)));
    m_sizing_table->setItem(r, 2,
                            new QTableWidgetItem(qs(fmt::format("{:.1f}%", percent))));
  }
  fit_table(m_sizing_table);
  adjustSize();
}

// Makes the table exactly as high as its content: a 24 pixel header, a frame of 1 and ten rows of
// 20 give 24 + 2 + 200 = 226. The height is fixed, so this must run again after each refill, and
// rows are resized before their heights are summed.
void StatPopup::fit_table(QTableWidget* table) {
  table->resizeRowsToContents();
  int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  table->setFixedHeight(height);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace velmarn
