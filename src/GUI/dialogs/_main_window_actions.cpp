#include "GUI/dialogs/_main_window_actions.h"

#include <cstdio>

#include <QAction>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>

#include <exception>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/application.h"
#include "GUI/database_menu_handler.h"
#include "GUI/dialogs/autonote_window.h"
#include "GUI/dialogs/delete_hand_history.h"
#include "GUI/dialogs/download_hand_history.h"
#include "GUI/dialogs/hand_search_detailed.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/rebuild_stats_dialog.h"
#include "GUI/dialogs/report_ev_dialog.h"
#include "GUI/dialogs/report_hu_dialog.h"
#include "GUI/dialogs/saved_hands.h"
#include "GUI/dialogs/session_hands_window.h"
#include "GUI/dialogs/visual_history.h"
#include "GUI/message_boxes.h"
#include "GUI/hand_replay.h"
#include "config/logging_config.h"
#include "preflop_analyzer/ui/range_analyzer_window.h"
#include "report/population_window.h"
#include "report/report_window.h"
#include "shared/alias_resolver.h"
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

HeroContext MainWindowActionsMixin::hero_context() {
  VelmarnMainWindow* w = &window();
  HeroContext context;
  context.dynamic_hero = [w](const std::optional<QString>& hand_id) {
    return w->get_dynamic_hero(hand_id);
  };
  context.players_for_alias = [w](const QString& selection) {
    return w->get_players_for_alias(selection);
  };
  context.selection_text = [w] { return w->ui()->playerComboBox->currentText(); };
  return context;
}

void MainWindowActionsMixin::show_saved_hands() {
  auto* dialog = new SavedHandsDialog(&window(), hero_context());
  // A new window at each command: a closed one is freed, not kept hidden.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void MainWindowActionsMixin::show_hand_search_detailed_dialog() {
  HandSearchDetailedDialog dialog(&window(), hero_context());
  dialog.exec();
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

// Runs a modal report; a failure ends in a message box rather than at the
// application's handler of uncaught errors.
template <class Dialog>
void MainWindowActionsMixin::run_modal_report(const QString& name) {
  try {
    Dialog dialog(&window());
    dialog.exec();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Apertura {} fallita: {}", name.toStdString(), e.what());
    window().show_message(VelmarnMainWindow::MessageKind::Critical,
                          QStringLiteral("Errore ") + name,
                          QStringLiteral("Impossibile aprire la finestra %1: %2")
                              .arg(name, QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::show_report_ev_dialog() {
  run_modal_report<ReportEVDialog>(QStringLiteral("Report EV"));
}

void MainWindowActionsMixin::show_report_hu_dialog() {
  run_modal_report<ReportHUDialog>(QStringLiteral("Report HU"));
}

void MainWindowActionsMixin::show_preflop_analysis() {
  try {
    if (m_preflop_window && m_preflop_window->isVisible()) {
      m_preflop_window->raise();
      m_preflop_window->activateWindow();
      return;
    }
    auto* analyzer = new RangeAnalyzerWindow(&window());
    m_preflop_window = analyzer;
    analyzer->show();
    analyzer->raise();
    analyzer->activateWindow();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Apertura Analisi Preflop fallita: {}", e.what());
    window().show_message(
        VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Analisi Preflop"),
        QStringLiteral("Impossibile aprire l'Analisi Preflop: ") + QString::fromUtf8(e.what()));
  }
}

void MainWindowActionsMixin::show_advanced_analysis() {
  report_unavailable(QStringLiteral("Analisi Avanzata"));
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
  report_unavailable(QStringLiteral("Custom Filter"));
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

void MainWindowActionsMixin::show_hand_viewer(const QString& hand_id) {
  VelmarnMainWindow& w = window();
  // The selector's text: none for every player, an alias by its bare name.
  QString text = w.ui()->playerComboBox->currentText();
  std::optional<QString> hero;
  if (!text.isEmpty() && text != QLatin1String("Tutti i players")) {
    hero = text.remove(QString::fromUtf8(ALIAS_PREFIX.data(), ALIAS_PREFIX.size()));
  }
  try {
    VisualHistoryDialog dialog(hand_id, &w, hero);
    dialog.exec();
  } catch (const std::exception& e) {
    print_console(fmt::format("Errore nel recuperare la hand history: {} ({})", e.what(),
                              current_exception_kind()));
    show_critical(&w, QStringLiteral("Errore"),
                  QStringLiteral("Errore nel recuperare la hand history: %1")
                      .arg(QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::open_session_hands(int row, int /*column*/) {
  VelmarnMainWindow& w = window();
  const QTableWidgetItem* day = w.ui()->sessionsTableWidget->item(row, 0);
  const QString session_date = day ? day->text() : QString();
  try {
    auto* hands = new SessionHandsWindow(session_date, &w, hero_context());
    hands->setAttribute(Qt::WA_DeleteOnClose);
    m_session_hands_window = hands;
    hands->show();
  } catch (const std::exception& e) {
    w.show_message(VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Errore"),
                   QStringLiteral("Impossibile aprire le mani della sessione %1: %2")
                       .arg(session_date, QString::fromUtf8(e.what())));
  }
}

}  // namespace velmarn
