#pragma once

// Generated hands imported into the test database, for the main-window
// tests that need a filled one.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "database/import_controller.h"
#include "hand_generator.h"
#include "import/import_test_support.h"

namespace velmarn::testing {

// Imports generated sessions of 15 players (the hero "Hero" among them),
// 70 % PokerStars and 30 % CoinPoker hands.
inline void write_and_import(long hands, std::uint64_t seed) {
  TempDir folder("mainwin_hands");
  hhgen::Options options;
  options.seed = seed;
  options.pool_size = 15;
  options.pokerstars_share = 0.7;
  options.coinpoker_share = 0.3;
  options.min_session_hands = 30;
  options.max_session_hands = 90;
  hhgen::HandGenerator generator(options);
  int n = 0;
  for (long left = hands; left > 0;) {
    auto file = generator.next_file(left);
    std::ofstream(folder.path() / (std::to_string(++n) + "_" + file.name), std::ios::binary)
        << file.content;
    left -= static_cast<long>(file.hands.size());
  }
  const ImportSummary summary = import_all_hands_from_directory(folder.path());
  ASSERT_EQ(summary.failed, 0);
  ASSERT_GT(summary.imported, 0);
}

}  // namespace velmarn::testing
