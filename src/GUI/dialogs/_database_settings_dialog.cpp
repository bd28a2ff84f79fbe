/*
 * Lists the server's databases and lets the user switch to, delete or reset one through the shared
 * DatabaseManager. The first showing starts one background read whose result comes back by signal;
 * later reads run on the GUI thread under a wait cursor. Both end in apply_list, which fills the
 * combo and enables the buttons. The text of the active-database label decides what each operation
 * allows, so it must be current before a list is applied. Operations ask for confirmation, go
 * through run_operation and emit their signal only after success.
 */
#include "GUI/dialogs/_database_settings_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>

#include "GUI/detached_workers.h"
#include "GUI/dialogs/_database_dialog_parts.h"
#include "GUI/message_boxes.h"
#include "GUI/widgets/bidi_text.h"
#include "config/logging_config.h"
#include "database/database_manager.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.database_settings_dialog");
  return logger;
}

constexpr int LOADER_CLOSE_WAIT_MS = 2000;
const QString NOT_AVAILABLE = QStringLiteral("N/A");

QString q(const std::string& text) { return QString::fromStdString(text); }

// A list that could not be read is said, not shown as a server without databases.
QString list_error_text(const std::exception& e) {
  return database_error_text(e, QStringLiteral("Errore nel caricamento lista database: "));
}

