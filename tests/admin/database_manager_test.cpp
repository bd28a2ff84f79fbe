/*
 * Runs DatabaseManager against a real PostgreSQL server: checking settings, connecting, creating,
 * switching, deleting and resetting databases. Two plain tests cover the name and settings rules
 * without a connection; the others use a fixture with its own database. The settings and the
 * connection pool are shared by the whole process, so a test that switches database must return to
 * the fixture's one before it ends. Results are compared with the exact Italian messages, so a
 * reworded message breaks these tests.
 */
#include <gtest/gtest.h>

#include "config/environment_config.h"
#include "database/connection_pool.h"
#include "database/database_manager.h"
#include "database/migration/runner.h"
#include "database/reset_database.h"
#include "database/safety.h"
#include "shared/errors.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::TestDatabase;

class DatabaseManagerTest : public testing::DatabaseTest {
 protected:
  // Asks the server instead of the settings, which proves that a switch reached the connections
  // handed out by the pool.
  static std::string current_database() {
    auto conn = get_postgres_connection();
    return conn->exec("SELECT current_database()").scalar<std::string>();
  }
  // The text is pasted unquoted after FROM, so a caller can add a WHERE clause to the table name.
  // It suits literals written in the tests only.
  static long long count(const std::string& table) {
    auto conn = get_postgres_connection();
    return conn->exec("SELECT count(*) FROM " + table).scalar<long long>();
  }
  // Points the settings (and the pool) back at the fixture's database.
  void back_to_fixture() {
    // The pool goes down first because its connections belong to the database being left.
    shutdown_pool();
    update_database_config(DatabaseConfigUpdate{.database = database_name()});
  }
};

