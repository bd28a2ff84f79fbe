#pragma once

// Generated hands imported into the test database, for the main-window
// tests that need a filled one.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "database/player_hand_results.h"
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
  write_generated_folder(folder.path(), hands, options);
  const ImportSummary summary = import_all_hands_from_directory(folder.path());
  ASSERT_EQ(summary.failed, 0);
  ASSERT_GT(summary.imported, 0);
}

// Moves every stored hand so that the newest is an hour old, and the
// per-player rows, which copy the dates, with them.
inline void move_hands_to_the_last_hour() {
  auto conn = get_postgres_connection();
  conn->exec("UPDATE hands SET date = date + (date_trunc('hour', LOCALTIMESTAMP) - INTERVAL"
             " '1 hour' - (SELECT MAX(date) FROM hands))");
  refill_all_player_hand_results(*conn);
  conn->commit();
}

}  // namespace velmarn::testing
