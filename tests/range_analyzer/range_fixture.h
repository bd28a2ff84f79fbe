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

// Three-way preflop lines of Hero against V1 and V2, one combo each.
struct PreflopCase {
  const char* expected;  // the hero's observed action
  const char* cards;     // the hero's card text
  const char* combo;
  const char* hero_position;
  std::vector<Bet> actions;
};
const std::vector<PreflopCase>& preflop_cases();
// The cases' hands, and besides: three more AKo open raises of Hero (card
// texts "ah kd", "Kd Ah", and one known from its raw text only), an open
// raise without known cards, two QQ open raises of "Mr.X+" known from the
// raw text (next to another name's "Dealt to" line), a Short Deck hand of
// Hero (66) and an open raise (AKo) of "HeroAlt".
std::vector<PlayedHand> range_fixture_hands();

// Hero's hands of the EV report fixture with his pnl and EV; each
// opponent's own results are -100.
struct HeroHand {
  std::string id;
  std::vector<std::pair<std::string, std::string>> seats;
  double stake;
  std::optional<std::string> date;
  std::optional<std::pair<double, double>> hero_pnl_ev;  // none: no pnl row for Hero
  std::string room = "pokerstars";
};
const std::vector<HeroHand>& ev_fixture_hero_hands();
std::vector<PlayedHand> ev_fixture_hands();

}  // namespace velmarn::testing
