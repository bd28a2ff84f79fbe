#pragma once

#include <optional>

#include <QTableWidgetItem>

namespace velmarn {

// The number an item sorts by: its user-role data when that reads as a number,
// else its text without "€", with "," read as "." and blanks trimmed; none
// when neither is a number.
std::optional<double> table_item_number(const QTableWidgetItem& item);

// A table item that sorts numbers as numbers ("9.5" before "10", "€1,50" as
// 1.5). Two items without a number compare by text; an item without a number
// sorts before every numeric one in ascending order.
class NumericTableWidgetItem : public QTableWidgetItem {
 public:
  using QTableWidgetItem::QTableWidgetItem;

  std::optional<double> numeric_value() const { return table_item_number(*this); }

  bool operator<(const QTableWidgetItem& other) const override;
  bool operator>(const QTableWidgetItem& other) const;
  bool operator<=(const QTableWidgetItem& other) const { return !(*this > other); }
  bool operator>=(const QTableWidgetItem& other) const { return !(*this < other); }
  bool operator==(const QTableWidgetItem& other) const;

  QTableWidgetItem* clone() const override { return new NumericTableWidgetItem(*this); }
};

}  // namespace velmarn