// Converts to plain Qt types so the list can travel in a signal from the loader thread to the GUI
// thread, where a queued call copies its arguments. apply_list reads the same two keys back, so a
// key renamed here has to be renamed there.
QVariantList to_entries(const std::vector<DatabaseListEntry>& list) {
  QVariantList out;
  for (const auto& entry : list) {
    QVariantMap map;
    map.insert(QStringLiteral("name"), q(entry.name));
    map.insert(QStringLiteral("size"), q(entry.size));
    out << map;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loader

DatabaseListLoader::DatabaseListLoader(std::shared_ptr<DatabaseManager> manager)
    : m_manager(std::move(manager)) {
  // The thread object belongs to the thread that created it, so finished reaches it there as a
  // queued call and deletion happens in that event loop. Pointers to a loader must therefore
  // tolerate its disappearance, as the dialog's QPointer does.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

// Destroying a QThread that still runs aborts the program, so this blocks until run has returned;
// on a finished thread it returns at once.
DatabaseListLoader::~DatabaseListLoader() { wait(); }

void DatabaseListLoader::run() {
  // An exception that escaped run would end the program, so a std::exception becomes a loaded
  // signal with false, an empty list and a ready-made text.
  try {
    emit loaded(true, to_entries(m_manager->list_databases_checked()), QString());
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel caricamento lista database (background): {}", e.what());
    emit loaded(false, {}, list_error_text(e));
  }
}

// ---------------------------------------------------------------------------
// Dialog

DatabaseSettingsDialog::DatabaseSettingsDialog(QWidget* parent,
                                               std::shared_ptr<DatabaseManager> manager)
    : QDialog(parent), m_manager(std::move(manager)) {
  setWindowTitle(QStringLiteral("Impostazioni Database"));
  setModal(true);
  resize(500, 400);
  // The widgets must exist first, because load_current_config writes to labels that are null until
  // build_ui has run.
  build_ui();
  load_current_config();
}

// Zero means no waiting: a loader still running is detached and finishes alone.
DatabaseSettingsDialog::~DatabaseSettingsDialog() { release_loader(0); }

void DatabaseSettingsDialog::build_ui() {
  auto* layout = new QVBoxLayout(this);
  add_database_dialog_title(this, layout, QStringLiteral("Impostazioni Database"));

  auto* selection = new QGroupBox(QStringLiteral("Selezione Database"), this);
  auto* grid = new QGridLayout(selection);
  grid->addWidget(new QLabel(QStringLiteral("Database Disponibili:"), selection), 0, 0);
  m_combo = new QComboBox(selection);
  m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  grid->addWidget(m_combo, 0, 1);
  m_refresh_button = new QPushButton(QStringLiteral("Aggiorna Lista"), selection);
  grid->addWidget(m_refresh_button, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Database Attivo:"), selection), 1, 0);
  m_active = new QLabel(NOT_AVAILABLE, selection);
  m_active->setStyleSheet(
      QStringLiteral("font-weight: bold; color: blue; background-color: #e8f4fd;"
                     " border: 1px solid #0078d4; padding: 5px;"));
  grid->addWidget(m_active, 1, 1, 1, 2);
  layout->addWidget(selection);

  auto* operations = new QGroupBox(QStringLiteral("Operazioni Database"), this);
  auto* op_layout = new QHBoxLayout(operations);
  m_switch_button = new QPushButton(QStringLiteral("Cambia Database"), operations);
  m_delete_button = new QPushButton(QStringLiteral("Elimina Database"), operations);
  // Faded while disabled: a full colour would look pressable without a list.
  m_delete_button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: #dc3545; color: white; }"
                     " QPushButton:disabled { background-color: #eeb3b9; color: #fbeaec; }"));
  m_reset_button = new QPushButton(QStringLiteral("Reset Database"), operations);
  m_reset_button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: #fd7e14; color: white; }"
                     " QPushButton:disabled { background-color: #fdd3b0; color: #fff3e8; }"));
  for (QPushButton* b : {m_switch_button, m_delete_button, m_reset_button}) {
    // They stay disabled until apply_list finds at least one database, so nothing can be clicked
    // before there is a selection.
    b->setEnabled(false);
    op_layout->addWidget(b);
  }
  layout->addWidget(operations);

  auto* current = new QGroupBox(QStringLiteral("Configurazione Corrente"), this);
  auto* current_grid = new QGridLayout(current);
  current_grid->addWidget(new QLabel(QStringLiteral("Host Corrente:"), current), 0, 0);
  m_host = new QLabel(NOT_AVAILABLE, current);
  current_grid->addWidget(m_host, 0, 1);
  current_grid->addWidget(new QLabel(QStringLiteral("Porta Corrente:"), current), 1, 0);
  m_port = new QLabel(NOT_AVAILABLE, current);
  current_grid->addWidget(m_port, 1, 1);
  current_grid->setColumnStretch(1, 1);
  layout->addWidget(current);

  m_status = new QLabel(this);
  m_status->setWordWrap(true);
  layout->addWidget(m_status);
  layout->addStretch();

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* close_button = new QPushButton(QStringLiteral("Chiudi"), this);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  connect(m_refresh_button, &QPushButton::clicked, this, &DatabaseSettingsDialog::refresh_list);
  connect(m_switch_button, &QPushButton::clicked, this, &DatabaseSettingsDialog::switch_database);
  connect(m_delete_button, &QPushButton::clicked, this, &DatabaseSettingsDialog::delete_database);
  connect(m_reset_button, &QPushButton::clicked, this, &DatabaseSettingsDialog::reset_database);
  connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { on_selection_changed(); });
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
}

void DatabaseSettingsDialog::set_status(const QString& text, const char* color) {
  m_status->setText(text);
  m_status->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(color)));
}

// Fills the three labels from the manager, or sets all of them to N/A so that old values don't
// remain. A missing manager leaves the status text alone, a missing configuration shows orange
// text and an exception red.
void DatabaseSettingsDialog::load_current_config() {
  auto all_na = [this] {
    for (QLabel* label : {m_active, m_host, m_port}) label->setText(NOT_AVAILABLE);
  };
  if (!m_manager) {
    all_na();
    return;
  }
  try {
    const auto config = m_manager->get_current_config();
    if (!config) {
      all_na();
      set_status(QStringLiteral("Nessuna configurazione database trovata"), "orange");
      return;
    }
    m_active->setText(q(config->database));
    m_host->setText(q(config->host));
    m_port->setText(q(config->port));
  } catch (const std::exception& e) {
    all_na();
    set_status(QStringLiteral("Errore nel caricamento configurazione: %1").arg(QString::fromUtf8(e.what())),
               "red");
  }
}

void DatabaseSettingsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Painted first, then the server is asked.
  QTimer::singleShot(0, this, [this] { start_background_load(); });
}

