/*
 * Turns import and database figures into the texts and table items the main window shows, and runs
 * a manual folder import on its own thread. ImportThread::run() gives the import two callbacks:
 * one passes reports to progress_callback(), which thins them out and emits signals, the other
 * lets the import poll the abort flag. A run then ends with a finished, aborted or error signal.
 * The flag is atomic because another thread may set it, while the remaining progress members are
 * used on the import's thread alone.
 */
#include "GUI/dialogs/_main_window_models.h"

#include <cmath>
#include <filesystem>

#include <QColor>

#include "GUI/application.h"
#include "config/colors.h"
#include "config/logging_config.h"
#include "database/import_controller.h"
#include "shared/numeric_table_item.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.main_window");
  return logger;
}

// Only with_total has a placeholder; import_progress_text() appends "(current/total)" to
// with_position itself.
struct PhaseLabels {
  std::string_view phase;
  const char* with_position;
  const char* with_total;  // %1: the total
  const char* without_numbers;
};

constexpr PhaseLabels IMPORT_PHASE_LABELS[] = {
    {"parsing", "📖 Parsing mani", "📖 Parsing mani -- Rilevate %1 mani", "📖 Parsing mani"},
    {"ev", "🧮 Calcolo EV", "🧮 Calcolo EV per %1 mani", "🧮 Calcolo EV"},
    {"db", "💾 Scrittura Database", "💾 Scrittura Database (%1 mani)", "💾 Scrittura Database"},
    {"stats", "📊 Calcolo statistiche", "📊 Calcolo statistiche per %1 giocatori",
     "📊 Calcolo statistiche"},
};

QString rate_text(double amount, int hands, double avg_stake) {
  if (hands == 0 || avg_stake == 0.0) return QStringLiteral("0.00");
  return QString::number(amount / hands / avg_stake * 100.0, 'f', 2);
}

}  // namespace

QString money_text(double amount) { return QStringLiteral("€%1").arg(amount, 0, 'f', 2); }

// The item is returned without an owner; the table it is placed in takes it over. The colour text
// must be null-terminated, since fromUtf8() gets no length.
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
  // The character at index 10 is skipped unchecked, so a space or a "T" both work. A bare date
  // such as "2024-03-01" becomes midnight.
  const QTime time =
      iso.size() > 11 ? QTime::fromString(iso.mid(11), Qt::ISODateWithMs) : QTime(0, 0);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, Qt::UTC);
}

std::optional<QString> import_progress_text(std::string_view phase, std::int64_t current,
                                            std::int64_t total, double elapsed) {
  const PhaseLabels* labels = nullptr;
  for (const auto& l : IMPORT_PHASE_LABELS) {
    if (l.phase == phase) labels = &l;
  }
  if (!labels) return std::nullopt;
  // The remaining time assumes a steady pace: 50 of 200 after 10 seconds gives 10 / 50 * 150, so
  // "ETA: 30s". Without a position the elapsed time is shown instead, which also avoids dividing
  // by zero.
  const QString time_part =
      current <= 0
          ? QStringLiteral(" (%1s trascorsi)").arg(elapsed, 0, 'f', 1)
          : QStringLiteral(" -- ETA: %1s")
                .arg(elapsed / static_cast<double>(current) * static_cast<double>(total - current),
                     0, 'f', 0);
  if (total > 0 && current > 0) {
    return QString::fromUtf8(labels->with_position) +
           QStringLiteral(" (%1/%2)").arg(current).arg(total) + time_part;
  }
  if (total > 0) return QString::fromUtf8(labels->with_total).arg(total) + time_part;
  return QString::fromUtf8(labels->without_numbers) + time_part;
}

// From a minute on the fraction is cut, not rounded: 125.9 gives "2m 5s".
QString format_import_duration(double seconds) {
  if (seconds >= 60.0) {
    const auto whole = static_cast<long long>(seconds);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
  }
  return QStringLiteral("%1s").arg(seconds, 0, 'f', 1);
}

