#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "config/paths.h"

namespace velmarn::testing {

// Sets (or unsets) environment variables for one test and puts them back after.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) apply(it->first, it->second);
  }
  ScopedEnv& set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
    return *this;
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A private program root for one test; the real one comes back afterwards.
class ScopedProgramRoot {
 public:
  ScopedProgramRoot() : m_original(program_root()) { set_program_root(path()); }
  ~ScopedProgramRoot() { set_program_root(m_original); }
  std::filesystem::path path() const { return m_dir.path().toStdString(); }

 private:
  QTemporaryDir m_dir;
  std::filesystem::path m_original;
};

}  // namespace velmarn::testing