void DatabaseSettingsDialog::start_background_load() {
  // showEvent runs at each showing, but the flag lets only the first one through. It is not reset,
  // so after a failure the list is read again only by refresh_list. Without a manager the flag
  // stays false and nothing starts.
  if (m_list_requested || !m_manager) return;
  m_list_requested = true;
  set_status(QStringLiteral("Caricamento database disponibili..."), "#555");
  auto* loader = new DatabaseListLoader(m_manager);
  // Connected before start so the result can't be missed. The dialog is the context object, so the
  // lambda runs on the dialog's thread and the connection ends with the dialog.
  connect(loader, &DatabaseListLoader::loaded, this,
          [this](bool ok, const QVariantList& list, const QString& error) {
            on_loaded(ok, list, error);
          });
  m_loader = loader;
  loader->start();
}

void DatabaseSettingsDialog::on_loaded(bool success, const QVariantList& databases,
                                       const QString& error) {
  apply_list(success ? databases : QVariantList());
  if (!success) {
    // Kept so that a later successful refresh_list can recognise this text in the status label and
    // clear it without touching a different message.
    m_list_error = error;
    set_status(error, "red");
  } else if (m_status->text().startsWith(QStringLiteral("Caricamento"))) {
    // Only the text set by the load itself is removed; a message that replaced it while the thread
    // ran stays.
    m_status->clear();
  }
  emit list_loaded();
}

void DatabaseSettingsDialog::apply_list(const QVariantList& databases) {
  {
    // Clearing and filling change the current index, and unblocked signals would call
    // on_selection_changed with half a list. The inner braces lift the block before the buttons
    // are set.
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    for (const QVariant& entry : databases) {
      const QVariantMap map = entry.toMap();
      const QString name = map.value(QStringLiteral("name")).toString();
      QString size = map.value(QStringLiteral("size")).toString();
      if (size.isEmpty()) size = NOT_AVAILABLE;
      // The label is for reading, while the item data holds the raw name: "hands" with an empty
      // size shows as "hands (N/A)", and selected_name still returns "hands".
      m_combo->addItem(QStringLiteral("%1 (%2)").arg(bidi_isolated(name), size), name);
    }
    const int active = m_combo->findData(m_active->text());
    // Without a match, for instance when the label says N/A, the first entry stays selected, since
    // Qt selects it when an item enters an empty combo.
    if (active >= 0) m_combo->setCurrentIndex(active);
  }
  const bool any = m_combo->count() > 0;
  // Set directly, because the blocked signals skipped on_selection_changed. One entry is enough to
  // enable all three; the finer checks wait until a click.
  for (QPushButton* b : {m_switch_button, m_delete_button, m_reset_button}) b->setEnabled(any);
}

void DatabaseSettingsDialog::on_selection_changed() {
  if (m_combo->currentText().isEmpty()) return;
  m_switch_button->setEnabled(selected_name() != m_active->text());
}

// Empty when nothing is selected, since an invalid variant converts to an empty string; the
// operations test for that first.
QString DatabaseSettingsDialog::selected_name() const { return m_combo->currentData().toString(); }

// Reads the list again on the GUI thread, so the window is blocked until the server answers. The
// wait cursor lives inside the try block and is gone before the catch body runs. On failure the
// old entries are removed, so no operation can act on an outdated list.
void DatabaseSettingsDialog::refresh_list() {
  if (!m_manager) return;
  try {
    WaitCursor wait;
    apply_list(to_entries(m_manager->list_databases_checked()));
    // The list answers again: an earlier failure's text goes.
    if (!m_list_error.isEmpty() && m_status->text() == m_list_error) m_status->clear();
    m_list_error.clear();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel caricamento lista database: {}", e.what());
    apply_list({});
    m_list_error = list_error_text(e);
    set_status(m_list_error, "red");
  }
}