TEST(DatabaseNameRule, LettersDigitsUnderscoresAndHyphens) {
  // Letters outside ASCII are accepted, as "città" shows. "__-" uses permitted characters only and
  // still fails, so a name needs more than underscores and hyphens.
  const std::pair<const char*, bool> cases[] = {
      {"pokerdb", true}, {"ab_c-1", true}, {"città", true},   {"日本語", true}, {"a b", false},
      {"", false},       {"__-", false},   {"a;drop", false}, {"a\"b", false},  {"x.y", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_database_name(name), valid) << name;
}

TEST(DatabaseSettingsCheck, FirstFaultWins) {
  const DatabaseSettings ok{"localhost", "5433", "postgres", "pw", "db", {}};
  struct Case {
    DatabaseSettings settings;
    const char* message;
  };
  // Each case changes its own copy of the valid settings, so no change carries over to the next
  // case.
  auto with = [&](auto change) {
    DatabaseSettings s = ok;
    change(s);
    return s;
  };
  // Host and password are both cleared in one case, and the message names the host, which fixes
  // the order of the checks. Ports 0 and 65536 lie just outside the accepted range of 1 to 65535,
  // while "54x" is refused earlier as not being a number.
  const Case cases[] = {
      {ok, ""},
      {with([](auto& s) { s.host.clear(), s.password.clear(); }),
       "Campo obbligatorio mancante: host"},
      {with([](auto& s) { s.password.clear(); }), "Campo obbligatorio mancante: password"},
      {with([](auto& s) { s.port = "54x"; }), "La porta deve essere un numero valido"},
      {with([](auto& s) { s.port = "0"; }), "La porta deve essere un numero tra 1 e 65535"},
      {with([](auto& s) { s.port = "65536"; }), "La porta deve essere un numero tra 1 e 65535"},
      {with([](auto& s) { s.database = "my db"; }),
       "Il nome del database può contenere solo lettere, numeri, underscore e trattini"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_database_settings(c.settings), c.message);
}

TEST_F(DatabaseManagerTest, TestConnectionAndShownSettings) {
  DatabaseManager manager;
  EXPECT_EQ(manager.test_connection(), AdminResult(true, "Connessione al database riuscita"));
  DatabaseSettings s = manager.config();
  // Port 0 fails the settings check, so the message carries the validation prefix and not the
  // connection one.
  s.port = "0";
  EXPECT_EQ(manager.test_connection(s),
            AdminResult(false,
                        "Configurazione non valida: La porta deve essere un numero tra 1 e 65535"));
  s.port = "1";  // nobody listens there
  const auto dead = manager.test_connection(s);
  EXPECT_FALSE(dead.first);
  // Only the start of the message is compared, because the rest depends on the driver and the
  // system.
  EXPECT_EQ(dead.second.rfind("Errore di connessione: ", 0), 0u) << dead.second;
  s = manager.config();
  // This needs a server that checks passwords; under trust authentication the login would succeed
  // and the test would fail.
  s.password += "-wrong";
  EXPECT_EQ(manager.test_connection(s).second.rfind("Errore di connessione: ", 0), 0u);
  // The error text is shown to users, so the password that was tried must not appear in it.
  EXPECT_EQ(manager.test_connection(s).second.find(s.password), std::string::npos);

  const auto shown = manager.get_current_config();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->password, "***");
  EXPECT_EQ(shown->database, database_name());
  EXPECT_EQ(shown->username, shown->user);

  const DatabaseInfo info = manager.get_database_info();
  EXPECT_EQ(info.connection_status, "Connected");
  EXPECT_TRUE(info.database_exists);
  // A lower bound instead of an exact count lets migrations add tables without touching this test.
  EXPECT_GT(info.tables_count, 10);
  EXPECT_NE(info.server_version.find("PostgreSQL"), std::string::npos);
  EXPECT_EQ(info.config.password, "***");

  const auto [listed, databases] = manager.list_databases();
  EXPECT_TRUE(listed);
  const auto it = std::find_if(databases.begin(), databases.end(), [&](const DatabaseListEntry& d) {
    return d.name == database_name();
  });
  // Must be an ASSERT: the next line dereferences the iterator, which is invalid if the name was
  // not found.
  ASSERT_NE(it, databases.end());
  EXPECT_FALSE(it->size.empty());
  EXPECT_TRUE(std::none_of(databases.begin(), databases.end(),
                           [](const DatabaseListEntry& d) { return d.name == "template1"; }));
}

TEST_F(DatabaseManagerTest, CreateSwitchesToTheNewDatabaseAndDeleteDropsIt) {
  DatabaseManager manager;
  EXPECT_EQ(
      manager.create_database("bad name test"),
      AdminResult(
          false, "Il nome del database può contenere solo lettere, numeri, underscore e trattini"));
  EXPECT_EQ(manager.create_database(database_name()),
            AdminResult(false, "Il database '" + database_name() + "' esiste già"));
  EXPECT_EQ(current_database(), database_name());

  const std::string name = TestDatabase::unique_name();
  EXPECT_EQ(
      manager.create_database(name, "", std::nullopt, std::nullopt, std::nullopt),
      AdminResult(true, "Database '" + name + "' creato con successo e tabelle inizializzate"));
  // The new name must show up in three places: the manager's own settings, the process settings
  // and the session a pooled connection really has.
  EXPECT_EQ(manager.config().database, name);
  EXPECT_EQ(get_database_config().database, name);
  EXPECT_EQ(current_database(), name);
  EXPECT_EQ(count("hud_layouts"), 1);
  // One row per discovered migration, compared with the live list so that the number need not be
  // kept by hand.
  EXPECT_EQ(count("schema_migrations"), static_cast<long long>(discover_migrations().size()));

  // The last argument, false, leaves out the tables, so the public schema must stay empty.
  const std::string bare = TestDatabase::unique_name();
  EXPECT_EQ(
      manager.create_database(bare, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false),
      AdminResult(true, "Database '" + bare + "' creato con successo"));
  EXPECT_EQ(count("pg_tables WHERE schemaname = 'public'"), 0);

  // Deleting ends the sessions still open on the database, ours included.
  EXPECT_EQ(manager.delete_database(name),
            AdminResult(false, "Eliminazione annullata: conferma richiesta per sicurezza"));
  EXPECT_EQ(manager.delete_database("  ", true), AdminResult(false, "Nome database non valido"));
  EXPECT_EQ(
      manager.delete_database("x\"; DROP DATABASE postgres; --test", true),
      AdminResult(
          false, "Il nome del database può contenere solo lettere, numeri, underscore e trattini"));
  // The name is well formed, so this reaches the existence check that the refusals above stop
  // short of.
  EXPECT_EQ(manager.delete_database(name + "_gone", true),
            AdminResult(false, "Il database '" + name + "_gone' non esiste"));
  // The pool is still on this database, as the table count above was taken there.
  EXPECT_EQ(manager.delete_database(bare, true),
            AdminResult(true, "Database '" + bare + "' eliminato con successo"));
  // The database the settings named has just been dropped, so later connections need a living one.
  back_to_fixture();
  // A session outside the pool, kept open until the end of the test. PostgreSQL refuses a plain
  // DROP DATABASE while others are connected, so the delete has to end this session first.
  pg::Connection open_session = [&] {
    pg::ConnectOptions o = current_connect_options();
    o.database = name;
    return pg::Connection(o);
  }();
  EXPECT_EQ(manager.delete_database(name, true),
            AdminResult(true, "Database '" + name + "' eliminato con successo"));
  // One listing: the range must begin and end in the same vector.
  const auto listed = manager.list_databases().second;
  EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [&](const DatabaseListEntry& d) {
    return d.name == name || d.name == bare;
  }));
}

