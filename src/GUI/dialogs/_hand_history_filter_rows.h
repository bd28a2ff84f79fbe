#pragma once

// The stake and period rows shared by the hand-history deletion and export
// dialogs, and the filter they stand for.

#include <optional>
#include <utility>
#include <vector>

#include <QDate>
#include <QObject>
#include <QString>

#include "database/hand_history_filter.h"

class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace velmarn {

struct StakeOption {
  QString label;  // "NL10"
  QString value;  // the button blind, "0.1"
};

// The fixed stake choices after "Tutti gli stake".
const std::vector<StakeOption>& _stake_options();

// The calendar range of a period on `today`, both ends included; none for
// "Tutto" (and for an unknown text). "Custom Range" takes from and to as
// given, without checking their order.
std::optional<std::pair<QDate, QDate>> _get_date_filter(const QString& period, const QDate& today,
                                                        const QDate& from, const QDate& to);

class HandHistoryFilterRows : public QObject {
  Q_OBJECT

 public:
  // Adds the three rows to `layout`, their widgets children of `parent`.
  HandHistoryFilterRows(QWidget* parent, QVBoxLayout* layout);

  QComboBox* stake_combo() const { return m_stake; }
  QComboBox* period_combo() const { return m_period; }
  QDateEdit* from_edit() const { return m_from; }
  QDateEdit* to_edit() const { return m_to; }
  // The rows' grid (label, field), for a dialog's further rows.
  QGridLayout* grid() const { return m_grid; }

  // The filter as chosen, periods taken on today's local date.
  HandHistoryFilter filter() const;

 private:
  void on_period_changed();

  QGridLayout* m_grid = nullptr;
  QComboBox* m_stake = nullptr;
  QComboBox* m_period = nullptr;
  QLabel* m_from_label = nullptr;
  QDateEdit* m_from = nullptr;
  QLabel* m_to_label = nullptr;
  QDateEdit* m_to = nullptr;
};

}  // namespace velmarn
