/*
 * Carries out server administration over two kinds of connection: short-lived ones opened from
 * explicit settings, and the shared pool that follows the process-wide settings. The manager holds
 * its own copy of the settings under a mutex, and switching database means changing that copy, the
 * process-wide settings and the pool together, then telling the data-change listeners. Creating,
 * dropping and listing databases go through an autocommit connection to the maintenance database.
 * Input is checked before a connection is opened, and most failures come back as a result pair
 * carrying a message.
 */
#include "database/database_manager.h"

#include <charconv>
#include <functional>

#include <QList>
#include <QString>

#include "config/environment_config.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/data_change_notifier.h"
#include "database/migration/runner.h"
#include "database/reset_database.h"
#include "database/safety.h"
#include "database/schema.h"
#include "shared/errors.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("database_manager");
  return logger;
}

constexpr int CONNECT_TIMEOUT_SECONDS = 3;

DatabaseSettings default_settings() {
  return DatabaseSettings{std::string(DEFAULT_DB_HOST), std::to_string(DEFAULT_DB_PORT),
                          std::string(DEFAULT_DB_USER), default_database_password(),
                          std::string(DEFAULT_DB_NAME), {}};
}

// Accepts the text only when the whole of it is an integer. from_chars stops at the first
// character it can't use, so "5432x" yields 5432 with ptr on the "x" and is refused by the end
// check. A leading space or "+" is refused too, as is a number too large for int. "-1" parses, so
// the range has to be checked by the caller.
std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return port;
}

// Lets the required-field check loop over names. A name that matches none of the four falls
// through to the database, so a new required field needs its own branch here.
const std::string& field(const DatabaseSettings& s, std::string_view name) {
  if (name == "host") return s.host;
  if (name == "port") return s.port;
  if (name == "user") return s.user;
  if (name == "password") return s.password;
  return s.database;
}

// Runs `work` on an autocommit connection to the server's maintenance
// database; the connection is closed at the end in every case.
template <class F>
auto with_admin_connection(const DatabaseSettings& settings, F&& work) {
  // Errors are logged and then rethrown: callers turn them into their own result or pass them on.
  // The maintenance database is used because the target may not exist yet, and PostgreSQL can't
  // drop the database a session is connected to.
  try {
    pg::Connection conn(
        DatabaseConnectionConfig::from_settings(settings, std::string(MAINTENANCE_DATABASE))
            .connect_options());
    // CREATE DATABASE and DROP DATABASE are refused inside a transaction block, so autocommit must
    // be on before the work runs.
    conn.set_autocommit(true);
    return work(conn);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nella connessione amministrativa: {}", e.what());
    throw;
  }
}

bool database_exists(pg::Connection& conn, const std::string& name) {
  return !conn.exec("SELECT 1 FROM pg_database WHERE datname = $1", name).empty();
}

// Takes the port already parsed, since the process-wide settings hold it as a number while
// DatabaseSettings keeps the text.
DatabaseConfigUpdate full_update(const DatabaseSettings& s, int port) {
  DatabaseConfigUpdate u;
  u.host = s.host;
  u.port = port;
  u.user = s.user;
  u.password = s.password;
  u.database = s.database;
  return u;
}

}  // namespace

DatabaseConnectionConfig DatabaseConnectionConfig::from_settings(
    const DatabaseSettings& s, std::optional<std::string> database) {
  return DatabaseConnectionConfig{s.host, s.port, s.user, s.password,
                                  database ? *database : s.database};
}

pg::ConnectOptions DatabaseConnectionConfig::connect_options(int connect_timeout) const {
  const auto p = parse_port(port);
  // Only the form of the port is checked here; its range is tested in check_database_settings.
  if (!p) throw ValueError("La porta deve essere un numero valido");
  pg::ConnectOptions o;
  o.host = host;
  o.port = *p;
  o.user = user;
  o.password = password;
  o.database = database;
  o.connect_timeout = connect_timeout;
  return o;
}

