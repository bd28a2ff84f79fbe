#pragma once

#include <memory>
#include <optional>
#include <string>

namespace velmarn {

// Where the name of the last database the user worked on is remembered between
// runs. The real store sits on QSettings (organisation "Velmarn", value
// "last_database": the registry under HKCU\Software\Velmarn on Windows, a
// config file elsewhere); tests install a fake.
class LastDatabaseStore {
 public:
  virtual ~LastDatabaseStore() = default;
  // The stored name, or nullopt when nothing is stored. Throws std::exception
  // on any other failure (unreadable store).
  virtual std::optional<std::string> read() = 0;
  // Stores the name; throws std::exception on failure.
  virtual void write(const std::string& name) = 0;
};

// The store on QSettings, native format, user scope.
class QSettingsLastDatabaseStore : public LastDatabaseStore {
 public:
  std::optional<std::string> read() override;
  void write(const std::string& name) override;
};

// The remembered name; nullopt when none (missing or empty), or after the
// warning "Impossibile leggere last_database dal registro: {e}". Never throws.
std::optional<std::string> get_last_database_name();

// Remembers the name; true when stored. An empty name is refused with a
// warning; a failure is logged as an error. Never throws.
bool set_last_database_name(const std::string& database_name);

// Replaces the process-wide store (tests); nullptr means no persistence on
// this platform. Returns the previous store.
std::unique_ptr<LastDatabaseStore> set_last_database_store(
    std::unique_ptr<LastDatabaseStore> store);

}  // namespace velmarn
