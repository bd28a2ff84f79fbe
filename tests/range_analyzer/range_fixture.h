#pragma once

// Hands written as rows of the hand tables, their flags computed by the
// import's own flag step, for the range and EV report tests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/pg_connection.h"
#include "stats/stats_db_support.h"

namespace velmarn::testing {

struct Bet {
  std::string player;
  std::string word;  // "raise" (amount: raise-to), "call", "fold", "allin" (chips added)...
  double amount = 0.0;
  bool is_allin = false;
};

struct PlayedHand {
  HandSpec spec;
  std::vector<std::pair<std::string, std::string>> hole_cards;  // player, card text
  std::optional<std::string> raw_text;
  struct Result {
    std::string player;
    double pnl;
    double ev;
  };
  std::vector<Result> results;  // pnl and summary rows
  std::string room = "pokerstars";
};

// A hand of the given seats (name, position) at a button blind of `stake`:
// every seat antes `stake`, the BTN seat posts the button blind `stake`,
// then the preflop actions.
PlayedHand preflop_hand(const std::string& hand_id,
                        const std::vector<std::pair<std::string, std::string>>& seats,
                        const std::vector<Bet>& actions, double stake = 1.0);

// Writes the hands and fills their flag rows; commits.
void store_hands(pg::Connection& conn, const std::vector<PlayedHand>& hands);

}  // namespace velmarn::testing
