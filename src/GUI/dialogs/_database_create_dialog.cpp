/*
 * Collects the connection details of a PostgreSQL server, tries them out and has a new database
 * created there. The constructor builds the form with starting values from the manager's current
 * configuration; after that the buttons drive everything. A connection test runs directly in the
 * calling thread, while a creation is handed to a DatabaseWorkerThread whose signals come back to
 * the dialog. m_running spans the life of that thread and blocks a second creation, and
 * m_creating_name keeps the requested name until the result is announced.
 */
#include "GUI/dialogs/_database_create_dialog.h"

#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "GUI/detached_workers.h"
#include "GUI/dialogs/_database_dialog_parts.h"
#include "GUI/dialogs/_database_worker.h"
#include "GUI/message_boxes.h"
#include "config/environment_config.h"
#include "config/logging_config.h"
#include "database/database_manager.h"

namespace velmarn {
namespace {

// The logger is fetched on the first call and kept in a function-local static, so nothing is
// requested from the logging setup while the program's globals are still being initialised.
auto& log() {
  static auto logger = get_logger("GUI.database_create_dialog");
  return logger;
}

// The length is passed explicitly because a string_view need not end in a null character. The
// bytes are read as UTF-8.
QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CreateDatabaseDialog::CreateDatabaseDialog(QWidget* parent, std::shared_ptr<DatabaseManager> manager)
    : QDialog(parent), m_manager(std::move(manager)) {
  setWindowTitle(QStringLiteral("Crea Nuovo Database"));
  setModal(true);
  resize(450, 350);
  build_ui();
}

CreateDatabaseDialog::~CreateDatabaseDialog() {
  // Only reached under a running creation when the program ends: the
  // creation finishes on its own and its result goes nowhere.
  if (DatabaseWorkerThread* worker = m_worker) {
    // The null signal and slot act as wildcards: every connection from the worker to this dialog
    // goes. It comes before the hand-over because the connected lambdas capture this. m_worker is
    // a QPointer, so a worker already deleted reads as null and is skipped.
    QObject::disconnect(worker, nullptr, this, nullptr);
    if (worker->isRunning()) detach_running_worker(worker);
  }
}

// Runs once, from the constructor. The widgets get a Qt parent here, which deletes them, so the
// member pointers own nothing.
void CreateDatabaseDialog::build_ui() {
  auto* layout = new QVBoxLayout(this);
  add_database_dialog_title(this, layout, QStringLiteral("Crea un nuovo database PostgreSQL"));

  auto* group = new QGroupBox(QStringLiteral("Configurazione Database"), this);
  auto* grid = new QGridLayout(group);
  m_name = new QLineEdit(group);
  m_name->setPlaceholderText(QStringLiteral("es. pokerdb_nuovo"));
  // The server in use is proposed: a new database normally goes beside the
  // current one.
  std::optional<DisplayedDatabaseConfig> current;
  // A configuration that cannot be read must not keep the dialog from opening: current stays empty
  // and each field below falls back to its default.
  try {
    if (m_manager) current = m_manager->get_current_config();
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Configurazione corrente non disponibile: {}", e.what());
  }
  bool port_ok = false;
  // The configured port is text. "abc" leaves port_ok false; "70000" converts but fails the range
  // test below. Both end in DEFAULT_DB_PORT.
  const int current_port = current ? q(current->port).toInt(&port_ok) : 0;
  m_host = new QLineEdit(current && !current->host.empty() ? q(current->host)
                                                           : QStringLiteral("localhost"),
                         group);
  m_port = new QSpinBox(group);
  // The range has to be set before the value: a new QSpinBox stops at 99, so a port such as 5432
  // would be cut down to 99.
  m_port->setRange(1, 65535);
  m_port->setValue(port_ok && current_port >= 1 && current_port <= 65535 ? current_port
                                                                         : DEFAULT_DB_PORT);
  m_user = new QLineEdit(current && !current->user.empty() ? q(current->user) : q(DEFAULT_DB_USER),
                         group);
  // Never pre-filled: a password the user did not type is not shown.
  m_password = new QLineEdit(group);
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setPlaceholderText(QStringLiteral("Password PostgreSQL"));
  m_create_tables = new QCheckBox(QStringLiteral("Crea automaticamente le tabelle Velmarn"), group);
  m_create_tables->setChecked(true);
  int row = 0;
  // The order of the pairs is the order of the rows. Only the first pair spells out its type, from
  // which the list's element type is deduced. After five fields row is 5, where the checkbox goes,
  // spanning both columns.
  for (auto [label, field] : {std::pair<const char*, QWidget*>{"Nome Database:", m_name},
                              {"Host:", m_host},
                              {"Porta:", m_port},
                              {"Username:", m_user},
                              {"Password:", m_password}}) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), group), row, 0);
    grid->addWidget(field, row, 1);
    ++row;
  }
  grid->addWidget(m_create_tables, row, 0, 1, 2);
  layout->addWidget(group);

  m_progress = new QProgressBar(this);
  m_progress->hide();
  layout->addWidget(m_progress);
  m_status = new QLabel(this);
  m_status->setStyleSheet(QStringLiteral("color: blue;"));
  m_status->setWordWrap(true);
  layout->addWidget(m_status);
  layout->addStretch();

  auto* buttons = new QHBoxLayout();
  m_test_button = new QPushButton(QStringLiteral("Testa Connessione"), this);
  m_create_button = new QPushButton(QStringLiteral("Crea Database"), this);
  // As the default button it also answers Enter pressed in one of the text fields.
  m_create_button->setDefault(true);
  m_cancel_button = new QPushButton(QStringLiteral("Annulla"), this);
  buttons->addWidget(m_test_button);
  buttons->addStretch();
  buttons->addWidget(m_create_button);
  buttons->addWidget(m_cancel_button);
  layout->addLayout(buttons);

  connect(m_test_button, &QPushButton::clicked, this, [this] { test_connection(); });
  connect(m_create_button, &QPushButton::clicked, this, [this] { create_database(); });
  connect(m_cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

void CreateDatabaseDialog::set_status(const QString& text, const char* color) {
  m_status->setText(text);
  m_status->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(color)));
}

