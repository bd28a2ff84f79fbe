/*
 * Switches the in-process HUD on and off from one menu action and keeps the action's caption and
 * check mark in line with the result. The owned manager pointer is the only state: while it is set
 * a HUD counts as running, and toggle_hud() stops or starts accordingly. A start takes the first
 * configured folder that exists and keeps the manager only once its watcher runs. Each way out of
 * toggle_hud() syncs the action, since the click has already flipped its mark.
 */
#include "GUI/dialogs/_main_window_hud.h"

#include <filesystem>
#include <stdexcept>

#include <QAction>
#include <QSignalBlocker>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/hud_layout_dialog.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/settings_dialog.h"
#include "GUI/message_boxes.h"
#include "HUD/hud_manager.h"
#include "database/hand_history_watcher.h"
#include "config/logging_config.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.main_window");
  return logger;
}

// Empty unless set_hud_start_hook() has filled it, and start_hud_inprocess() skips an empty hook.
std::function<void(HUDManager&)>& start_hook() {
  static std::function<void(HUDManager&)> hook;
  return hook;
}

}  // namespace

QString database_unreachable_text(const std::exception& error) {
  // libpq's first line names the server and the cause.
  const QString reason = QString::fromUtf8(error.what()).section(QChar('\n'), 0, 0).trimmed();
  return QStringLiteral("Database non raggiungibile: impossibile leggere le cartelle Hand History "
                        "configurate.\n\n%1")
      .arg(reason);
}

void detail::set_hud_start_hook(std::function<void(HUDManager&)> hook) {
  start_hook() = std::move(hook);
}

// Defined here because the unique_ptr member needs the complete HUDManager type to delete it; the
// header only declares that class.
MainWindowHudMixin::MainWindowHudMixin() = default;
MainWindowHudMixin::~MainWindowHudMixin() = default;

// Valid only while the object really is a VelmarnMainWindow, so not from this class's own
// constructor or destructor.
VelmarnMainWindow& MainWindowHudMixin::window() { return static_cast<VelmarnMainWindow&>(*this); }

void MainWindowHudMixin::toggle_hud() {
  if (m_hud_manager) {
    stop_hud();
    _sync_hud_action_state();
    return;
  }
  // The folders live in the database: one that cannot be reached must not
  // read as "nothing configured", which would send the user to import.
  QStringList folders;
  try {
    folders = SettingsDialog::_load_auto_import_paths_checked();
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Avvio HUD annullato: database non raggiungibile: {}", e.what());
    show_warning(&window(), QStringLiteral("Avvia HUD"), database_unreachable_text(e));
    _sync_hud_action_state();
    return;
  }
  const QString watch_dir = first_existing_folder(folders);
  if (watch_dir.isEmpty()) {
    VLOG_WARNING(log(), "Avvio HUD annullato: nessuna cartella Hand History configurata.");
    show_warning(&window(), QStringLiteral("Avvia HUD"),
                 QStringLiteral("Nessuna cartella Hand History configurata.\n\nEffettua prima "
                                "un'importazione (manuale o automatica) per selezionare la "
                                "cartella da monitorare."));
    _sync_hud_action_state();
    return;
  }
  start_hud_inprocess(watch_dir);
  // A failed start returns normally without a manager, so this also clears the mark set by the
  // click.
  _sync_hud_action_state();
}

QString MainWindowHudMixin::_get_hud_watch_dir() const {
  QStringList folders;
  // Unlike toggle_hud(), a failed read gives the same "" as having no usable folder.
  try {
    folders = SettingsDialog::_load_auto_import_paths();
  } catch (const std::exception&) {
    return {};
  }
  return first_existing_folder(folders);
}

QString MainWindowHudMixin::first_existing_folder(const QStringList& folders) {
  for (const QString& folder : folders) {
    if (folder.isEmpty()) continue;
    std::error_code ec;
    const bool is_dir = std::filesystem::is_directory(folder.toStdString(), ec);
    // The error_code overload reports instead of throwing. A missing path falls through to the log
    // line, while other errors, such as denied access, skip the folder silently. With "", a
    // missing folder and an existing one, the third is returned.
    if (ec && ec != std::errc::no_such_file_or_directory) continue;
    if (is_dir) return folder;
    VLOG_INFO(log(), "Directory Auto-Import ignorata (inesistente): {}", folder.toStdString());
  }
  return {};
}

// Expects no manager to be held, as toggle_hud() ensures. Until the move into the member, the
// local pointer owns the new one, so an exception destroys it and hud_running() stays false.
void MainWindowHudMixin::start_hud_inprocess(const QString& watch_dir) {
  VelmarnMainWindow& w = window();
  try {
    auto manager = std::make_unique<HUDManager>(watch_dir);
    if (const auto& hook = start_hook()) hook(*manager);
    manager->start();
    // Without its tailer the HUD would never see a new hand: that is a
    // failed start, not a HUD that runs.
    if (!manager->watcher().is_watching()) {
      const std::string why = manager->watcher_start_error();
      manager->stop();
      throw std::runtime_error(fmt::format("monitoraggio della cartella {} non avviato{}{}",
                                           watch_dir.toStdString(), why.empty() ? "" : ": ", why));
    }
    m_hud_manager = std::move(manager);
    w.ui()->actionAvvia_HUD->setText(QStringLiteral("Ferma HUD"));
    print_console(fmt::format("HUD in-process avviato su: {}", watch_dir.toStdString()));
  } catch (const std::exception& e) {
    print_console(fmt::format("Errore nell'avvio dell'HUD in-process: {}", e.what()));
    show_critical(&w, QStringLiteral("Errore HUD"),
                  QStringLiteral("Impossibile avviare l'HUD: %1").arg(QString::fromUtf8(e.what())));
  }
}

void MainWindowHudMixin::stop_hud() {
  if (!m_hud_manager) return;
  try {
    // An exception here is only printed, so that the release below still happens and the HUD
    // counts as off at once, even though the object lives until the event loop deletes it.
    m_hud_manager->stop();
  } catch (const std::exception& e) {
    print_console(fmt::format("Errore durante l'arresto dell'HUD: {}", e.what()));
  }
  // Freed on the next turn: a signal of the manager may be what led here.
  m_hud_manager.release()->deleteLater();
  window().ui()->actionAvvia_HUD->setText(QStringLiteral("Avvia HUD"));
  print_console("HUD fermato");
}

void MainWindowHudMixin::refresh_hud_after_import(const QString& what, int imported) {
  if (!m_hud_manager) return;
  try {
    m_hud_manager->refresh_visible_players();
    print_console(fmt::format("HUD aggiornato dopo {} ({} mani)", what.toStdString(), imported));
  } catch (const std::exception& e) {
    print_console(fmt::format("Errore durante l'aggiornamento HUD: {}", e.what()));
  }
}

void MainWindowHudMixin::show_hud_layout_dialog() {
  // A new dialog each time, run modally; what it stores reaches the HUD with
  // the panels built afterwards.
  HUDLayoutDialog dialog(&window());
  dialog.exec();
}

void MainWindowHudMixin::_sync_hud_action_state() {
  QAction* action = window().ui()->actionAvvia_HUD;
  const bool running = hud_running();
  {
    // setChecked() would emit toggled, and a slot on that signal could start or stop the HUD
    // again. The block ends before setText(), so a changed caption is still announced to the menu.
    const QSignalBlocker block(action);
    action->setChecked(running);
  }
  action->setText(running ? QStringLiteral("Ferma HUD") : QStringLiteral("Avvia HUD"));
}

}  // namespace velmarn
