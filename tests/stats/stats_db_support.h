#pragma once

// Database helpers of the statistic tests: the hand tables the statistics
// read, hands written as rows, and a randomised hand_action_flags fixture.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn::testing {

// Creates hand_action_flags where the schema lacks it.
void ensure_stat_tables(pg::Connection& conn);

struct SeatSpec {
  std::string name;
  std::string position;
  double stack = 100.0;
};

struct ActionSpec {
  std::string street;
  std::string player;
  std::string action;
  double amount = 0.0;
  bool is_allin = false;
};

struct HandSpec {
  std::string hand_id;
  std::vector<SeatSpec> seats;
  std::vector<ActionSpec> actions;                    // in hand order; action_order counts from 0
  std::vector<std::pair<std::string, int>> showdown;  // player, won
  double stake = 1.0;
  std::string game_type = "Hold'em No Limit";
  // Server timestamp text, or none for a hand without a date.
  std::optional<std::string> date = "2026-01-01 12:00:00";
};

// Writes the hands, players, actions and showdown rows of one hand.
void insert_hand(pg::Connection& conn, const HandSpec& hand);

// Random flag rows of `hands` hands for each of `players`, with hand rows,
// player rows and a few random preflop, turn and river actions, so that every
// kind of condition (flags, words, all-in marks, names, actions) meets rows
// on both sides. Dimensions are skewed so that cells of every depth fill up.
void fill_random_flags(pg::Connection& conn, const std::vector<std::string>& players, int hands,
                       std::uint32_t seed);

// Every row of main_stats_cache: (player, period) -> total_hands,
// total_profit, total_ev, avg_stake, bb_100, evbb_100, the five optional
// figures (-1e9 for none), the ten sums, seated_hands (-1 for none) and
// is_valid (1 or 0).
using MoneyRows = std::map<std::pair<std::string, std::string>, std::vector<double>>;
MoneyRows money_result_rows(pg::Connection& conn);

}  // namespace velmarn::testing
