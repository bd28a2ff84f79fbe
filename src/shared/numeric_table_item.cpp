/*
 * Orders table cells by a number read from each item and falls back to their text when neither has
 * one. The operators all put both sides through table_item_number, so they rank a pair by the same
 * rule.
 */
#include "shared/numeric_table_item.h"

#include <QString>
#include <QVariant>

namespace velmarn {

std::optional<double> table_item_number(const QTableWidgetItem& item) {
  const QVariant data = item.data(Qt::UserRole);
  if (data.isValid() && !data.isNull()) {
    bool ok = false;
    const double value = data.toDouble(&ok);
    if (ok) return value;
  }
  // Also reached when the user-role data is valid but does not convert. "€ 1,50" becomes " 1.50"
  // and yields 1.5.
  QString text = item.text();
  text.remove(QChar(0x20AC)).replace(',', '.');
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (ok) return value;
  return std::nullopt;
}

bool NumericTableWidgetItem::operator<(const QTableWidgetItem& other) const {
  const auto a = numeric_value();
  const auto b = table_item_number(other);
  if (a && b) return *a < *b;
  if (!a && !b) return text() < other.text();
  // Just one side has a number here: "n/a" < "3" is true, "3" < "n/a" is false.
  return !a;
}

bool NumericTableWidgetItem::operator>(const QTableWidgetItem& other) const {
  const auto a = numeric_value();
  const auto b = table_item_number(other);
  if (a && b) return *a > *b;
  if (!a && !b) return text() > other.text();
  return !b;
}

bool NumericTableWidgetItem::operator==(const QTableWidgetItem& other) const {
  const auto a = numeric_value();
  const auto b = table_item_number(other);
  if (a && b) return *a == *b;
  if (!a && !b) return text() == other.text();
  return false;
}

}  // namespace velmarn
