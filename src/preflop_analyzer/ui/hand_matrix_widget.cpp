/*
 * Shows a chart as a square grid of starting hands with a coloured band per observed action.
 * update_matrix resets the items and stores a list of id, count and colour for the bands under
 * OBSERVED_SEGMENTS_ROLE; ObservedActionDelegate reads that list back when it paints and splits
 * the cell's width with band_widths. A click is translated into its combo by combo_at, the same
 * function that places the hands.
 */
#include "preflop_analyzer/ui/hand_matrix_widget.h"

#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QPainter>
#include <cmath>

#include "config/colors.h"
#include "preflop_analyzer/data/combo_normalizer.h"

namespace velmarn {
namespace {

constexpr int GRID = static_cast<int>(MATRIX_RANKS.size());

QColor color_of(std::string_view hex) {
  return QColor(QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())));
}

QString tooltip_of(const RangeCell& cell) {
  QStringList lines{QStringLiteral("Totale: %1").arg(cell.total_observed())};
  const auto present = cell.present_actions();
  if (present.empty()) {
    lines << QStringLiteral("Azioni: nessuna classificata");
  } else {
    lines << QStringLiteral("Azioni:");
    for (const auto& [id, count] : present) {
      lines << QStringLiteral("  %1: %2 (%3%)")
                   .arg(QString::fromStdString(observed_action_label(id)))
                   .arg(count)
                   .arg(cell.action_pct(id), 0, 'f', 1);
    }
  }
  return lines.join('\n');
}

}  // namespace

// The diagonal holds the pairs, above it lie the suited hands and below it the offsuit ones. The
// rank with the smaller index is written first: row 0, column 1 gives AKs, row 1, column 0 gives
// AKo. Both indexes must lie within MATRIX_RANKS.
QString combo_at(int row, int column) {
  const QChar r = QChar::fromLatin1(MATRIX_RANKS[static_cast<std::size_t>(row)]);
  const QChar c = QChar::fromLatin1(MATRIX_RANKS[static_cast<std::size_t>(column)]);
  if (row == column) return QString(r) + r;
  if (row < column) return QString(r) + c + 's';
  return QString(c) + r + 'o';
}

// Splits the width in proportion to the counts, and the last band takes what is left, so rounding
// leaves no gap: counts 2, 1, 1 over 30 pixels give 15, 8 (7.5 rounded) and 7. The other bands get
// at least 1 pixel while any remain, so a rare action stays visible; once the width is used up,
// later bands get 0.
std::vector<int> band_widths(const std::vector<int>& counts, int inner_width) {
  std::vector<int> widths;
  long long total = 0;
  for (int count : counts) total += count;
  int remaining = std::max(inner_width, 0);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    int width = remaining;
    if (i + 1 < counts.size()) {
      const double share =
          total > 0 ? static_cast<double>(inner_width) * counts[i] / static_cast<double>(total) : 0;
      // Default rounding mode: halves to the even neighbour.
      width = std::min(std::max(static_cast<int>(std::nearbyint(share)), 1), remaining);
    }
    widths.push_back(width);
    remaining -= width;
  }
  return widths;
}

QString action_color(std::string_view action_id) {
  if (const auto* color = PREFLOP_ACTION_COLORS.find(action_id)) {
    return QString::fromLatin1(color->data(), static_cast<qsizetype>(color->size()));
  }
  return QString::fromLatin1(COLOR_ZERO.data(), static_cast<qsizetype>(COLOR_ZERO.size()));
}

void ObservedActionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const QVariantList bands = index.data(OBSERVED_SEGMENTS_ROLE).toList();
  if (bands.isEmpty()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // The style draws the background only, because text drawn now would be covered by the bands; the
  // saved text is painted over them at the end.
  opt.text.clear();
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

  // A 1-pixel frame of the cell's own background stays around the bands.
  const QRect inner = option.rect.adjusted(1, 1, -1, -1);
  std::vector<int> counts;
  // Places in a band's list: 0 is the id, 1 the count, 2 the colour, as update_matrix writes them.
  for (const QVariant& band : bands) counts.push_back(band.toList().value(1).toInt());
  const auto widths = band_widths(counts, inner.width());
  painter->save();
  int x = inner.left();
  for (int i = 0; i < bands.size(); ++i) {
    const int width = widths[static_cast<std::size_t>(i)];
    if (width > 0) {
      painter->fillRect(QRect(x, inner.top(), width, inner.height()),
                        QColor(bands[i].toList().value(2).toString()));
    }
    x += width;
  }
  painter->setPen(color_of(COLOR_TEXT));
  painter->setFont(opt.font);
  painter->drawText(inner, Qt::AlignCenter, text);
  painter->restore();
}

