/*
 * Opens the two database dialogs from the menu and reports what they did. Both handlers follow one
 * path: check the manager, create the dialog, connect its signals, run it modally, then report the
 * result. Successful work goes through announce(), which also asks for a refresh, while opening,
 * cancelling and errors only change the status text. Exceptions are caught at each step and shown
 * in a message box.
 */
#include "GUI/database_menu_handler.h"

#include <optional>

#include <QAction>
#include <QDialog>
#include <QPointer>
#include <QStatusBar>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/_database_create_dialog.h"
#include "GUI/dialogs/_database_settings_dialog.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/message_boxes.h"
#include "config/logging_config.h"
#include "database/database_manager.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.database_menu_handler");
  return logger;
}

// In milliseconds; the status bar clears the text after 5 seconds.
constexpr int STATUS_TIMEOUT_MS = 5000;

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

DatabaseMenuHandler::DatabaseMenuHandler(VelmarnMainWindow* main_window)
    : QObject(main_window), m_main_window(main_window) {
  // A failure here leaves m_manager empty but does not stop the set-up: the actions are still
  // connected, and require_manager() tells the user when one is chosen.
  try {
    m_manager = std::make_shared<DatabaseManager>();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "ERRORE nell'istanziazione di DatabaseManager: {}", e.what());
  }
  try {
    connect_action(main_window->actionCrea_Database, "actionCrea_Database",
                   &DatabaseMenuHandler::handle_create_database);
    connect_action(main_window->actionImpostazione_Database, "actionImpostazione_Database",
                   &DatabaseMenuHandler::handle_database_settings);
    QStatusBar* bar = main_window->ui()->statusbar;
    // The bar is the connection's context object, so the connection ends with the bar and the
    // captured pointer is not used after that.
    connect(this, &DatabaseMenuHandler::status_message, bar,
            [bar](const QString& text) { bar->showMessage(text, STATUS_TIMEOUT_MS); });
  } catch (const std::exception& e) {
    show_critical(main_window, QStringLiteral("Errore di Configurazione"),
                  QStringLiteral("Impossibile configurare il menu Database: %1").arg(error_text(e)));
  }
}

DatabaseMenuHandler::~DatabaseMenuHandler() = default;

void DatabaseMenuHandler::connect_action(QAction* action, const char* name,
                                         void (DatabaseMenuHandler::*slot)()) {
  // A missing action is only logged, so the other one still gets connected.
  if (!action) {
    VLOG_ERROR(log(), "ERRORE: {} NON TROVATA nella main_window", name);
    return;
  }
  connect(action, &QAction::triggered, this, slot);
}

bool DatabaseMenuHandler::require_manager() {
  if (m_manager) return true;
  show_critical(m_main_window, QStringLiteral("Errore"),
                QStringLiteral("DatabaseManager non disponibile"));
  return false;
}

void DatabaseMenuHandler::announce(const QString& text) {
  emit status_message(text);
  emit database_changed();
}

// A dialog type used here needs a constructor taking the main window and the shared manager. The
// template is defined in this source file, so it can be instantiated only where this definition is
// visible.
template <class Dialog>
Dialog* DatabaseMenuHandler::create_dialog() {
  try {
    return new Dialog(m_main_window, m_manager);
  } catch (const std::exception& e) {
    show_critical(m_main_window, QStringLiteral("Errore Dialog"),
                  QStringLiteral("Impossibile creare il dialog: %1").arg(error_text(e)));
    return nullptr;
  }
}

// An empty result means that exec() threw. It has to stay distinct from QDialog::Rejected, which
// is 0 and means that the user cancelled.
std::optional<int> DatabaseMenuHandler::run_modal(QDialog& dialog) {
  try {
    return dialog.exec();
  } catch (const std::exception& e) {
    show_critical(m_main_window, QStringLiteral("Errore Visualizzazione"),
                  QStringLiteral("Impossibile mostrare il dialog: %1").arg(error_text(e)));
    return std::nullopt;
  }
}

void DatabaseMenuHandler::handle_create_database() {
  emit status_message(QStringLiteral("Apertura finestra creazione database..."));
  if (!require_manager()) return;
  try {
    // Held by a plain pointer because the dialog may have to outlive this call; the end of the
    // block decides when it is deleted.
    auto* dialog = create_dialog<CreateDatabaseDialog>();
    if (!dialog) return;
    // Connected before the modal run, so a creation that ends while the dialog is open is heard.
    // The connection also stays in place after a rejection, for a creation that ends later.
    connect(dialog, &CreateDatabaseDialog::database_created, this, [this](const QString& name) {
      announce(QStringLiteral("Database '%1' creato con successo").arg(name));
    });
    const std::optional<int> result = run_modal(*dialog);
    // An empty optional equals no value, so after a failed run neither branch is taken and no
    // cancellation is reported on top of the error already shown.
    if (result == QDialog::Accepted) {
      announce(QStringLiteral("Database creato con successo"));
    } else if (result) {
      emit status_message(QStringLiteral("Creazione database annullata"));
    }
    // A creation still running after a rejection is reported when it ends;
    // the dialog lives until then.
    if (dialog->creation_running()) {
      connect(dialog, &CreateDatabaseDialog::creation_ended, dialog, &QObject::deleteLater);
    } else {
      dialog->deleteLater();
    }
  } catch (const std::exception& e) {
    show_critical(m_main_window, QStringLiteral("Errore Creazione Database"),
                  QStringLiteral("Si e verificato un errore: %1").arg(error_text(e)));
    emit status_message(QStringLiteral("Errore nella creazione del database"));
  }
}

void DatabaseMenuHandler::handle_database_settings() {
  emit status_message(QStringLiteral("Apertura finestra impostazioni database..."));
  if (!require_manager()) return;
  try {
    // Unlike the creation dialog, this one ends with the function: the unique_ptr deletes it on
    // each way out, including the early return and an exception.
    std::unique_ptr<DatabaseSettingsDialog> dialog(create_dialog<DatabaseSettingsDialog>());
    if (!dialog) return;
    // These three signals arrive while exec() is still running, so the refresh follows each change
    // at once instead of waiting for the dialog to close.
    connect(dialog.get(), &DatabaseSettingsDialog::settings_changed, this,
            [this] { announce(QStringLiteral("Impostazioni database aggiornate")); });
    connect(dialog.get(), &DatabaseSettingsDialog::database_reset, this,
            [this] { announce(QStringLiteral("Database resettato con successo")); });
    connect(dialog.get(), &DatabaseSettingsDialog::database_deleted, this, [this](const QString& name) {
      announce(QStringLiteral("Database '%1' eliminato con successo").arg(name));
    });
    const std::optional<int> result = run_modal(*dialog);
    if (!result) return;
    // Only the text is set here, without database_changed: closing the dialog asks for no refresh
    // of its own, and changes made inside it were announced by the connections above.
    emit status_message(*result == QDialog::Accepted
                            ? QStringLiteral("Impostazioni database aggiornate")
                            : QStringLiteral("Modifica impostazioni annullata"));
  } catch (const std::exception& e) {
    show_critical(m_main_window, QStringLiteral("Errore Impostazioni Database"),
                  QStringLiteral("Si e verificato un errore: %1").arg(error_text(e)));
    emit status_message(QStringLiteral("Errore nelle impostazioni del database"));
  }
}

}  // namespace velmarn
