/*
 * Builds three filter rows (stake, period, custom date range) in one grid and turns the current
 * choice into a HandHistoryFilter. The combo texts double as keys: filter() hands the selected
 * period text to _get_date_filter, which compares it with fixed strings and returns a date pair or
 * nothing. The range row is shown only while the custom period is selected, though its dates are
 * passed along every time.
 */
#include "GUI/dialogs/_hand_history_filter_rows.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmarn {
namespace {

const QString ALL_STAKES = QStringLiteral("Tutti gli stake");
const QString ALL_TIME = QStringLiteral("Tutto");
const QString CUSTOM_RANGE = QStringLiteral("Custom Range");
// _get_date_filter compares against these same texts, so a text changed here alone matches no case
// there and gives no date limit. The list copies ALL_TIME and CUSTOM_RANGE while it is
// initialised, so both must stay defined above it.
const QStringList PERIODS = {ALL_TIME,
                             QStringLiteral("Oggi"),
                             QStringLiteral("Questa settimana"),
                             QStringLiteral("Questo mese"),
                             QStringLiteral("Quest'anno"),
                             CUSTOM_RANGE};

QDateEdit* date_edit(QWidget* parent, const QDate& date) {
  auto* edit = new QDateEdit(date, parent);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  return edit;
}

}  // namespace

const std::vector<StakeOption>& _stake_options() {
  static const std::vector<StakeOption> options = {
      {QStringLiteral("NL10"), QStringLiteral("0.1")}, {QStringLiteral("NL25"), QStringLiteral("0.25")},
      {QStringLiteral("NL50"), QStringLiteral("0.5")}, {QStringLiteral("NL100"), QStringLiteral("1.0")},
      {QStringLiteral("NL200"), QStringLiteral("2.0")}, {QStringLiteral("NL500"), QStringLiteral("5.0")}};
  return options;
}

std::optional<std::pair<QDate, QDate>> _get_date_filter(const QString& period, const QDate& today,
                                                        const QDate& from, const QDate& to) {
  if (period == QLatin1String("Oggi")) return std::pair{today, today};
  if (period == QLatin1String("Questa settimana")) {
    // Qt counts Monday as day 1, so the week starts on Monday: on a Wednesday (3) this adds 1 - 3
    // = -2 days, and on a Monday 0.
    return std::pair{today.addDays(1 - today.dayOfWeek()), today};
  }
  if (period == QLatin1String("Questo mese")) return std::pair{QDate(today.year(), today.month(), 1), today};
  if (period == QLatin1String("Quest'anno")) return std::pair{QDate(today.year(), 1, 1), today};
  if (period == CUSTOM_RANGE) return std::pair{from, to};
  return std::nullopt;
}

HandHistoryFilterRows::HandHistoryFilterRows(QWidget* parent, QVBoxLayout* layout)
    : QObject(parent) {
  // One grid, so the fields of the three rows line up.
  auto* grid = m_grid = new QGridLayout();
  grid->addWidget(new QLabel(QStringLiteral("Stake:"), parent), 0, 0);
  m_stake = new QComboBox(parent);
  // This entry must stay at index 0 and carries no data, because filter() reads an index above 0
  // as a chosen stake.
  m_stake->addItem(ALL_STAKES);
  for (const StakeOption& option : _stake_options()) m_stake->addItem(option.label, option.value);
  grid->addWidget(m_stake, 0, 1);

  grid->addWidget(new QLabel(QStringLiteral("Periodo:"), parent), 1, 0);
  m_period = new QComboBox(parent);
  m_period->addItems(PERIODS);
  grid->addWidget(m_period, 1, 1);

  const QDate today = QDate::currentDate();
  m_from_label = new QLabel(QStringLiteral("Da:"), parent);
  m_from = date_edit(parent, today.addMonths(-1));
  m_to_label = new QLabel(QStringLiteral("A:"), parent);
  m_to = date_edit(parent, today);
  auto* range_row = new QHBoxLayout();
  range_row->addWidget(m_from, 1);
  range_row->addWidget(m_to_label);
  range_row->addWidget(m_to, 1);
  grid->addWidget(m_from_label, 2, 0);
  grid->addLayout(range_row, 2, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  connect(m_period, &QComboBox::currentTextChanged, this, [this] { on_period_changed(); });
  // The signal was connected after the combo had selected its first entry, so this call is what
  // hides the range row at the start.
  on_period_changed();
}

void HandHistoryFilterRows::on_period_changed() {
  const bool custom = m_period->currentText() == CUSTOM_RANGE;
  for (QWidget* w : std::initializer_list<QWidget*>{m_from_label, m_from, m_to_label, m_to}) {
    w->setVisible(custom);
  }
}

HandHistoryFilter HandHistoryFilterRows::filter() const {
  HandHistoryFilter f;
  // The stored value goes into the filter, not the label: "NL25" yields "0.25".
  if (m_stake->currentIndex() > 0) f.stake = m_stake->currentData().toString().toStdString();
  // The current date is read at each call, so a dialog left open past midnight counts from the new
  // day.
  if (const auto range =
          _get_date_filter(m_period->currentText(), QDate::currentDate(), m_from->date(), m_to->date())) {
    f.date_from = range->first.toString(Qt::ISODate).toStdString();
    f.date_to = range->second.toString(Qt::ISODate).toStdString();
  }
  return f;
}

}  // namespace velmarn
