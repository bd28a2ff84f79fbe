/*
 * Checks that relative names resolve under the current program root and follow it when it moves,
 * then restores the original root for later tests.
 */
#include <gtest/gtest.h>

#include "config/paths.h"

namespace velmarn {
namespace {

TEST(ProgramRoot, IsTheExecutableFolderAndCanBeMoved) {
  const auto original = program_root();
  EXPECT_TRUE(std::filesystem::exists(original / "test_config"));
  EXPECT_EQ(program_path("config/settings.json"), original / "config" / "settings.json");
  set_program_root("/tmp/elsewhere");
  EXPECT_EQ(program_path("assets"), std::filesystem::path("/tmp/elsewhere/assets"));
  set_program_root(original);
}

}  // namespace
}  // namespace velmarn
