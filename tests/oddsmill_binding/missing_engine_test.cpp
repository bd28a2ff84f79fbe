// The process-wide engine when its file is missing: every use fails the same way.

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/paths.h"
#include "oddsmill_binding/oddsmill_binding.h"

namespace velmarn {
namespace {

TEST(MissingEngine, EveryCallFailsWithTheFullPath) {
  const auto root = std::filesystem::temp_directory_path() / "velmarn_no_engine";
  std::filesystem::create_directories(root);
  set_program_root(root);
  const std::string message =
      "DLL non trovata: " + (root / "oddsmill_binding/build/Release/liboddsmill.so").string();
  const std::vector<HandInput> hands = {std::string("AhKd"), std::string("QsQc")};
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THAT([&] { calculate_equity(hands); },
                testing::ThrowsMessage<EngineNotFoundError>(message));
  }
}

}  // namespace
}  // namespace velmarn
