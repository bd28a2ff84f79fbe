#include "GUI/dialogs/_main_window_actions.h"

#include <cstdio>

#include <QAction>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>

#include <exception>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/database_menu_handler.h"
#include "GUI/dialogs/autonote_window.h"
#include "GUI/dialogs/custom_filter_dialog.h"
#include "GUI/dialogs/delete_hand_history.h"
#include "GUI/dialogs/download_hand_history.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/rebuild_stats_dialog.h"
#include "GUI/dialogs/sequence_analysis_dialog.h"
#include "GUI/hand_replay.h"
#include "config/logging_config.h"
#include "report/population_window.h"
#include "report/report_window.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.main_window");
  return logger;
}

}  // namespace

VelmarnMainWindow& MainWindowActionsMixin::window() {
  return static_cast<VelmarnMainWindow&>(*this);
}

DatabaseMenuHandler* MainWindowActionsMixin::database_menu_handler() const {
  return m_database_menu_handler;
}

AutoNoteWindow* MainWindowActionsMixin::autonote_window() const { return m_autonote_window; }

CustomFilterDialog* MainWindowActionsMixin::custom_filter_dialog() const {
  return m_custom_filter_dialog;
}

void MainWindowActionsMixin::report_unavailable(const QString& command) {
  VLOG_INFO(log(), "Comando non ancora disponibile: {}", command.toStdString());
  window().statusBar()->showMessage(
      QStringLiteral("%1: non ancora disponibile in questa versione.").arg(command), 5000);
}

void MainWindowActionsMixin::connect_menu_actions() {
  VelmarnMainWindow& w = window();
  Ui_MainWindow& ui = *w.ui();
  auto on = [&w](QAction* action, auto handler) {
    QObject::connect(action, &QAction::triggered, &w, handler);
  };
  on(ui.actionImport, [this] { import_hand_history(); });
  QObject::connect(ui.actionAuto_Import, &QAction::toggled, &w,
                   [this](bool checked) { show_auto_import_dialog(checked); });
  on(ui.actionMani_Salvate, [this] { show_saved_hands(); });
  on(ui.actionCustom_Filter, [this] { show_custom_filter_dialog(); });
  on(ui.actionReport_EV, [this] { show_report_ev_dialog(); });
  on(ui.actionAnalisi_Avanzata, [this] { show_advanced_analysis(); });
  on(ui.actionRebuild_Stats, [this] { show_rebuild_stats_dialog(false); });
  on(ui.actionReport_Stats, [this] { show_report_dialog(); });
  on(ui.actionReport_HU, [this] { show_report_hu_dialog(); });
  on(ui.actionCerca_mano, [this] { show_hand_search_detailed_dialog(); });
  on(ui.actionAnalisi_Preflop, [this] { show_preflop_analysis(); });
  on(ui.actionAnalisi_Player, [this] { show_player_analysis(); });
  on(ui.actionImpostazioni_General, [this] { show_settings_dialog(); });
  on(ui.actionAvvia_HUD, [&w] { w.toggle_hud(); });
  on(ui.actionLayout_HUD, [&w] { w.show_hud_layout_dialog(); });
  on(ui.actionAuto_note, [this] { show_autonote_window(); });
}

void MainWindowActionsMixin::connect_hand_history_actions() {
  VelmarnMainWindow& w = window();
  QObject::connect(w.ui()->actionElimina_Hand_History, &QAction::triggered, &w,
                   [this] { show_delete_hand_history_dialog(); });
  QObject::connect(w.ui()->actionEsporta_Hand_History, &QAction::triggered, &w,
                   [this] { show_download_hand_history_dialog(); });
}

void MainWindowActionsMixin::setup_database_menu_handler() {
  VelmarnMainWindow& w = window();
  try {
    // It connects "Crea Database" and "Impostazione Database" itself.
    auto* handler = new DatabaseMenuHandler(&w);
    m_database_menu_handler = handler;
    // The chart's caches go too: they hold the figures of the old data.
    QObject::connect(handler, &DatabaseMenuHandler::database_changed, &w,
                     [&w] { w.refresh_after_data_change(); });
  } catch (const std::exception& e) {
    print_console(
        fmt::format("[ERROR] Errore durante l'inizializzazione del DatabaseMenuHandler: {}", e.what()));
    m_database_menu_handler = nullptr;
  }
}

void MainWindowActionsMixin::show_auto_import_off() {
  QAction* action = window().ui()->actionAuto_Import;
  const QSignalBlocker block(action);
  action->setChecked(false);
}

void MainWindowActionsMixin::stop_auto_import() {}

// --- "File" ---------------------------------------------------------------

void MainWindowActionsMixin::import_hand_history() {
  report_unavailable(QStringLiteral("Importa Hand History"));
}

void MainWindowActionsMixin::show_auto_import_dialog(bool /*checked*/) {
  report_unavailable(QStringLiteral("Auto Import"));
  show_auto_import_off();
}

void MainWindowActionsMixin::show_settings_dialog() {
  report_unavailable(QStringLiteral("Impostazioni"));
}

// --- "Visualizza" ---------------------------------------------------------

void MainWindowActionsMixin::show_saved_hands() {
  report_unavailable(QStringLiteral("Mani Salvate"));
}

void MainWindowActionsMixin::show_hand_search_detailed_dialog() {
  report_unavailable(QStringLiteral("Cerca mano"));
}

void MainWindowActionsMixin::show_autonote_window() {
  if (!m_autonote_window) m_autonote_window = new AutoNoteWindow(&window());
  m_autonote_window->show();
  m_autonote_window->raise();
  m_autonote_window->activateWindow();
}

// --- "Report" -------------------------------------------------------------

