/*
 * Drives the dialogs for creating, switching, resetting and deleting databases against a real
 * PostgreSQL server, partly through the main window's menu and partly by building a dialog
 * directly. Answers to confirmations and typed prompts are queued before the click that asks for
 * them, and the recorded texts are then compared. A dialog opened from the menu blocks in its own
 * event loop, so the checks run inside it from a timer and must leave it on its way to closing.
 * The unreachable-server tests build a DatabaseManager while the configuration points elsewhere,
 * then restore the configuration at once.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>

#include <algorithm>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include "GUI/GUI_principale.h"
#include "GUI/database_menu_handler.h"
#include "GUI/detached_workers.h"
#include "GUI/dialogs/_database_create_dialog.h"
#include "GUI/dialogs/_database_settings_dialog.h"
#include "GUI/dialogs/main_window.h"
#include "admin_windows/admin_test_support.h"
#include "config/environment_config.h"
#include "database/database_manager.h"
#include "support/scratch_cluster.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::wait_until;
using testing::with_modal;

// Looks in the server's catalogue over the admin connection, so the answer does not depend on
// which database the program has active.
bool database_exists(const std::string& name) {
  auto admin = testing::TestDatabase::admin_connection();
  return !admin.exec("SELECT 1 FROM pg_database WHERE datname = $1", name).empty();
}

// Each test gets a fresh fixture, hence empty recorders and no created database.
class DatabaseMenuTest : public testing::DatabaseTest {
 protected:
  // Drops the created database only if it is still there: the full menu test deletes it as its
  // last step, while a run that stopped earlier leaves it behind. The existence check avoids
  // dropping it twice.
  void TearDown() override {
    if (!m_created.empty() && database_exists(m_created)) testing::TestDatabase::drop_database(m_created);
    DatabaseTest::TearDown();
  }

  // Runs the settings dialog from the menu; body acts once its list is loaded.
  void with_settings(VelmarnMainWindow& window,
                     const std::function<void(DatabaseSettingsDialog&)>& body) {
    // The trigger does not return until the dialog closes, so everything in the second lambda runs
    // before the two checks below it.
    const bool seen = with_modal<DatabaseSettingsDialog>(
        [&] { window.actionImpostazione_Database->trigger(); },
        [&](DatabaseSettingsDialog& d) {
          EXPECT_TRUE(wait_until([&] { return d.database_combo()->count() > 0; }));
          // The label shows a loading text while the list is fetched; empty means the load ended
          // without an error to report.
          EXPECT_TRUE(d.status_label()->text().isEmpty());
          body(d);
          // Ends the dialog's event loop; without it the menu command would never return. What the
          // body switched, reset or deleted stays done, although the status bar then reports a
          // cancelled change.
          d.reject();
        });
    // If the dialog never appeared, the body and all its checks were skipped, which only this line
    // would reveal.
    EXPECT_TRUE(seen);
    EXPECT_EQ(window.statusBar()->currentMessage(), "Modifica impostazioni annullata");
  }

  // Finds the entry by its item data, which holds the plain database name. A failed assertion
  // leaves only this helper, so index -1 is never set.
  static void select(DatabaseSettingsDialog& d, const std::string& name) {
    const int index = d.database_combo()->findData(QString::fromStdString(name));
    ASSERT_GE(index, 0) << name;
    d.database_combo()->setCurrentIndex(index);
  }

  // Declared before any window a test creates, so the recorders are still alive when the test's
  // windows are destroyed.
  testing::RecordedMessages boxes;
  testing::RecordedPrompts prompts;
  // Empty means TearDown has nothing to drop.
  std::string m_created;
};

// The four steps build on each other: the database created first is the one switched away from,
// refused for reset and finally deleted, so their order matters.
TEST_F(DatabaseMenuTest, CreateSwitchResetAndDeleteThroughTheMenuEachRefreshTheWindow) {
  const std::string original = database_name();
  VelmarnMainWindow window;
  bool started = false;
  // Connected before show() so that the signal cannot be missed.
  QObject::connect(&window, &VelmarnMainWindow::startup_loading_finished, [&] { started = true; });
  window.show();
  ASSERT_TRUE(wait_until([&] { return started; }));
  ASSERT_NE(window.database_menu_handler(), nullptr);
  // Both counters run over the whole test. Creation brings `changed` to 2, then the switch, the
  // reset and the deletion add one each: 3, 4, 5.
  int changed = 0, refreshed = 0;
  QObject::connect(window.database_menu_handler(), &DatabaseMenuHandler::database_changed,
                   [&] { ++changed; });
  QObject::connect(&window, &VelmarnMainWindow::refresh_finished, [&] { ++refreshed; });
  // Compares with the count taken before the step, so a refresh that finished while the dialog was
  // still open counts as well.
  auto refresh_after = [&](int before) { return wait_until([&] { return refreshed > before; }); };

  // Create: the new database, with the schema, becomes the active one.
  m_created = testing::TestDatabase::unique_name();
  // Copied while the original database is active; it supplies the server fields of the form and,
  // at the end, the password to look for in the messages.
  const DatabaseConfig config = get_database_config();
  // The one answer is for the confirmation that precedes the creation.
  boxes.answers = {true};
  int before = refreshed;
  EXPECT_TRUE(with_modal<CreateDatabaseDialog>(
      [&] { window.actionCrea_Database->trigger(); },
      [&](CreateDatabaseDialog& d) {
        EXPECT_TRUE(d.password_edit()->text().isEmpty());  // never pre-filled
        EXPECT_EQ(d.user_edit()->text(), "postgres");
        d.name_edit()->setText(QString::fromStdString(m_created));
        d.host_edit()->setText(QString::fromStdString(config.host));
        d.port_spin()->setValue(config.port);
        d.user_edit()->setText(QString::fromStdString(config.user));
        // The click returns while the creation is still running. The body does not reject the
        // dialog, so the menu command returns only because a successful creation closes the dialog
        // by itself.
        d.create_button()->click();
        EXPECT_TRUE(d.creation_running());
        EXPECT_FALSE(d.create_button()->isEnabled());
      }));
  EXPECT_EQ(boxes.messages.last(),
            QString::fromStdString("Successo: Database '" + m_created +
                                   "' creato con successo e tabelle inizializzate"));
  EXPECT_EQ(window.statusBar()->currentMessage(), "Database creato con successo");
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(refresh_after(before));
  EXPECT_EQ(get_database_config().database, m_created);
  {
    // The connection helper has to follow the new configuration, not hand out a connection to the
    // former database.
    auto conn = get_postgres_connection();
    EXPECT_EQ(conn->database_name(), m_created);
    // to_regclass gives NULL for a missing table instead of an error, so a database without the
    // schema fails this check cleanly.
    EXPECT_TRUE(conn->exec("SELECT to_regclass('public.hands') IS NOT NULL").scalar<bool>());
  }

  // Switch back to the original database.
  before = refreshed;
  with_settings(window, [&](DatabaseSettingsDialog& d) {
    EXPECT_EQ(d.active_label()->text(), QString::fromStdString(m_created));
    EXPECT_EQ(d.database_combo()->currentData().toString(), QString::fromStdString(m_created));
    d.switch_database();  // the active one: nothing to do
    // Selecting the active database ends in this notice, so no answer is queued for it.
    EXPECT_EQ(boxes.messages.last(), "Informazione: Il database selezionato e gia quello corrente.");
    select(d, original);
    EXPECT_TRUE(d.switch_button()->isEnabled());
    boxes.answers = {true};
    d.switch_database();
    EXPECT_EQ(boxes.messages.last(),
              QString::fromStdString("Successo: Database cambiato con successo a '" + original + "'!"));
    // The label follows the switch while the dialog is still open.
    EXPECT_EQ(d.active_label()->text(), QString::fromStdString(original));
  });
  EXPECT_EQ(changed, 3);
  EXPECT_TRUE(refresh_after(before));
  EXPECT_EQ(get_database_config().database, original);

  // Reset of the active database empties it; another one is refused after
  // the confirmation.
  {
    auto conn = get_postgres_connection();
    // A row to lose: without it the zero count after the reset would prove nothing. It has to be
    // committed before other connections can see it.
    conn->exec("INSERT INTO saved_hands (hand_id) VALUES ('42')");
    conn->commit();
  }
  before = refreshed;
  with_settings(window, [&](DatabaseSettingsDialog& d) {
    select(d, m_created);
    // The confirmation is asked even for a database that is not active, so each of the two
    // attempts needs its own answer.
    boxes.answers = {true};
    d.reset_database();
    EXPECT_TRUE(boxes.messages.last().startsWith(
        "Informazione: Il reset e disponibile solo per il database corrente."));
    select(d, original);
    boxes.answers = {true};
    d.reset_database();
    EXPECT_EQ(boxes.messages.last(),
              QString::fromStdString("Successo: Database '" + original + "' resettato con successo!"));
  });
  // Two resets were attempted but the count rises only from 3 to 4: the refused one announces no
  // change.
  EXPECT_EQ(changed, 4);
  EXPECT_TRUE(refresh_after(before));
  {
    auto conn = get_postgres_connection();
    EXPECT_EQ(conn->exec("SELECT count(*) FROM saved_hands").scalar<long long>(), 0);
  }

  // Delete: never the active one; the typed word must be exactly "ELIMINA".
  before = refreshed;
  with_settings(window, [&](DatabaseSettingsDialog& d) {
    select(d, original);
    // Exactly one more box after the call means the refusal came at once, with no confirmation
    // before it.
    const int asked = static_cast<int>(boxes.messages.size());
    d.delete_database();
    EXPECT_EQ(boxes.messages.size(), asked + 1);
    EXPECT_TRUE(boxes.messages.last().startsWith(
        "Errore: Non puoi eliminare il database attualmente in uso."));
    select(d, m_created);
    // Each attempt uses one confirmation and one typed word. The lower-case word does not match,
    // so the database must survive the first attempt.
    boxes.answers = {true};
    prompts.answers = {QStringLiteral("elimina")};
    d.delete_database();
    EXPECT_TRUE(database_exists(m_created));
    boxes.answers = {true};
    prompts.answers = {QStringLiteral("ELIMINA")};
    d.delete_database();
    EXPECT_EQ(boxes.messages.last(),
              QString::fromStdString("Successo: Database '" + m_created + "' eliminato con successo!"));
    // The list is already reloaded when the call returns, without reopening the dialog.
    EXPECT_EQ(d.database_combo()->findData(QString::fromStdString(m_created)), -1);
  });
  // Two prompts for three attempts: the one on the active database never reached the typed
  // confirmation.
  EXPECT_EQ(prompts.titles, (QStringList{"ULTIMA CONFERMA", "ULTIMA CONFERMA"}));
  EXPECT_FALSE(database_exists(m_created));
  // A deletion counts as a change although the active database stays the same.
  EXPECT_EQ(changed, 5);
  EXPECT_TRUE(refresh_after(before));
  // Goes over the boxes of all four steps, successes and refusals alike.
  for (const QString& message : boxes.messages) {
    EXPECT_FALSE(message.contains(QString::fromStdString(config.password))) << message.toStdString();
  }
}

// Goes through the refusals in the order the form meets them: missing name, bad name, connection
// test, then an error that only the server can give.
TEST_F(DatabaseMenuTest, AFailedCreationKeepsTheDialogOpenAndTheActiveDatabase) {
  VelmarnMainWindow window;
  const std::string original = database_name();
  // This single answer is meant for the last creation. The earlier attempts are refused before any
  // confirmation, so they do not use it up.
  boxes.answers = {true};
  EXPECT_TRUE(with_modal<CreateDatabaseDialog>(
      [&] { window.actionCrea_Database->trigger(); },
      [&](CreateDatabaseDialog& d) {
        // Required fields first, then an existing name fails on the server.
        d.create_button()->click();
        EXPECT_EQ(boxes.messages.last(), "Errore: Il nome del database è obbligatorio.");
        // A name the creation refuses is said before any confirmation is asked.
        d.name_edit()->setText("nome con spazi");
        d.create_button()->click();
        EXPECT_EQ(boxes.messages.last(),
                  "Errore: Il nome del database può contenere solo lettere, numeri, underscore e "
                  "trattini");
        EXPECT_FALSE(boxes.messages.join('\n').contains("Conferma Creazione"));
        EXPECT_FALSE(d.creation_running());
        d.name_edit()->clear();
        d.test_button()->click();
        // The connection test also insists on a name, even though it only tries the server.
        EXPECT_TRUE(boxes.messages.last().startsWith("Errore: Il nome del database"));
        // The fixture's own database: the name passes the form's checks, so the failure has to
        // come from the server.
        d.name_edit()->setText(QString::fromStdString(original));
        // An empty password tests the configured one, which the creation uses.
        d.port_spin()->setValue(get_database_config().port);
        ASSERT_TRUE(d.password_edit()->text().isEmpty());
        d.test_button()->click();
        // The test runs within the click, so its box can be read on the next line; the creation
        // further down has to be waited for.
        EXPECT_EQ(boxes.messages.last(),
                  "Test Connessione: Connessione al server PostgreSQL riuscita!");
        EXPECT_EQ(d.status_label()->text(), "✓ Connessione riuscita!");
        // A typed password is the one tested.
        d.password_edit()->setText("not-the-password");
        d.test_button()->click();
        EXPECT_TRUE(boxes.messages.last().startsWith("Test Connessione: Errore di connessione:\n"))
            << boxes.messages.last().toStdString();
        EXPECT_EQ(d.status_label()->text(), "✗ Connessione fallita");
        // Back to the configured password, so that the creation fails because of the name and not
        // at login.
        d.password_edit()->clear();
        d.port_spin()->setValue(get_database_config().port);
        d.create_button()->click();
        EXPECT_TRUE(wait_until([&] { return !d.creation_running(); }));
        EXPECT_TRUE(boxes.messages.last().startsWith("Errore: ")) << boxes.messages.last().toStdString();
        EXPECT_EQ(d.status_label()->text(), "✗ Creazione fallita");
        // Unlike a success, a failure leaves the dialog open and usable for another try, so the
        // body has to reject it.
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.create_button()->isEnabled());
        d.reject();
      }));
  EXPECT_EQ(window.statusBar()->currentMessage(), "Creazione database annullata");
  EXPECT_EQ(get_database_config().database, original);
}

// A server that does not answer: the dialog opens at once, the list stays
// empty with the buttons disabled, and closing waits at most 2 s for the
// loader, whose late answer goes nowhere.
// The list holds only databases of the program: never the server's own
// maintenance database or a template, which cannot be switched to or
// deleted usefully. A server that cannot be reached is said in the dialog,
// and the creation form proposes the server in use.
TEST_F(DatabaseMenuTest, TheListLeavesOutTheServersOwnDatabasesAndSaysAnUnreachableServer) {
  {
    // Uses the real server, before the configuration is pointed elsewhere.
    DatabaseManager manager;
    std::vector<std::string> names;
    for (const auto& entry : manager.list_databases_checked()) names.push_back(entry.name);
    // Finding the fixture's database first shows that the list is not simply empty, which would
    // let the absence checks below pass.
    EXPECT_NE(std::find(names.begin(), names.end(), database_name()), names.end());
    for (const char* own : {"postgres", "template0", "template1"}) {
      EXPECT_EQ(std::find(names.begin(), names.end(), own), names.end()) << own;
    }
  }
  // Nothing listens on this port, so a connection is refused at once instead of timing out.
  const int port = testing::free_local_port();
  const DatabaseConfig before = get_database_config();
  // The manager keeps the server it was built with, so the configuration is changed only around
  // its construction. User and password are not in the update and keep their values.
  update_database_config(DatabaseConfigUpdate{.host = "127.0.0.1", .port = port});
  auto manager = std::make_shared<DatabaseManager>();
  update_database_config(DatabaseConfigUpdate{.host = before.host, .port = before.port});

  DatabaseSettingsDialog dialog(nullptr, manager);
  bool loaded = false;
  // The signal also comes after a failed load, which is what this wait relies on.
  QObject::connect(&dialog, &DatabaseSettingsDialog::list_loaded, [&] { loaded = true; });
  dialog.show();
  ASSERT_TRUE(wait_until([&] { return loaded; }));
  const QString said = dialog.status_label()->text();
  EXPECT_TRUE(said.startsWith(QString::fromUtf8("✗ Database non disponibile: "))) << said.toStdString();
  EXPECT_TRUE(said.contains("Connection refused")) << said.toStdString();
  EXPECT_EQ(dialog.database_combo()->count(), 0);
  // Cleared so that the text found after the click can only come from the new attempt.
  dialog.status_label()->clear();
  dialog.refresh_button()->click();
  EXPECT_TRUE(dialog.status_label()->text().startsWith(QString::fromUtf8("✗ Database non disponibile: ")));
  dialog.close();

  CreateDatabaseDialog create(nullptr, manager);
  // The configuration is already back to the real server, so these values can only come from the
  // manager.
  EXPECT_EQ(create.host_edit()->text(), "127.0.0.1");
  EXPECT_EQ(create.port_spin()->value(), port);
  EXPECT_EQ(create.user_edit()->text(), QString::fromStdString(before.user));
}

// Covers a server that accepts the connection but stays silent, where waiting in the window's
// thread would freeze it.
TEST_F(DatabaseMenuTest, AnUnreachableServerLeavesTheListEmptyAndClosesInTime) {
  // A listening socket that never answers: the connection waits for its time-out.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, so the system picks a free one; getsockname below reads which.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The system completes connections in the backlog without an accept(), so the client connects
  // and then waits for a reply. The socket stays open until the loader has ended.
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  DatabaseConfigUpdate silent;
  silent.host = "127.0.0.1";
  silent.port = ntohs(address.sin_port);
  const DatabaseConfig before = get_database_config();
  update_database_config(silent);
  auto manager = std::make_shared<DatabaseManager>();
  DatabaseConfigUpdate back;
  back.host = before.host;
  back.port = before.port;
  update_database_config(back);

  QElapsedTimer t;
  t.start();
  auto dialog = std::make_unique<DatabaseSettingsDialog>(nullptr, manager);
  dialog->show();
  // The loading text has to appear within a second although the server never replies, which shows
  // that the load does not block the window.
  EXPECT_TRUE(wait_until([&] { return !dialog->status_label()->text().isEmpty(); }, 1000));
  EXPECT_LT(t.elapsed(), 1000);
  EXPECT_EQ(dialog->status_label()->text(), "Caricamento database disponibili...");
  EXPECT_EQ(dialog->host_label()->text(), "127.0.0.1");
  for (QPushButton* b : {dialog->switch_button(), dialog->delete_button(), dialog->reset_button()}) {
    EXPECT_FALSE(b->isEnabled());
  }
  t.restart();
  dialog->close();
  // Allows half a second on top of the 2 s that closing may wait for the loader.
  EXPECT_LT(t.elapsed(), 2500);
  // The dialog is destroyed while its loader still runs; the count of one below confirms that the
  // worker outlived it.
  dialog.reset();
  // The loader ends by itself later; nothing of it reaches the closed window.
  EXPECT_EQ(running_detached_workers(), 1);
  EXPECT_TRUE(wait_until([] { return running_detached_workers() == 0; }, 5000));
  // Delivers whatever the finished worker may have queued, so that a late message box would be
  // recorded before the check.
  QApplication::processEvents();
  EXPECT_TRUE(boxes.messages.isEmpty());
  ::close(listener);
}

}  // namespace
}  // namespace velmarn
