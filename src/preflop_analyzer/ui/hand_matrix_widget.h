#pragma once

// The 9x9 grid of the Short Deck starting hands. Filled with an observed
// chart it paints each hand as side-by-side colour bands, one per action
// present, as wide as its share of the hands; unfilled it is a plain combo
// picker. A click on any cell emits comboClicked with its starting hand.

#include <QString>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <string_view>
#include <vector>

#include "config/keyed_table.h"
#include "preflop_analyzer/models/range_matrix.h"

namespace velmarn {

inline constexpr std::string_view COLOR_NO_DATA = "#2a2a2a";
inline constexpr std::string_view COLOR_ZERO = "#3a3a3a";
inline constexpr std::string_view COLOR_TEXT = "#ffffff";

// Item data of a cell's bands: a list of [action id, count, colour] lists.
inline constexpr int OBSERVED_SEGMENTS_ROLE = Qt::UserRole + 10;

// The starting hand at a grid cell: the pair on the diagonal, suited above
// it, offsuit below, higher rank first.
QString combo_at(int row, int column);

// Widths of the bands of the given counts over an inner width: every band
// but the last its share rounded half to even, at least 1 and at most what
// is left; the last takes the rest.
std::vector<int> band_widths(const std::vector<int>& counts, int inner_width);

// The colour of an action's band (COLOR_ZERO for an id without one).
QString action_color(std::string_view action_id);

class ObservedActionDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

class HandMatrixWidget : public QTableWidget {
  Q_OBJECT

 public:
  explicit HandMatrixWidget(QWidget* parent = nullptr);

  // Rewrites all 81 cells from the chart; none gives the unfilled grid.
  void update_matrix(const RangeMatrix* matrix);

 signals:
  void comboClicked(const QString& combo);

 private:
  void reset_cell(int row, int column, const QString& tooltip);
};

}  // namespace velmarn
