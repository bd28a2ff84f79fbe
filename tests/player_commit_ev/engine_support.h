#pragma once

// What the EV tests share: a private program root that holds the real engine
// (so each test process writes its own error file) and exact equities taken
// from the engine's enumeration export directly, bypassing the code under test.

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/paths.h"
#include "oddsmill_binding/oddsmill_binding.h"

namespace velmarn::test {

inline const std::filesystem::path& real_engine_file() {
  static const std::filesystem::path path = engine_library_path();  // beside the test binary
  return path;
}

class EngineRootEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    const auto engine = real_engine_file();
    root = std::filesystem::temp_directory_path() / ("velmarn_ev_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "oddsmill_binding/build/Release");
    if (std::filesystem::exists(engine)) {
      std::filesystem::create_symlink(engine,
                                      root / "oddsmill_binding/build/Release" / engine.filename());
    }
    set_program_root(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

inline bool engine_built() {
  return VELMARN_ENGINE_BUILT && std::filesystem::exists(real_engine_file());
}

#define REQUIRE_ENGINE()                                                      \
  do {                                                                        \
    if (!::velmarn::test::engine_built()) GTEST_SKIP() << "engine not built"; \
  } while (0)

// Exact equities by full enumeration of the board (exact for up to 4 hands).
inline std::vector<double> exact_equities(const std::vector<std::string>& hands,
                                          const std::vector<std::string>& board = {}) {
  using Enumerate = void (*)(const CCombo*, int, const CCard*, int, double*);
  static Enumerate enumerate = [] {
    void* h = dlopen(real_engine_file().c_str(), RTLD_NOW | RTLD_LOCAL);
    return h ? reinterpret_cast<Enumerate>(dlsym(h, "compute_equity_enumeration")) : nullptr;
  }();
  EXPECT_LE(hands.size(), 4u) << "more than 4 hands are not enumerated";
  std::vector<CCombo> combos;
  for (const auto& h : hands) {
    combos.push_back({parse_card_cached(h.substr(0, 2)), parse_card_cached(h.substr(2, 2))});
  }
  std::vector<CCard> cards;
  for (const auto& c : board) cards.push_back(parse_card_cached(c));
  std::vector<double> out(hands.size(), 0.0);
  enumerate(combos.data(), static_cast<int>(combos.size()), cards.empty() ? nullptr : cards.data(),
            static_cast<int>(cards.size()), out.data());
  return out;
}

}  // namespace velmarn::test