bool is_valid_database_name(std::string_view name) {
  if (name.empty()) return false;
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  bool any = false;
  // Walks whole code points rather than UTF-16 units, so a letter outside the basic plane is
  // judged as one character. "mani_2024" passes and "a b" fails at the space. "_-_" gets through
  // the loop but fails at the end, because no letter or digit has set the flag.
  for (char32_t cp : text.toUcs4()) {
    if (cp == U'_' || cp == U'-') continue;
    if (!QChar::isLetterOrNumber(cp)) return false;
    any = true;
  }
  return any;
}

// The order decides which message the user sees: missing fields first, then the form of the port,
// its range, and last the database name. Port "abc" fails as not a number, while "70000" parses
// and fails the range test.
std::string check_database_settings(const DatabaseSettings& settings) {
  for (const char* name : REQUIRED_CONFIG_FIELDS) {
    if (field(settings, name).empty()) return std::string("Campo obbligatorio mancante: ") + name;
  }
  const auto port = parse_port(settings.port);
  if (!port) return "La porta deve essere un numero valido";
  if (*port < 1 || *port > 65535) return "La porta deve essere un numero tra 1 e 65535";
  if (!is_valid_database_name(settings.database)) return std::string(DATABASE_NAME_RULE_MESSAGE);
  return {};
}

DatabaseManager::DatabaseManager() {
  // Stays false if reading or validating the settings throws, so an exception and a failed
  // validation both end in the defaults. Whatever was already copied into m_config is then
  // replaced as a whole, never mixed with default values.
  bool valid = false;
  try {
    const DatabaseConfig cfg = get_database_config();
    valid = validate_database_config();
    m_config = DatabaseSettings{
        cfg.host, std::to_string(cfg.port), cfg.user, cfg.password, cfg.database, {}};
  } catch (const std::exception&) {
    valid = false;
  }
  if (!valid) {
    VLOG_ERROR(log(), "Database configuration is invalid. Check environment variables.");
    VLOG_WARNING(log(), "Using fallback configuration");
    m_config = default_settings();
  } else {
    VLOG_INFO(log(), "Configurazione caricata da variabili d'ambiente / registro");
  }
}

DatabaseSettings DatabaseManager::config() const {
  // The mutex is not recursive, so a method must call this before it takes m_lock itself.
  std::lock_guard lock(m_lock);
  return m_config;
}

AdminResult DatabaseManager::test_connection(const std::optional<DatabaseSettings>& settings) {
  // Given settings are tried without being stored, which lets configure_database probe a server
  // before switching to it. The connection is opened directly instead of borrowed, because the
  // pool serves the settings already in force.
  const DatabaseSettings s = settings ? *settings : config();
  // Faulty settings are answered here, before any network access.
  if (const std::string error = check_database_settings(s); !error.empty()) {
    return {false, "Configurazione non valida: " + error};
  }
  try {
    // A dead server must not hang the caller: connect with a time-out.
    pg::Connection conn(
        DatabaseConnectionConfig::from_settings(s).connect_options(CONNECT_TIMEOUT_SECONDS));
    const auto version = conn.exec("SELECT version()").scalar<std::string>();
    VLOG_INFO(log(), "Connessione riuscita: {}", version);
    conn.close();
    return {true, "Connessione al database riuscita"};
  } catch (const pg::DatabaseError& e) {
    VLOG_ERROR(log(), "Errore di connessione: {}", e.what());
    return {false, std::string("Errore di connessione: ") + e.what()};
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore imprevisto: {}", e.what());
    return {false, std::string("Errore imprevisto: ") + e.what()};
  }
}

DisplayedDatabaseConfig DatabaseManager::displayed(const DatabaseSettings& s) const {
  const auto or_na = [](const std::string& v) { return v.empty() ? std::string("N/A") : v; };
  // The user fills both the user and the username field, so a reader of either one sees the same
  // login.
  return DisplayedDatabaseConfig{or_na(s.database), or_na(s.host),
                                 or_na(s.port),     or_na(s.user),
                                 or_na(s.user),     s.password.empty() ? "N/A" : "***"};
}

std::optional<DisplayedDatabaseConfig> DatabaseManager::get_current_config() const {
  return displayed(config());
}

