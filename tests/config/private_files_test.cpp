/*
 * Exercises the private file helpers on a real temporary folder and reads the results back through
 * the file system. The first test clears the umask, so any restriction found must come from the
 * helpers themselves, and restores it before checking modes. Each test moves the program root to
 * its own folder, which the scoped object undoes on exit.
 */
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "config/private_files.h"
#include "config/test_support.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms OWNER_RW = fs::perms::owner_read | fs::perms::owner_write;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }

TEST(PrivateFiles, WhatTheProgramCreatesIsTheOwnersOnlyWhateverTheUmask) {
  const testing::ScopedProgramRoot root;
  const mode_t previous = ::umask(0);  // the most permissive a user can have
  const fs::path base = root.path() / "existing";
  fs::create_directory(base);
  // A mode of 0744 set on purpose: the check further down can then tell that creating folders
  // beneath an existing one leaves its permissions alone.
  fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

  create_private_directories(base / "a" / "b");
  replace_file_privately(base / "a" / "b" / "settings.json", "{}");
  std::FILE* log = open_private_file(base / "a" / "debug.log", false);
  ASSERT_NE(log, nullptr);
  std::fputs("line\n", log);
  std::fclose(log);
  // A file an older version left world-readable is replaced by a private one.
  std::ofstream(base / "old.json") << "old";
  fs::permissions(base / "old.json", OWNER_RW | fs::perms::others_read);
  replace_file_privately(base / "old.json", "new");
  ::umask(previous);

  EXPECT_EQ(mode_of(base), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  for (const fs::path& dir : {base / "a", base / "a" / "b"}) {
    EXPECT_EQ(mode_of(dir), fs::perms::owner_all) << dir;
  }
  for (const fs::path& file : {base / "a" / "b" / "settings.json", base / "a" / "debug.log",
                               base / "old.json"}) {
    EXPECT_EQ(mode_of(file), OWNER_RW) << file;
  }
  EXPECT_EQ(slurp(base / "old.json"), "new");
  // The replacement must leave no temporary sibling behind.
  EXPECT_FALSE(fs::exists(base / "old.json.tmp"));

  // Appending keeps what is there; a file in place of a folder is refused.
  log = open_private_file(base / "a" / "debug.log", false);
  std::fputs("more\n", log);
  std::fclose(log);
  EXPECT_EQ(slurp(base / "a" / "debug.log"), "line\nmore\n");
  // old.json is a regular file, so no folder can be made beneath it, and the call must throw.
  EXPECT_THROW(create_private_directories(base / "old.json" / "logs"), fs::filesystem_error);
}

TEST(PrivateFiles, BackupNamesNeverReplaceAnEarlierCopy) {
  const testing::ScopedProgramRoot root;
  const fs::path file = root.path() / "settings.json";
  EXPECT_EQ(free_backup_path(file), root.path() / "settings.json.bak");
  std::ofstream(root.path() / "settings.json.bak") << "1";
  // A folder occupies a name just as a file does: with .bak and .bak.1 both taken, the next free
  // name is .bak.2.
  fs::create_directory(root.path() / "settings.json.bak.1");
  EXPECT_EQ(free_backup_path(file), root.path() / "settings.json.bak.2");
}

}  // namespace
}  // namespace velmarn