HandMatrixWidget::HandMatrixWidget(QWidget* parent) : QTableWidget(GRID, GRID, parent) {
  QStringList ranks;
  for (char rank : MATRIX_RANKS) ranks << QString(QChar::fromLatin1(rank));
  setHorizontalHeaderLabels(ranks);
  setVerticalHeaderLabels(ranks);
  horizontalHeader()->setVisible(false);
  verticalHeader()->setVisible(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Lets the stretched columns and rows shrink with the widget instead of stopping at the style's
  // minimum, which matters as the scroll bars are off.
  horizontalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setMinimumSectionSize(1);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setShowGrid(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setStyleSheet(QStringLiteral(
      "QTableWidget { background-color: #1e1e1e; color: #ffffff; gridline-color: #444;"
      " border: none; }"));
  // The view does not take ownership of a delegate, so the widget is made its parent.
  setItemDelegate(new ObservedActionDelegate(this));
  // Creates the items, so the grid shows its combos before a chart is loaded.
  update_matrix(nullptr);
  connect(this, &QTableWidget::cellClicked, this,
          [this](int row, int column) { emit comboClicked(combo_at(row, column)); });
}

void HandMatrixWidget::reset_cell(int row, int column, const QString& tooltip) {
  const QString combo = combo_at(row, column);
  QTableWidgetItem* item = this->item(row, column);
  // Items are created on the first pass and reused afterwards; setItem hands them to the table,
  // which deletes them.
  if (!item) {
    item = new QTableWidgetItem();
    setItem(row, column, item);
  }
  item->setText(combo);
  item->setTextAlignment(Qt::AlignCenter);
  QFont font = item->font();
  font.setBold(true);
  font.setPointSize(8);
  item->setFont(font);
  item->setForeground(color_of(COLOR_TEXT));
  item->setBackground(color_of(COLOR_NO_DATA));
  item->setToolTip(tooltip);
  // Clears the bands of the previous chart; otherwise a cell without hands in the new one would
  // still be painted with them.
  item->setData(OBSERVED_SEGMENTS_ROLE, QVariant());
  // Clickable, never selected nor edited.
  item->setFlags(Qt::ItemIsEnabled);
}

// Reads the chart during the call and keeps no pointer to it. Without a chart the tooltip is the
// bare combo; with one, a combo lacking hands says "Nessun dato".
void HandMatrixWidget::update_matrix(const RangeMatrix* matrix) {
  for (int row = 0; row < GRID; ++row) {
    for (int column = 0; column < GRID; ++column) {
      const QString combo = combo_at(row, column);
      const RangeCell* cell = matrix ? matrix->get_cell(combo.toStdString()) : nullptr;
      if (!cell || !cell->has_data()) {
        reset_cell(row, column, matrix ? combo + QStringLiteral("\nNessun dato") : combo);
        continue;
      }
      reset_cell(row, column, tooltip_of(*cell));
      QVariantList bands;
      for (const auto& [id, count] : cell->present_actions()) {
        bands << QVariant(QVariantList{QString::fromStdString(id), count, action_color(id)});
      }
      QTableWidgetItem* item = this->item(row, column);
      item->setData(OBSERVED_SEGMENTS_ROLE, bands.isEmpty() ? QVariant() : QVariant(bands));
      // The first band is the most frequent action, and its colour fills the frame that the
      // delegate leaves around the bands. A cell with hands but no counted action gets COLOR_ZERO,
      // which sets it apart from COLOR_NO_DATA.
      item->setBackground(bands.isEmpty() ? color_of(COLOR_ZERO)
                                          : QColor(bands.front().toList().value(2).toString()));
    }
  }
}

}  // namespace velmarn