// Stops at the first missing field, warns and puts the focus there. Text of blanks alone counts as
// missing. The port needs no check, since the spin box always holds a number in range, and an
// empty password is allowed.
bool CreateDatabaseDialog::check_required_fields() {
  const struct {
    QLineEdit* field;
    const char* message;
  } required[] = {{m_name, "Il nome del database è obbligatorio."},
                  {m_host, "L'host è obbligatorio."},
                  {m_user, "L'username è obbligatorio."}};
  for (const auto& r : required) {
    if (r.field->text().trimmed().isEmpty()) {
      show_warning(this, QStringLiteral("Errore"), QString::fromUtf8(r.message));
      r.field->setFocus();
      return false;
    }
  }
  return true;
}

void CreateDatabaseDialog::test_connection() {
  if (!check_required_fields()) return;
  try {
    // The named database normally does not exist yet: the test reaches the
    // server through its maintenance database, as the creation does.
    DatabaseSettings settings;
    settings.host = m_host->text().trimmed().toStdString();
    settings.port = std::to_string(m_port->value());
    settings.user = m_user->text().trimmed().toStdString();
    // An empty field means the configured password, as for the creation:
    // the test checks the login the creation will use.
    settings.password = m_password->text().isEmpty() ? m_manager->config().password
                                                     : m_password->text().toStdString();
    settings.database = std::string(MAINTENANCE_DATABASE);
    AdminResult result;
    {
      // The inner block ends the wait cursor's lifetime before a message box opens; result is
      // declared outside so that it outlives the block.
      WaitCursor wait;
      result = m_manager->test_connection(settings);
    }
    const auto& [ok, message] = result;
    if (ok) {
      set_status(QStringLiteral("✓ Connessione riuscita!"), "green");
      show_information(this, QStringLiteral("Test Connessione"),
                       QStringLiteral("Connessione al server PostgreSQL riuscita!"));
    } else {
      set_status(QStringLiteral("✗ Connessione fallita"), "red");
      show_warning(this, QStringLiteral("Test Connessione"),
                   QStringLiteral("Errore di connessione:\n%1").arg(QString::fromStdString(message)));
    }
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Errore durante il test di connessione:\n%1")
                      .arg(QString::fromUtf8(e.what())));
  }
}

