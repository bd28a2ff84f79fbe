/*
 * Shows how a player does heads-up: a headline, a table of opponents and a table of positions. The
 * query closure in start_load gathers all three parts into one HUReportData, sorts the opponents,
 * and show_report then draws the parts independently of each other. The window, its tables and the
 * cell helpers come from EVReportFrame.
 */
#include "GUI/dialogs/report_hu_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <algorithm>

namespace velmarn {

ReportHUDialog::ReportHUDialog(QWidget* parent)
    : EVReportFrame(
          QStringLiteral("Report HU"), 1000, 750, QStringLiteral("HU vs All Opponents"),
          {QStringLiteral("Opponent"), QStringLiteral("Hands"), QStringLiteral("Net Won"),
           QStringLiteral("Net Won EV"), QStringLiteral("bb/100"), QStringLiteral("EV bb/100")},
          QStringLiteral("Per Posizione"),
          {QStringLiteral("Posizione"), QStringLiteral("Hands"), QStringLiteral("EV/bb100")},
          parent) {
  // Opponent names are shown whole; the figures share what is left.
  left_table()->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

void ReportHUDialog::start_load(const std::string& player, const EVReportFilters& filters) {
  const EVReportLogic logic = m_logic;
  const QString name = QString::fromStdString(player);
  run_load<HUReportData>(
      [logic, player, filters] {
        HUReportData data;
        // The 2 limits the figures to two players; the positions query below passes the same
        // number, so headline and position table cover the same table size.
        data.heads_up = logic.get_stats_by_player_count(player, 2, filters);
        // Every opponent met at least once, most hands first; equal hands keep
        // the EV order.
        data.opponents = logic.get_hu_opponents_stats(player, filters, 1);
        // The sort must be the stable one, since a plain std::sort may swap equal elements.
        // Opponents arriving with 40, 90 and 40 hands come out as 90, 40, 40, with the two 40s in
        // the order they arrived.
        std::stable_sort(
            data.opponents.begin(), data.opponents.end(),
            [](const auto& a, const auto& b) { return a.total_hands > b.total_hands; });
        data.positions = logic.get_stats_by_position(player, 2, filters);
        return data;
      },
      [this, name](const HUReportData& data) { show_report(name, data); });
}

void ReportHUDialog::show_report(const QString& player, const HUReportData& data) {
  // A missing heads-up record changes just the headline; both tables are still filled from their
  // own lists.
  if (data.heads_up) {
    result_label()->setText(QStringLiteral("<b>%1</b> \u2014 HU: Hands <b>%2</b>, EV bb/100: %3")
                                .arg(player.toHtmlEscaped())
                                .arg(data.heads_up->total_hands)
                                .arg(colored_rate(data.heads_up->evbb_100)));
  } else {
    result_label()->setText(QStringLiteral("Nessun dato HU per %1").arg(player.toHtmlEscaped()));
  }
  QTableWidget* left = left_table();
  // Dropping the old rows first lets rowCount serve as the next free index, so a repeated load
  // starts again at row 0.
  left->setRowCount(0);
  for (const auto& o : data.opponents) {
    const int row = left->rowCount();
    left->insertRow(row);
    left->setItem(row, 0, text_item(QString::fromStdString(o.opponent_name)));
    left->setItem(row, 1, text_item(QString::number(o.total_hands)));
    left->setItem(row, 2, money_item(o.net_won));
    left->setItem(row, 3, money_item(o.net_won_ev));
    left->setItem(row, 4, rate_item(o.bb_100));
    left->setItem(row, 5, rate_item(o.evbb_100));
  }
  QTableWidget* right = right_table();
  right->setRowCount(0);
  for (const auto& p : data.positions) {
    const int row = right->rowCount();
    right->insertRow(row);
    right->setItem(row, 0, text_item(QString::fromStdString(p.position)));
    right->setItem(row, 1, text_item(QString::number(p.total_hands)));
    right->setItem(row, 2, rate_item(p.evbb_100));
  }
}

}  // namespace velmarn
