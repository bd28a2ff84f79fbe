// The main window and the database it shows: the look taken before every
// refresh, the lasting line while the server cannot be reached, the checks
// that notice its return, and the filter lists read again whenever they no
// longer reflect the database.

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/background_task.h"
#include "GUI/dialogs/_database_dialog_parts.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/session_chart.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.main_window");
  return logger;
}

bool hands_table_exists(pg::Connection& conn) {
  return conn
      .exec("SELECT EXISTS (SELECT 1 FROM information_schema.tables"
            " WHERE table_schema = 'public' AND table_name = 'hands')")
      .scalar<bool>();
}

// The combo's entry of that text made current, else the fallback's (the
// first entry when neither is there); signals stay blocked.
void select_or(QComboBox* combo, const QString& text, int fallback_index) {
  const QSignalBlocker block(combo);
  const int index = text.isEmpty() ? -1 : combo->findText(text);
  if (index >= 0) {
    combo->setCurrentIndex(index);
  } else if (fallback_index >= 0 && fallback_index < combo->count()) {
    combo->setCurrentIndex(fallback_index);
  }
}

}  // namespace

bool VelmarnMainWindow::note_read_failure(const std::exception& error) {
  if (!pg::is_connection_failure(error)) return false;
  _on_database_unreachable(database_error_text(error, QString()));
  return true;
}

void VelmarnMainWindow::set_database_check_interval_ms(int interval_ms) {
  m_database_check_interval_ms = interval_ms;
  if (m_database_check_timer) m_database_check_timer->setInterval(interval_ms);
}

VelmarnMainWindow::DatabaseProbe VelmarnMainWindow::_probe_database() {
  try {
    auto conn = get_postgres_connection();
    return hands_table_exists(*conn) ? DatabaseProbe::Ready : DatabaseProbe::NoSchema;
  } catch (const std::exception& e) {
    print_console(fmt::format("Errore nel controllo delle tabelle: {}", e.what()));
    if (note_read_failure(e)) return DatabaseProbe::Unreachable;
    // Any other error: a database that cannot be read has no panels to fill.
    return DatabaseProbe::NoSchema;
  }
}

void VelmarnMainWindow::_on_database_unreachable(const QString& text) {
  if (m_closed) return;
  if (!m_database_down) VLOG_WARNING(log(), "{}", text.toStdString());
  m_database_down = true;
  // Whatever the lists held may not be this server's once it is back.
  m_filter_lists_stale = true;
  // The message alone goes at the first status tip (a hovered menu entry
  // clears it): a status-bar label says it whenever no other message shows,
  // so every later message still takes the bar while it lasts.
  if (!m_database_status) {
    m_database_status = new QLabel(this);
    m_database_status->setObjectName(QStringLiteral("databaseStatusLabel"));
    statusBar()->addWidget(m_database_status, 1);
    connect(statusBar(), &QStatusBar::messageChanged, m_database_status,
            [label = m_database_status](const QString& message) {
              label->setVisible(message.isEmpty());
            });
  }
  m_database_status->setText(text);
  m_database_status->setVisible(false);
  _show_status(text, 0);
  if (!m_database_check_timer) {
    m_database_check_timer = new QTimer(this);
    m_database_check_timer->setInterval(m_database_check_interval_ms);
    connect(m_database_check_timer, &QTimer::timeout, this,
            [this] { _check_database_in_background(); });
  }
  if (!m_database_check_timer->isActive()) m_database_check_timer->start();
}

void VelmarnMainWindow::_on_database_back() {
  if (m_database_check_timer) m_database_check_timer->stop();
  if (!m_database_down && !m_database_status) return;
  if (m_database_down) VLOG_INFO(log(), "Database di nuovo raggiungibile");
  m_database_down = false;
  if (m_database_status) {
    if (statusBar()->currentMessage() == m_database_status->text()) statusBar()->clearMessage();
    statusBar()->removeWidget(m_database_status);
    m_database_status->deleteLater();
    m_database_status = nullptr;
  }
}

void VelmarnMainWindow::_check_database_in_background() {
  // One check at a time, off the GUI thread: reaching a server that does not
  // answer can take seconds.
  if (m_closed || !m_database_down || m_database_check) return;
  auto* task = new BackgroundTask([](const BackgroundTask::Context&) {
    auto conn = get_postgres_connection();
    conn->exec("SELECT 1");
    conn->rollback();
  });
  m_database_check = task;
  connect(task, &BackgroundTask::task_finished, this, [this](bool ok, const QString&) {
    m_database_check = nullptr;
    // The refresh looks again on the GUI thread, reads the lists and fills
    // every panel; a server still down keeps its line and its checks.
    if (ok && m_database_down) update_all_sections();
  });
  task->start();
}

void VelmarnMainWindow::_clear_panels() {
  _update_error_statistics_display();
  m_ui->sessionsTableWidget->setRowCount(0);
  m_ui->handsTableWidget->setRowCount(0);
  reset_hands_pagination();
  if (m_session_chart) m_session_chart->draw_points({});
}

void VelmarnMainWindow::reload_filter_lists() {
  const QString player = m_ui->playerComboBox->currentText();
  const QString stake = m_ui->stakeComboBox->currentText();
  const QString room = m_ui->PokerRoomcomboBox->currentText();
  bool ok = load_players();
  // The user's player stays chosen while the database still lists it; else
  // the most active one, as load_players chose.
  if (ok && !player.isEmpty() && player != QLatin1String("Tutti i players")) {
    select_or(m_ui->playerComboBox, player, -1);
  }
  ok = load_stakes() && ok;
  select_or(m_ui->stakeComboBox, stake, 0);
  ok = load_poker_rooms() && ok;
  select_or(m_ui->PokerRoomcomboBox, room, 0);
  m_filter_lists_stale = !ok;
}

void VelmarnMainWindow::refresh_after_data_change() {
  // Another database, or hands deleted: the chart's figures and the lists'
  // players, stakes and rooms may be gone.
  m_filter_lists_stale = true;
  if (m_session_chart) m_session_chart->clear_cache();
  update_all_sections();
}

}  // namespace velmarn
