#pragma once

// Folders of hands for the import tests: a private program root (so the
// skipped-hand files land in a temporary "logs" folder while the engine and
// settings stay reachable) and generated hand-history folders.

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "config/paths.h"
#include "hand_generator.h"

namespace velmarn::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    static int count = 0;
    m_path = fs::temp_directory_path() /
             ("velmarn_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Points the program root at a temporary folder that links everything of the
// real root but "logs".
class ScopedProgramRoot {
 public:
  ScopedProgramRoot() : m_dir("root"), m_previous(program_root()) {
    for (const auto& entry : fs::directory_iterator(m_previous)) {
      if (entry.path().filename() == "logs") continue;
      fs::create_symlink(entry.path(), m_dir.path() / entry.path().filename());
    }
    set_program_root(m_dir.path());
  }
  ~ScopedProgramRoot() { set_program_root(m_previous); }
  fs::path logs() const { return m_dir.path() / "logs"; }

 private:
  TempDir m_dir;
  fs::path m_previous;
};

// Writes `hands` generated hands as session files, one file per session,
// and gives their hand ids in order.
inline std::vector<std::string> write_generated_folder(const fs::path& folder, long hands,
                                                       const hhgen::Options& options) {
  hhgen::HandGenerator generator(options);
  std::vector<std::string> ids;
  fs::create_directories(folder);
  long left = hands;
  int n = 0;
  while (left > 0) {
    auto file = generator.next_file(left);
    std::ofstream(folder / (std::to_string(++n) + "_" + file.name), std::ios::binary)
        << file.content;
    for (const auto& h : file.hands) ids.push_back(h.hand_id);
    left -= static_cast<long>(file.hands.size());
  }
  return ids;
}

// All three formats, or CoinPoker alone (Short Deck hands get no action
// flags, which keeps a large folder quick to import when the flags are not
// what a test is about).
inline std::vector<std::string> write_generated_folder(const fs::path& folder, long hands,
                                                       std::uint64_t seed = 17,
                                                       bool coinpoker_only = false) {
  hhgen::Options options;
  options.seed = seed;
  options.pokerstars_share = coinpoker_only ? 0.0 : 0.5;
  options.sisal_share = coinpoker_only ? 0.0 : 0.25;
  options.coinpoker_share = coinpoker_only ? 1.0 : 0.25;
  return write_generated_folder(folder, hands, options);
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace velmarn::testing