// Creates the database, optionally builds its tables, and then makes it current. The host, port
// and login given here apply to the creation and the migration only; an absent or empty one falls
// back to the manager's own value. An existing database is reported as a failure and left as it
// was.
AdminResult DatabaseManager::create_database(const std::string& db_name,
                                             const std::optional<std::string>& host,
                                             const std::optional<std::string>& port,
                                             const std::optional<std::string>& username,
                                             const std::optional<std::string>& password,
                                             bool create_tables) {
  const DatabaseSettings current = config();
  const auto given = [](const std::optional<std::string>& v, const std::string& fallback) {
    return (v && !v->empty()) ? *v : fallback;
  };
  DatabaseSettings op{given(host, current.host),
                      given(port, current.port),
                      given(username, current.user),
                      given(password, current.password),
                      db_name,
                      {}};
  if (!is_valid_database_name(db_name)) return {false, std::string(DATABASE_NAME_RULE_MESSAGE)};

  // Held to the end, so the manager's settings can't change between the creation and the switch.
  // That is why config() was read earlier and m_config is used directly below.
  std::unique_lock lock(m_lock);
  try {
    // The lambda's result tells the two outcomes apart: true means the name was already there and
    // nothing was created. A refused CREATE throws instead and ends in the handlers below.
    const bool exists = with_admin_connection(op, [&](pg::Connection& conn) {
      if (database_exists(conn, db_name)) return true;
      // The name passed the name rule and is quoted as an identifier.
      conn.exec("CREATE DATABASE " + conn.escape_identifier(db_name));
      return false;
    });
    if (exists) return {false, "Il database '" + db_name + "' esiste già"};
    VLOG_INFO(log(), "Database '{}' creato con successo", db_name);

    // Must be read before the update below, since it is what a failed migration is rolled back to.
    const DatabaseConfig previous = get_database_config();
    if (create_tables) {
      // The migration runner works on the process-wide settings: point them at
      // the new database for the run, and back when it fails.
      std::string failure;
      // A thrown error and a migration result that is not ok both end up as text in failure, so
      // one rollback serves both.
      try {
        // The port can be dereferenced because the admin connection above was built from the same
        // text and would have thrown on a bad one.
        update_database_config(full_update(op, *parse_port(op.port)));
        // Pooled connections may still lead to the previous database. Closing the pool after the
        // settings change makes the migration borrow fresh ones.
        shutdown_pool();
        const MigrationResult result = ensure_schema(5);
        if (!result.ok()) failure = "migrazione fallita: " + result.failed.front();
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (!failure.empty()) {
        const std::string msg = "Errore nella creazione delle tabelle: " + failure;
        VLOG_ERROR(log(), "{}", msg);
        // Undoes the redirection in the same order, settings first and pool second. The new
        // database stays on the server, as the message says, and m_config needs no undoing because
        // it has not been touched yet.
        DatabaseConfigUpdate back;
        back.host = previous.host;
        back.port = previous.port;
        back.user = previous.user;
        back.password = previous.password;
        back.database = previous.database;
        update_database_config(back);
        shutdown_pool();
        return {false, "Database creato ma errore nella creazione delle tabelle: " + msg};
      }
    }

    // The new database becomes current on the manager's own server and login.
    m_config.database = db_name;
    DatabaseConfigUpdate now;
    now.host = m_config.host;
    if (auto p = parse_port(m_config.port)) now.port = *p;
    now.user = m_config.user;
    now.password = m_config.password;
    now.database = db_name;
    update_database_config(now);
    // Comes before the notification, so that a listener which reloads data through the pool
    // doesn't get a connection made under earlier settings.
    shutdown_pool();
    notify_data_changed(DataChange::DatabaseChanged);
    return {true, "Database '" + db_name + "' creato con successo" +
                      (create_tables ? " e tabelle inizializzate" : "")};
  } catch (const pg::DatabaseError& e) {
    VLOG_ERROR(log(), "Errore PostgreSQL nella creazione del database: {}", e.what());
    return {false, std::string("Errore PostgreSQL nella creazione del database: ") + e.what()};
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore imprevisto nella creazione del database: {}", e.what());
    return {false, std::string("Errore imprevisto nella creazione del database: ") + e.what()};
  }
}

// Checks run from cheapest to dearest: confirmation, blank name, name rule, then the server.
// Nothing is dropped until existence and the last-database rule have been checked on the same
// connection that does the drop.
AdminResult DatabaseManager::delete_database(const std::string& db_name, bool confirm) {
  if (!confirm) return {false, "Eliminazione annullata: conferma richiesta per sicurezza"};
  if (QString::fromStdString(db_name).trimmed().isEmpty())
    return {false, "Nome database non valido"};
  if (!is_valid_database_name(db_name)) return {false, std::string(DATABASE_NAME_RULE_MESSAGE)};
  try {
    return with_admin_connection(config(), [&](pg::Connection& conn) -> AdminResult {
      if (!database_exists(conn, db_name))
        return {false, "Il database '" + db_name + "' non esiste"};
      // Test databases skip this guard and can be dropped at will. For another name the databases
      // that are neither templates nor tests are counted: with 2 the drop goes on, with 1 it is
      // refused.
      if (!is_test_database_name(db_name)) {
        long long real = 0;
        for (const auto& row :
             conn.exec("SELECT datname FROM pg_database WHERE NOT datistemplate")) {
          if (!is_test_database_name(row.get<std::string>(0))) ++real;
        }
        if (real <= 1) {
          return {false, "Impossibile eliminare '" + db_name +
                             "': e' l'ultimo database non-test rimasto sul server."};
        }
      }
      // PostgreSQL refuses to drop a database that has other sessions, so these are ended first.
      // The connection's own backend is left out, as ending it would cut off the DROP that
      // follows.
      conn.exec(
          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> "
          "pg_backend_pid()",
          db_name);
      // An identifier can't be sent as a bound parameter, so the name is quoted into the
      // statement.
      conn.exec("DROP DATABASE " + conn.escape_identifier(db_name));
      const std::string msg = "Database '" + db_name + "' eliminato con successo";
      VLOG_INFO(log(), "{}", msg);
      return {true, msg};
    });
  } catch (const pg::DatabaseError& e) {
    VLOG_ERROR(log(), "Errore PostgreSQL nell'eliminazione del database: {}", e.what());
    return {false, std::string("Errore PostgreSQL nell'eliminazione del database: ") + e.what()};
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore imprevisto nell'eliminazione del database: {}", e.what());
    return {false, std::string("Errore imprevisto nell'eliminazione del database: ") + e.what()};
  }
}

AdminResult DatabaseManager::reset_database(bool confirm) {
  if (!confirm) return {false, "Reset annullato: conferma richiesta per sicurezza"};
  // Tried first so that an unreachable server gets its own message and the emptying is not
  // started.
  const auto [ok, msg] = test_connection();
  if (!ok) return {false, "Impossibile connettersi al database: " + msg};
  try {
    truncate_all(true, true);
    const std::string done = "Database '" + config().database + "' resettato con successo";
    VLOG_INFO(log(), "{}", done);
    return {true, done};
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel reset del database: {}", e.what());
    return {false, std::string("Errore nel reset del database: ") + e.what()};
  }
}

// Switches to other settings in two phases. Until the check and the connection test have both
// passed nothing is changed; after that the manager's copy, the process-wide settings, the pool,
// the listeners and the schema follow in that order.
AdminResult DatabaseManager::configure_database(const DatabaseSettings& new_config) {
  DatabaseSettings wanted = new_config;
  // A filled user wins over username. The alias is then cleared, so the stored settings carry the
  // login in one field only.
  if (wanted.user.empty() && !wanted.username.empty()) wanted.user = wanted.username;
  wanted.username.clear();
  VLOG_DEBUG(
      log(),
      "Richiesta di configurazione database: host={} port={} user={} password=*** database={}",
      wanted.host, wanted.port, wanted.user, wanted.database);

  if (const std::string error = check_database_settings(wanted); !error.empty()) {
    VLOG_ERROR(log(), "Configurazione non valida: {}", error);
    return {false, "Configurazione non valida: " + error};
  }
  if (const auto [ok, msg] = test_connection(wanted); !ok) {
    VLOG_ERROR(log(), "Test connessione fallito: {}", msg);
    return {false, "Test connessione fallito: " + msg};
  }

  const DatabaseSettings old = config();
  try {
    {
      // The lock covers just the assignment, since the steps below can be slow and config() takes
      // the same mutex.
      std::lock_guard lock(m_lock);
      m_config = wanted;
    }
    VLOG_INFO(log(), "Configurazione database aggiornata con successo. Nuovo database: {}",
              wanted.database);
    // This step and the pool reset each catch their own errors: a failure is logged, the remaining
    // steps still run and the call can still report success.
    try {
      update_database_config(full_update(wanted, *parse_port(wanted.port)));
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Errore nell'aggiornamento della configurazione globale: {}", e.what());
    }
    try {
      shutdown_pool();
      VLOG_INFO(log(), "Connection pool resettato per il nuovo database");
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Errore nel reset del connection pool: {}", e.what());
    }
    notify_data_changed(DataChange::DatabaseChanged);
    try {
      // Runs after the settings and the pool have moved, so that it works on the new database. A
      // database error here is only a warning and the switch stands.
      initialize_full_schema();
      VLOG_INFO(log(), "Schema verificato/aggiornato sul nuovo database");
    } catch (const pg::DatabaseError& e) {
      VLOG_WARNING(log(), "Errore verifica schema sul nuovo database (non critico): {}", e.what());
    }
    return {true, "Configurazione database aggiornata con successo"};
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(m_lock);
      m_config = old;
    }
    VLOG_ERROR(log(), "Errore nell'aggiornamento della configurazione: {}", e.what());
    return {false, std::string("Errore nell'aggiornamento della configurazione: ") + e.what()};
  }
}

