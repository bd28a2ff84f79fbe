#include "player_commit_ev/engine_support.h"

namespace {
// Registered before the tests run (gtest_main runs them).
[[maybe_unused]] testing::Environment* const g_engine_root =
    testing::AddGlobalTestEnvironment(new velmarn::test::EngineRootEnvironment);
}  // namespace
