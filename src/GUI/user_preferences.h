#pragma once

// The folder last chosen for a manual import, kept in the database as the
// user preference "last_import_directory".

#include <QString>

namespace velmarn {

inline constexpr const char* LAST_IMPORT_DIRECTORY_KEY = "last_import_directory";

class UserPreferences {
 public:
  // "" when unset or when the database cannot be reached; a stored value
  // that is not text is turned into text.
  QString get_last_import_directory() const;
  // A failure is logged by the preferences store and dropped.
  void set_last_import_directory(const QString& folder) const;
};

// The one instance that serves the main window.
UserPreferences& user_prefs();

}  // namespace velmarn