DatabaseInfo DatabaseManager::get_database_info() {
  DatabaseInfo info;
  const DatabaseSettings s = config();
  info.config = displayed(s);
  const auto [ok, msg] = test_connection();
  info.connection_status = ok ? "Connected" : "Failed: " + msg;
  // Without a connection the other fields keep their initial values: "Unknown" for the version,
  // false and 0.
  if (!ok) return info;
  try {
    // Borrowed from the pool, unlike the test above. If a query fails, the status becomes the
    // error and the values read before it are kept.
    auto conn = get_postgres_connection();
    info.server_version = conn->exec("SELECT version()").scalar<std::string>();
    info.database_exists =
        conn->exec("SELECT EXISTS (SELECT 1 FROM pg_database WHERE datname = $1)", s.database)
            .scalar<bool>();
    info.tables_count = conn->exec("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")
                            .scalar<long long>();
  } catch (const pg::DatabaseError& e) {
    info.connection_status = std::string("Error: ") + e.what();
    VLOG_ERROR(log(), "Errore nel recupero informazioni database: {}", e.what());
  }
  return info;
}

std::vector<DatabaseListEntry> DatabaseManager::list_databases_checked() {
  return with_admin_connection(config(), [](pg::Connection& conn) {
    std::vector<DatabaseListEntry> out;
    // The server's own maintenance database and the templates hold no data
    // of the program: neither to switch to nor to delete.
    for (const auto& row :
         conn.exec("SELECT datname, pg_size_pretty(pg_database_size(datname)) FROM pg_database "
                   "WHERE NOT datistemplate AND datname <> $1 ORDER BY datname",
                   std::string(MAINTENANCE_DATABASE))) {
      // A database dropped while the list is read has no size: it is gone.
      if (row[1].is_null()) continue;
      out.push_back({row.get<std::string>(0), row.get<std::string>(1)});
    }
    return out;
  });
}

// The flag separates a failed query from a server with nothing to list, which gives true with an
// empty vector.
std::pair<bool, std::vector<DatabaseListEntry>> DatabaseManager::list_databases() {
  try {
    return {true, list_databases_checked()};
  } catch (const pg::DatabaseError& e) {
    VLOG_ERROR(log(), "Errore nel recupero della lista database: {}", e.what());
    return {false, {}};
  }
}

}  // namespace velmarn