// The cancel button is left out on purpose of the list: it stays usable while a creation runs.
void CreateDatabaseDialog::set_inputs_enabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_host, m_port, m_user, m_password,
                                                    m_create_tables, m_test_button,
                                                    m_create_button}) {
    w->setEnabled(enabled);
  }
}

void CreateDatabaseDialog::create_database() {
  if (creation_running() || !check_required_fields()) return;
  const QString name = m_name->text().trimmed();
  const QString host = m_host->text().trimmed();
  const QString user = m_user->text().trimmed();
  const int port = m_port->value();
  // A name the creation would refuse is said before the user is asked to confirm it.
  if (!is_valid_database_name(name.toStdString())) {
    show_warning(this, QStringLiteral("Errore"), q(DATABASE_NAME_RULE_MESSAGE));
    m_name->setFocus();
    return;
  }
  // The two-argument arg fills %1 and %2 in a single pass, so a "%2" inside the name is not
  // replaced in turn. The port then takes %3 and the user %4.
  if (!ask_yes_no(this, QStringLiteral("Conferma Creazione"),
                  QStringLiteral("Sei sicuro di voler creare il database '%1'?\n\nHost: %2:%3\n"
                                 "Username: %4")
                      .arg(name, host)
                      .arg(port)
                      .arg(user))) {
    return;
  }
  set_inputs_enabled(false);
  // A range of 0 to 0 turns the bar into a busy indicator, as no progress figure is available.
  m_progress->setRange(0, 0);
  m_progress->show();
  set_status(QStringLiteral("Creazione database in corso..."), "blue");
  m_creating_name = name;
  VLOG_INFO(log(), "Creazione database '{}' su {}:{} (utente {})", name.toStdString(),
            host.toStdString(), port, user.toStdString());
  // The arguments are positional: name, host, port as text, user, password, table flag. The
  // password goes untrimmed, since blanks may belong to it.
  auto* worker = new DatabaseWorkerThread(
      QStringLiteral("create_database"),
      {name, host, QString::number(port), user, m_password->text(), m_create_tables->isChecked()},
      m_manager);
  m_worker = worker;
  connect(worker, &DatabaseWorkerThread::operation_finished, this,
          [this](bool ok, const QString& message) { on_creation_finished(ok, message); });
  // The dialog is the context object, so this runs in the dialog's thread although the worker
  // emits the signal, and m_running needs no lock. The flag falls when the thread ends, not when
  // the result arrives.
  connect(worker, &QThread::finished, this, [this] {
    m_running = false;
    emit creation_ended();
  });
  m_running = true;
  // Started last, with m_worker, both connections and m_running in place, so no signal can be
  // missed and the destructor can find the thread.
  worker->start();
}

// The inputs are enabled again for either outcome. A failure leaves the dialog open with the typed
// values for another try, which create_database accepts once m_running is false. On success
// database_created goes out before accept, so its listeners hear of the new database before the
// dialog reports acceptance.
void CreateDatabaseDialog::on_creation_finished(bool success, const QString& message) {
  m_progress->hide();
  set_inputs_enabled(true);
  if (success) {
    set_status(QStringLiteral("✓ Database creato con successo!"), "green");
    show_information(this, QStringLiteral("Successo"), message);
    emit database_created(m_creating_name);
    accept();
  } else {
    set_status(QStringLiteral("✗ Creazione fallita"), "red");
    show_critical(this, QStringLiteral("Errore"), message);
  }
}

}  // namespace velmarn