void MainWindowActionsMixin::show_report_dialog() {
  try {
    auto* report = new ReportWindow(&window());
    // Each command opens a new window: a closed one is freed, not kept hidden.
    report->setAttribute(Qt::WA_DeleteOnClose);
    m_report_window = report;
    report->show();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[ERROR] Errore apertura ReportWindow: %s\n", e.what());
    window().show_message(VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Errore Report"),
                          QStringLiteral("Impossibile aprire la finestra di Report: %1")
                              .arg(QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::show_report_ev_dialog() {
  report_unavailable(QStringLiteral("Report EV"));
}

void MainWindowActionsMixin::show_report_hu_dialog() {
  report_unavailable(QStringLiteral("Report HU"));
}

void MainWindowActionsMixin::show_preflop_analysis() {
  report_unavailable(QStringLiteral("Analisi Preflop"));
}

void MainWindowActionsMixin::show_advanced_analysis() {
  VelmarnMainWindow& w = window();
  QString player = w.ui()->playerComboBox->currentText();
  if (player.isEmpty() || player == QLatin1String("Tutti i players")) {
    w.show_message(VelmarnMainWindow::MessageKind::Information, QStringLiteral("Analisi Avanzata"),
                   QStringLiteral("Seleziona un giocatore dalla ComboBox prima di aprire l'Analisi "
                                  "Avanzata."));
    return;
  }
  if (player.startsWith(QLatin1String("[Alias] "))) player = player.mid(8);
  try {
    // Every command opens a new window, freed when it is closed.
    auto* analysis = new SequenceAnalysisDialog(player, &w);
    analysis->setAttribute(Qt::WA_DeleteOnClose);
    analysis->show();
  } catch (const std::exception& e) {
    w.show_message(VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Analisi Avanzata"),
                   QStringLiteral("Impossibile aprire l'Analisi Avanzata: %1")
                       .arg(QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::show_player_analysis() {
  if (m_player_analysis_window && m_player_analysis_window->isVisible()) {
    m_player_analysis_window->raise();
    m_player_analysis_window->activateWindow();
    return;
  }
  try {
    auto* analysis = new PopulationWindow(&window());
    analysis->setAttribute(Qt::WA_DeleteOnClose);
    analysis->show();
    analysis->raise();
    analysis->activateWindow();
    m_player_analysis_window = analysis;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[ERROR] Errore apertura PopulationWindow: %s\n", e.what());
    window().show_message(
        VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Analisi Player"),
        QStringLiteral("Impossibile aprire l'Analisi Player: %1").arg(QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::show_custom_filter_dialog() {
  if (m_custom_filter_dialog && m_custom_filter_dialog->isVisible()) {
    m_custom_filter_dialog->raise();
    m_custom_filter_dialog->activateWindow();
    return;
  }
  try {
    // A closed dialog is freed: the next command builds a fresh editor.
    auto* dialog = new CustomFilterDialog(&window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    m_custom_filter_dialog = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
  } catch (const std::exception& e) {
    window().show_message(VelmarnMainWindow::MessageKind::Critical,
                          QStringLiteral("Custom Filter"),
                          QStringLiteral("Impossibile aprire il Custom Filter: %1")
                              .arg(QString::fromUtf8(e.what())));
  }
}

// --- "HUD" ----------------------------------------------------------------

void MainWindowActionsMixin::show_rebuild_stats_dialog(bool auto_start) {
  // A new window every time; it frees itself once closed and its rebuild ended.
  auto* dialog = new RebuildStatsDialog(&window(), auto_start);
  dialog->show();
}

// --- "Database" -----------------------------------------------------------

void MainWindowActionsMixin::show_delete_hand_history_dialog() {
  VelmarnMainWindow& w = window();
  DeleteHandHistoryDialog dialog(&w);
  // Flags and caches still count the deleted hands.
  dialog.set_after_deletion([this, &w] {
    w.refresh_after_data_change();
    show_rebuild_stats_dialog(true);
  });
  dialog.exec();
}

void MainWindowActionsMixin::show_download_hand_history_dialog() {
  DownloadHandHistoryDialog dialog(&window());
  dialog.exec();
}

// --- Hands and sessions tables ---------------------------------------------

void MainWindowActionsMixin::open_hand_replay(QTableWidgetItem* item) {
  if (!item || !item->tableWidget()) return;
  const QTableWidgetItem* id_item = item->tableWidget()->item(item->row(), 0);
  const QString hand_id = id_item ? id_item->text() : QString();
  if (hand_id.isEmpty()) return;
  open_replayer(hand_id, window().get_dynamic_hero(hand_id));
}

void MainWindowActionsMixin::show_hand_replay(const QString& hand_id) {
  const std::optional<QString> hero = window().get_dynamic_hero(hand_id);
  if (!hero) {
    window().show_message(VelmarnMainWindow::MessageKind::Warning, QStringLiteral("Attenzione"),
                          QStringLiteral("Impossibile determinare il giocatore HERO."));
    return;
  }
  open_replayer(hand_id, hero);
}

void MainWindowActionsMixin::open_replayer(const QString& hand_id,
                                           const std::optional<QString>& hero) {
  try {
    auto* replay = new HandReplayWindow(hand_id, hero);
    replay->setAttribute(Qt::WA_DeleteOnClose);
    m_replay_window = replay;
    replay->showMaximized();
  } catch (const std::exception& e) {
    window().show_message(
        VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Errore Replayer"),
        QStringLiteral("Impossibile aprire il replayer per la mano %1: %2")
            .arg(hand_id, QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::show_hand_viewer(const QString& /*hand_id*/) {
  report_unavailable(QStringLiteral("Hand Viewer"));
}

void MainWindowActionsMixin::open_session_hands(int /*row*/, int /*column*/) {
  report_unavailable(QStringLiteral("Mani della Sessione"));
}

}  // namespace velmarn
