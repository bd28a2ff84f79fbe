/*
 * Converts the import folder between QString and the JSON value of the preference store, through
 * one shared object that holds no state itself.
 */
#include "GUI/user_preferences.h"

#include "database/preferences_storage.h"

namespace velmarn {

QString UserPreferences::get_last_import_directory() const {
  const auto value = get_preference(LAST_IMPORT_DIRECTORY_KEY, nullptr);
  if (value.is_null()) return {};
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  // A stored number 5 comes back as the text "5".
  return QString::fromStdString(value.dump());
}

void UserPreferences::set_last_import_directory(const QString& folder) const {
  set_preference(LAST_IMPORT_DIRECTORY_KEY, folder.toStdString());
}

UserPreferences& user_prefs() {
  static UserPreferences instance;
  return instance;
}

}  // namespace velmarn
