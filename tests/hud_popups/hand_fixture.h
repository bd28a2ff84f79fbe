#pragma once

// Small stored hands written straight into the hand tables, so that a test
// shows exactly the rows it reads.

#include <optional>
#include <string>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn::testing {

struct FixturePlayer {
  std::string name;
  int seat = 1;
  std::string position;
  double stack = 100;
  std::optional<std::string> cards;  // hole_cards row
};

struct FixtureAction {
  std::string street;
  std::string player;
  std::string action;
  double amount = 0;
  bool is_allin = false;
  std::optional<std::string> sizing;
};

struct FixtureHand {
  std::string id;
  std::optional<std::string> date = "2024-01-01 12:00:00";
  double stake = 1;
  std::optional<std::string> game_type = "Hold'em No Limit";
  std::string flop, turn, river;
  std::vector<FixturePlayer> players;
  std::vector<FixtureAction> actions;
  std::vector<std::pair<std::string, std::optional<std::string>>> showdown;  // player, cards
  std::vector<std::pair<std::string, double>> pnl;
};

void insert_hand(pg::Connection& conn, const FixtureHand& hand);

struct FixtureFlags {
  std::string hand_id;
  std::string player;
  std::optional<std::string> position;
  std::optional<int> player_count;
  std::optional<std::string> stack_range;
  std::vector<std::string> true_columns;  // boolean flag columns set TRUE
};
void insert_flags(pg::Connection& conn, const FixtureFlags& flags);

}  // namespace velmarn::testing