void DatabaseSettingsDialog::switch_database() {
  const QString selected = selected_name();
  if (selected.isEmpty()) {
    show_warning(this, QStringLiteral("Errore"), QStringLiteral("Nessun database selezionato."));
    return;
  }
  // Checked here as well as by the button state, since the slot is public and apply_list can leave
  // the button enabled on the active database.
  if (selected == m_active->text()) {
    show_information(this, QStringLiteral("Informazione"),
                     QStringLiteral("Il database selezionato e gia quello corrente."));
    return;
  }
  if (!ask_yes_no(this, QStringLiteral("Conferma Cambio Database"),
                  QStringLiteral("Sei sicuro di voler cambiare dal database '%1' al database "
                                 "'%2'?\n\nQuesto aggiornera la configurazione corrente.")
                      .arg(m_active->text(), selected))) {
    return;
  }
  {
    // A missing manager and a manager without a configuration both become nullopt, so one check
    // covers both, and past it m_manager can be used without another test.
    const auto shown = m_manager ? m_manager->get_current_config() : std::nullopt;
    if (!shown) {
      show_critical(this, QStringLiteral("Errore"),
                    QStringLiteral("Impossibile ottenere la configurazione corrente."));
      return;
    }
    // The password comes from the manager's own settings, never from the
    // masked text of the shown configuration.
    DatabaseSettings wanted;
    wanted.host = shown->host;
    wanted.port = shown->port;
    wanted.user = shown->user;
    wanted.password = m_manager->config().password;
    wanted.database = selected.toStdString();
    QStringList missing;
    const std::pair<const char*, const std::string*> fields[] = {
        {"host", &wanted.host},
        {"port", &wanted.port},
        {"user", &wanted.user},
        {"password", &wanted.password},
        {"database", &wanted.database}};
    for (const auto& [key, value] : fields) {
      // A value counts as missing when it is empty or N/A: with an empty port and the user "N/A",
      // the box lists "port, user" and configure_database is not called.
      if (value->empty() || *value == "N/A") missing << QString::fromLatin1(key);
    }
    if (!missing.isEmpty()) {
      show_critical(this, QStringLiteral("Errore"),
                    QStringLiteral("Configurazione incompleta. Campi mancanti: %1\nVerifica le "
                                   "impostazioni del database.")
                        .arg(missing.join(QStringLiteral(", "))));
      return;
    }
    if (!run_operation(QStringLiteral("Errore nel cambio database:\n"),
                       QStringLiteral("Errore durante il cambio database:\n"),
                       QStringLiteral("Database cambiato con successo a '%1'!").arg(selected),
                       [&] { return m_manager->configure_database(wanted); })) {
      return;
    }
  }
  // The order matters: refresh_list selects the entry that matches the active label, so the label
  // has to show the new database first. The signal goes out last, once both have been reread.
  load_current_config();
  refresh_list();
  emit settings_changed();
}

// The name is taken once at the start, so the checks, the prompts and the operation all concern
// the same database.
void DatabaseSettingsDialog::delete_database() {
  const QString selected = selected_name();
  // This also covers a missing manager: without one nothing here fills the combo, so the code
  // below uses m_manager untested.
  if (selected.isEmpty()) {
    show_warning(this, QStringLiteral("Errore"), QStringLiteral("Nessun database selezionato."));
    return;
  }
  if (selected == m_active->text()) {
    show_warning(this, QStringLiteral("Errore"),
                 QStringLiteral("Non puoi eliminare il database attualmente in uso.\n\nCambia prima "
                                "ad un altro database."));
    return;
  }
  if (!ask_yes_no(this, QStringLiteral("ATTENZIONE: Eliminazione Database"),
                  QStringLiteral("SEI SICURO di voler ELIMINARE DEFINITIVAMENTE il database "
                                 "'%1'?\n\nTUTTI I DATI VERRANNO PERSI PER SEMPRE!\n\nQuesta "
                                 "operazione NON puo essere annullata!")
                      .arg(selected),
                  QuestionIcon::Critical)) {
    return;
  }
  const auto typed = ask_text(this, QStringLiteral("ULTIMA CONFERMA"),
                              QStringLiteral("CONFERMI di voler eliminare '%1'?\n\nDigita 'ELIMINA' "
                                             "per confermare:")
                                  .arg(selected));
  // The comparison is exact and case-sensitive, so "elimina" ends the method without a message, as
  // does an answer without a value.
  if (!typed || *typed != QLatin1String("ELIMINA")) return;
  if (!run_operation(QStringLiteral("Errore nell'eliminazione database:\n"),
                     QStringLiteral("Errore durante l'eliminazione:\n"),
                     QStringLiteral("Database '%1' eliminato con successo!").arg(selected),
                     [&] { return m_manager->delete_database(selected.toStdString(), true); })) {
    return;
  }
  refresh_list();
  emit database_deleted(selected);
}

