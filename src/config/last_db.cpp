/*
 * Remembers one database name between runs through a replaceable store. The free functions take
 * g_store_mutex and then use whatever store_slot() holds, which is the QSettings store until
 * another is installed. Stores report failure by throwing; the free functions turn that into a log
 * line and an empty or false result. An empty slot switches persistence off.
 */
#include "config/last_db.h"

#include <mutex>
#include <stdexcept>

#include <QSettings>
#include <QString>
#include <QVariant>

#include "config/logging_config.h"

namespace velmarn {
namespace {

constexpr const char* ORGANISATION = "Velmarn";
constexpr const char* VALUE_NAME = "last_database";

std::mutex g_store_mutex;
// Returns the slot itself, not a copy, so the store can be replaced through it. Callers hold
// g_store_mutex for as long as they use the reference.
std::unique_ptr<LastDatabaseStore>& store_slot() {
  static std::unique_ptr<LastDatabaseStore> store = std::make_unique<QSettingsLastDatabaseStore>();
  return store;
}

const char* status_text(QSettings::Status status) {
  switch (status) {
    case QSettings::AccessError:
      return "accesso negato al file delle impostazioni";
    case QSettings::FormatError:
      return "file delle impostazioni non valido";
    default:
      return "errore sconosciuto";
  }
}

auto& log() {
  static auto logger = get_logger("config.last_db");
  return logger;
}

}  // namespace

std::optional<std::string> QSettingsLastDatabaseStore::read() {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ORGANISATION);
  if (settings.status() != QSettings::NoError)
    throw std::runtime_error(status_text(settings.status()));
  const QVariant value = settings.value(VALUE_NAME);
  // An invalid QVariant means that no value is stored. A stored empty string is still returned
  // here; get_last_database_name() is what treats it as none.
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void QSettingsLastDatabaseStore::write(const std::string& name) {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ORGANISATION);
  settings.setValue(VALUE_NAME, QString::fromStdString(name));
  // setValue() may only cache the change; sync() forces it out, so the status checked next
  // reflects the actual write.
  settings.sync();
  if (settings.status() != QSettings::NoError)
    throw std::runtime_error(status_text(settings.status()));
}

std::optional<std::string> get_last_database_name() {
  std::lock_guard lock(g_store_mutex);
  auto& store = store_slot();
  if (!store) return std::nullopt;
  try {
    auto name = store->read();
    if (!name || name->empty()) return std::nullopt;
    return name;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Impossibile leggere last_database dal registro: {}", e.what());
    return std::nullopt;
  }
}

bool set_last_database_name(const std::string& database_name) {
  std::lock_guard lock(g_store_mutex);
  auto& store = store_slot();
  if (!store) {
    VLOG_DEBUG(log(), "Persistenza last_database non disponibile su questa piattaforma");
    return false;
  }
  if (database_name.empty()) {
    VLOG_WARNING(log(), "Tentativo di salvare un nome database vuoto, ignorato");
    return false;
  }
  try {
    store->write(database_name);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Impossibile scrivere last_database nel registro: {}", e.what());
    return false;
  }
  VLOG_INFO(log(), "last_database aggiornato nel registro: {}", database_name);
  return true;
}

std::unique_ptr<LastDatabaseStore> set_last_database_store(
    std::unique_ptr<LastDatabaseStore> store) {
  std::lock_guard lock(g_store_mutex);
  // Moving out leaves the slot null until the next line fills it; the lock hides that moment from
  // other threads.
  auto previous = std::move(store_slot());
  store_slot() = std::move(store);
  return previous;
}

}  // namespace velmarn
