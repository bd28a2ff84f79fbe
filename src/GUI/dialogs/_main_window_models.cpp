#include "GUI/dialogs/_main_window_models.h"

#include <QColor>

#include "config/colors.h"
#include "shared/numeric_table_item.h"

namespace velmarn {
namespace {

QString rate_text(double amount, int hands, double avg_stake) {
  if (hands == 0 || avg_stake == 0.0) return QStringLiteral("0.00");
  return QString::number(amount / hands / avg_stake * 100.0, 'f', 2);
}

}  // namespace

QString money_text(double amount) { return QStringLiteral("€%1").arg(amount, 0, 'f', 2); }

QTableWidgetItem* colored_table_item(const QString& text, double value) {
  auto* item = new NumericTableWidgetItem(text);
  item->setData(Qt::UserRole, value);
  if (value != 0.0) item->setForeground(QColor(QString::fromUtf8(profit_color(value).data())));
  return item;
}

std::optional<QDateTime> parse_db_timestamp(std::string_view text) {
  const QString iso = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Date and time read apart: a wall-clock time that local time skips is still valid here.
  const QDate date = QDate::fromString(iso.left(10), Qt::ISODate);
  const QTime time =
      iso.size() > 11 ? QTime::fromString(iso.mid(11), Qt::ISODateWithMs) : QTime(0, 0);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, Qt::UTC);
}

QString SessionSummary::date_text() const { return first.toString(QStringLiteral("yyyy-MM-dd")); }

QString SessionSummary::start_text() const { return first.toString(QStringLiteral("HH:mm")); }

QString SessionSummary::end_text() const { return last.toString(QStringLiteral("HH:mm")); }

QString SessionSummary::duration_text() const {
  const qint64 minutes = first.secsTo(last) / 60;
  if (minutes >= 60) return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
  return QStringLiteral("%1m").arg(minutes);
}

QString SessionSummary::bb_100_text() const { return rate_text(pnl, hands, avg_stake); }

QString SessionSummary::evbb_100_text() const { return rate_text(ev, hands, avg_stake); }

}  // namespace velmarn