void DatabaseSettingsDialog::reset_database() {
  const QString selected = selected_name();
  if (selected.isEmpty()) {
    show_warning(this, QStringLiteral("Errore"), QStringLiteral("Nessun database selezionato."));
    return;
  }
  if (!ask_yes_no(this, QStringLiteral("ATTENZIONE: Reset Database"),
                  QStringLiteral("SEI SICURO di voler RESETTARE il database '%1'?\n\nTUTTI I DATI "
                                 "VERRANNO ELIMINATI!\n\nVerranno cancellate:\n- Tutte le mani "
                                 "importate\n- Tutte le statistiche\n- Tutti i dati dei "
                                 "giocatori\n- Tutte le sessioni\n\nQuesta operazione NON puo "
                                 "essere annullata!")
                      .arg(selected),
                  QuestionIcon::Critical)) {
    return;
  }
  // The manager's reset is given no database name, so this comparison is what ties the operation
  // to the database named in the prompt.
  if (selected != m_active->text()) {
    show_information(this, QStringLiteral("Informazione"),
                     QStringLiteral("Il reset e disponibile solo per il database corrente.\n\nPer "
                                    "resettare '%1', cambia prima a quel database.")
                         .arg(selected));
    return;
  }
  if (!run_operation(QStringLiteral("Errore nel reset database:\n"),
                     QStringLiteral("Errore durante il reset:\n"),
                     QStringLiteral("Database '%1' resettato con successo!").arg(selected),
                     [&] { return m_manager->reset_database(true); })) {
    return;
  }
  emit database_reset();
}

// Folds three outcomes into one bool, and callers go on to reload and emit signals only on true. A
// refusal and an exception both give false but carry different leads, so the box tells them apart.
bool DatabaseSettingsDialog::run_operation(const QString& refused_lead, const QString& error_lead,
                                           const QString& success_text,
                                           const std::function<AdminResult()>& operation) {
  try {
    AdminResult result;
    {
      // The inner scope restores the normal cursor before a message box opens; otherwise the wait
      // cursor would also cover the box.
      WaitCursor wait;
      result = operation();
    }
    if (!result.first) {
      show_critical(this, QStringLiteral("Errore"), refused_lead + q(result.second));
      return false;
    }
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore"), error_lead + QString::fromUtf8(e.what()));
    return false;
  }
  show_information(this, QStringLiteral("Successo"), success_text);
  return true;
}

// Cuts the tie between dialog and loader, after giving the loader up to wait_ms to finish. A null
// pointer means that no load was started, that it was released earlier or that the loader has
// already deleted itself, so closeEvent and the destructor can both call this.
void DatabaseSettingsDialog::release_loader(int wait_ms) {
  DatabaseListLoader* loader = m_loader;
  if (!loader) return;
  if (wait_ms > 0) loader->wait(wait_ms);
  // Not ours to destroy: it ends (and deletes itself) on its own.
  QObject::disconnect(loader, nullptr, this, nullptr);
  // Nothing here interrupts a thread that is still waiting on the server, so it is handed over and
  // the dialog can go away before it ends.
  if (loader->isRunning()) detach_running_worker(loader);
  m_loader = nullptr;
}

void DatabaseSettingsDialog::closeEvent(QCloseEvent* event) {
  release_loader(LOADER_CLOSE_WAIT_MS);
  QDialog::closeEvent(event);
}

}  // namespace velmarn
