/*
 * Shows one player's EV results as a headline and two tables inside the window that EVReportFrame
 * provides. start_load pairs a query closure with a display closure and gives both to run_load;
 * the display closure ends in show_breakdown, which rewrites the headline and refills both tables
 * from a single EVReportBreakdown.
 */
#include "GUI/dialogs/report_ev_dialog.h"

#include <QLabel>
#include <QTableWidget>

namespace velmarn {

// The order of the header texts fixes the column numbers that show_breakdown writes: 0 to 2 on the
// left, 0 to 3 on the right.
ReportEVDialog::ReportEVDialog(QWidget* parent)
    : EVReportFrame(
          QStringLiteral("Report EV"), 900, 700, QStringLiteral("By Player Count"),
          {QStringLiteral("Table Size"), QStringLiteral("Hands"), QStringLiteral("EV/bb100")},
          QStringLiteral("By Position"),
          {QStringLiteral("Table Size"), QStringLiteral("Position"), QStringLiteral("Hands"),
           QStringLiteral("EV/bb100")},
          parent) {}

void ReportEVDialog::start_load(const std::string& player, const EVReportFilters& filters) {
  // The query closure holds its own copies of the logic, name and filters, so it reads nothing
  // from the dialog while it runs.
  const EVReportLogic logic = m_logic;
  const QString name = QString::fromStdString(player);
  run_load<EVReportBreakdown>(
      [logic, player, filters] { return logic.get_report_breakdown(player, filters); },
      [this, name](const EVReportBreakdown& data) { show_breakdown(name, data); });
}

void ReportEVDialog::show_breakdown(const QString& player, const EVReportBreakdown& data) {
  if (data.overall) {
    result_label()->setText(QStringLiteral("<b>%1</b>: Hands: <b>%2</b>, Stake: <b>%3</b>, "
                                           "EV bb/100: %4")
                                .arg(player.toHtmlEscaped())
                                .arg(data.overall->total_hands)
                                .arg(data.overall->avg_stake, 0, 'f', 2)
                                .arg(colored_rate(data.overall->evbb_100)));
  } else {
    result_label()->setText(QStringLiteral("Nessun dato per %1").arg(player.toHtmlEscaped()));
  }
  QTableWidget* left = left_table();
  left->setRowCount(0);
  // Looking the sizes up in turn gives ascending rows, and a size without data gets no row: with
  // data for 2 and 6 alone, they become rows 0 and 1.
  for (int size = 2; size <= 6; ++size) {
    const auto it = data.by_table_size.find(size);
    if (it == data.by_table_size.end()) continue;
    const int row = left->rowCount();
    left->insertRow(row);
    left->setItem(row, 0, text_item(table_size_label(size)));
    left->setItem(row, 1, text_item(QString::number(it->second.total_hands)));
    left->setItem(row, 2, rate_item(it->second.evbb_100));
  }
  QTableWidget* right = right_table();
  right->setRowCount(0);
  for (int size = 2; size <= 6; ++size) {
    const auto it = data.by_position.find(size);
    if (it == data.by_position.end()) continue;
    for (const auto& record : it->second) {
      const int row = right->rowCount();
      right->insertRow(row);
      right->setItem(row, 0, text_item(table_size_label(size)));
      right->setItem(row, 1, text_item(QString::fromStdString(record.position)));
      right->setItem(row, 2, text_item(QString::number(record.total_hands)));
      right->setItem(row, 3, rate_item(record.evbb_100));
    }
  }
}

}  // namespace velmarn