ImportThread::ImportThread(const QString& folder, QObject* parent)
    : QThread(parent), m_folder(folder) {}

void ImportThread::progress_callback(std::string_view phase, std::int64_t current,
                                     std::int64_t total, double elapsed) {
  if (m_abort.load()) return;
  const auto text = import_progress_text(phase, current, total, elapsed);
  if (!text) return;
  const bool new_phase = phase != m_last_phase;
  if (new_phase) {
    m_last_phase = std::string(phase);
    m_positioned = false;
  }
  const bool first_position = current > 0 && !m_positioned;
  const bool phase_end = total > 0 && current >= total;
  const bool new_total = total > 0 && total != m_last_total;
  // The timer is invalid until the first report is sent, so that one is always due.
  const bool due = !m_since_report.isValid() || m_since_report.elapsed() >= PROGRESS_INTERVAL_MS;
  // In a phase of 1000 hands, positions 1 and 1000 pass at once and those between only when 100 ms
  // have gone by since the last report sent.
  if (!(new_phase || first_position || phase_end || new_total || due)) return;
  if (current > 0) m_positioned = true;
  m_since_report.restart();
  emit progress_update(*text);
  if (total > 0 && total != m_last_total) {
    // A new total: the bar starts again for the new phase.
    m_last_total = total;
    emit progress_range(0, static_cast<int>(total));
  }
  if (current > 0) emit progress_range(static_cast<int>(current), static_cast<int>(total));
}

// No exception may leave run(), as that would end the program; each handler turns it into a
// signal.
void ImportThread::run() {
  try {
    const ImportSummary summary = import_all_hands_from_directory(
        std::filesystem::path(m_folder.toStdString()),
        [this](std::string_view phase, std::int64_t current, std::int64_t total, double elapsed) {
          progress_callback(phase, current, total, elapsed);
        },
        [this] { return m_abort.load(); });
    // The summary's skipped hands arrive as the signal's duplicates and its failed ones as errors,
    // so the argument order matters.
    emit import_finished(static_cast<int>(summary.imported), static_cast<int>(summary.skipped),
                         static_cast<int>(summary.failed), static_cast<int>(summary.unsupported),
                         summary.elapsed, static_cast<int>(summary.empty_files),
                         static_cast<int>(summary.other_room));
  } catch (const ImportAbortedError&) {
    VLOG_INFO(log(), "Importazione manuale annullata dall'utente: directory={}",
              m_folder.toStdString());
    emit import_aborted();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Importazione manuale fallita: directory={}: {}: {}",
               m_folder.toStdString(), current_exception_kind(), e.what());
    emit import_error(QString::fromUtf8(e.what()));
  } catch (...) {
    VLOG_ERROR(log(), "Importazione manuale fallita: directory={}: {}", m_folder.toStdString(),
               current_exception_kind());
    // An exception of unknown type has no what() to show, so its kind serves as the message.
    emit import_error(QString::fromStdString(current_exception_kind()));
  }
}

QString SessionSummary::date_text() const { return first.toString(QStringLiteral("yyyy-MM-dd")); }

QString SessionSummary::start_text() const { return first.toString(QStringLiteral("HH:mm")); }

// Carries no date, so a session that passes midnight shows an end earlier than its start.
QString SessionSummary::end_text() const { return last.toString(QStringLiteral("HH:mm")); }

QString SessionSummary::duration_text() const {
  // Full dates are compared, so midnight does no harm: 23:50 to 00:55 is 65 minutes, "1h 5m".
  // Seconds short of a minute are dropped, and a single hand gives "0m".
  const qint64 minutes = first.secsTo(last) / 60;
  if (minutes >= 60) return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
  return QStringLiteral("%1m").arg(minutes);
}

QString SessionSummary::bb_100_text() const { return rate_text(pnl, hands, avg_stake); }

// Same hands and stake as bb_100_text(), so the two differ only by the amount.
QString SessionSummary::evbb_100_text() const { return rate_text(ev, hands, avg_stake); }

}  // namespace velmarn