TEST_F(DatabaseManagerTest, ConfigureSwitchesTheProcessToAnotherDatabase) {
  const std::string other = TestDatabase::unique_name();
  TestDatabase::create_database(other);
  DatabaseManager manager;
  DatabaseSettings wanted = manager.config();
  // The login is passed as username with user empty, to show that the switch accepts that form.
  wanted.username = wanted.user;
  wanted.user.clear();
  wanted.database = other;
  EXPECT_EQ(manager.configure_database(wanted),
            AdminResult(true, "Configurazione database aggiornata con successo"));
  EXPECT_EQ(current_database(), other);
  EXPECT_EQ(get_database_config().database, other);
  EXPECT_EQ(count("hud_layouts"), 1);  // provisioned on the switch

  // A failed switch must leave the previous database in the settings, which the check on config()
  // below confirms.
  wanted.database = other + "_missing";
  const auto refused = manager.configure_database(wanted);
  EXPECT_FALSE(refused.first);
  EXPECT_EQ(refused.second.rfind("Test connessione fallito: Errore di connessione: ", 0), 0u)
      << refused.second;
  EXPECT_EQ(manager.config().database, other);
  wanted.port = "x";
  EXPECT_EQ(manager.configure_database(wanted),
            AdminResult(false, "Configurazione non valida: La porta deve essere un numero valido"));

  // Leaves the database before dropping it, since open sessions would stand in the way of the
  // drop.
  back_to_fixture();
  TestDatabase::drop_database(other);
}

TEST_F(DatabaseManagerTest, ResetEmptiesEveryPublicTableOfATestDatabaseOnly) {
  {
    // The inner block gives the connection back before the reset. Without the commit the row would
    // be lost and the table empty from the start.
    auto conn = get_postgres_connection();
    conn->exec("INSERT INTO saved_filters (filter_name, criteria) VALUES ('f', '{\"a\": 1}')");
    conn->commit();
  }
  // Makes sure there is something to delete; otherwise the zero total later would prove nothing.
  ASSERT_GT(count("hud_layouts"), 0);
  DatabaseManager manager;
  EXPECT_EQ(manager.reset_database(),
            AdminResult(false, "Reset annullato: conferma richiesta per sicurezza"));
  EXPECT_EQ(manager.reset_database(true),
            AdminResult(true, "Database '" + database_name() + "' resettato con successo"));
  {
    auto conn = get_postgres_connection();
    long long rows = 0;
    // Table names come from the catalogue, so a table added by a later migration is covered as
    // well. They are quoted as identifiers because they are joined into the SQL text.
    for (const auto& row :
         conn->exec("SELECT tablename FROM pg_tables WHERE schemaname = 'public'")) {
      rows += conn->exec("SELECT count(*) FROM " + conn->escape_identifier(row.get<std::string>(0)))
                  .scalar<long long>();
    }
    EXPECT_EQ(rows, 0);
  }

  try {
    truncate_all();
    ADD_FAILURE() << "truncate_all ran without confirm";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "truncate_all() requires confirm=True. This operation is irreversible and will "
                 "delete ALL data!");
  }

  // The second guard looks at the database the connection really reached.
  {
    auto on_maintenance = TestDatabase::admin_connection();
    try {
      // The permission argument is true and the call is still refused: it does not override the
      // rule for system databases.
      assert_current_database_reset_allowed(on_maintenance, "TRUNCATE all public tables", true);
      ADD_FAILURE() << "maintenance database accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(
          e.what(),
          "Refusing TRUNCATE all public tables on PostgreSQL system database: 'postgres'.");
    }
    auto conn = get_postgres_connection();
    // The permission argument is false here, yet the fixture's database passes, and the guard
    // returns the name it checked.
    EXPECT_EQ(assert_current_database_reset_allowed(*conn, "TRUNCATE all public tables", false),
              database_name());
  }

  // Settings naming a system database: refused before anything is emptied.
  shutdown_pool();
  // Even a confirmed reset must stop at the name in the settings.
  update_database_config(DatabaseConfigUpdate{.database = "template1"});
  DatabaseManager on_template;
  EXPECT_EQ(
      on_template.reset_database(true),
      AdminResult(
          false,
          "Errore nel reset del database: Refusing database reset on PostgreSQL system database: "
          "'template1'."));
  back_to_fixture();
}

}  // namespace
}  // namespace velmarn
