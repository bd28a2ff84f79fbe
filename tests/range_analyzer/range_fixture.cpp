/*
 * Builds the hands that the range and EV report tests run on and writes them to the database.
 * Static tables describe the hands briefly; builder functions turn each entry into a full hand
 * with seats, forced bets, cards and results, and one function stores a list of them and derives
 * their flags. The tests read the same tables again for their expected values, so a change to an
 * entry changes both the stored rows and what is expected of them.
 */
#include "range_analyzer/range_fixture.h"

#include "database/hand_action_flags.h"

namespace velmarn::testing {

PlayedHand preflop_hand(const std::string& hand_id,
                        const std::vector<std::pair<std::string, std::string>>& seats,
                        const std::vector<Bet>& actions, double stake) {
  PlayedHand hand;
  hand.spec.hand_id = hand_id;
  hand.spec.stake = stake;
  for (const auto& [name, position] : seats) {
    // Every stack is 100 times the stake, which the loader test relies on when it filters by the
    // 90-120 BB range.
    hand.spec.seats.push_back({name, position, 100.0 * stake});
    hand.spec.actions.push_back({"preflop", name, "ante", stake});
  }
  // A second loop, so that the button blind follows all the antes in the action order, wherever
  // the BTN seat stands in the list.
  for (const auto& [name, position] : seats) {
    if (position == "BTN") hand.spec.actions.push_back({"preflop", name, "button blind", stake});
  }
  for (const auto& bet : actions) {
    hand.spec.actions.push_back({"preflop", bet.player, bet.word, bet.amount, bet.is_allin});
  }
  return hand;
}

// Stores each hand with its optional cards, raw text and results, then computes the flags for all
// of them together.
void store_hands(pg::Connection& conn, const std::vector<PlayedHand>& hands) {
  std::vector<std::string> ids;
  for (const auto& hand : hands) {
    insert_hand(conn, hand.spec);
    // The room belongs to PlayedHand and not to the spec that insert_hand receives, so it is set
    // on the stored row.
    conn.exec("UPDATE hands SET room = $2 WHERE hand_id = $1", hand.spec.hand_id, hand.room);
    for (const auto& [player, cards] : hand.hole_cards) {
      conn.exec("INSERT INTO hole_cards (hand_id, player, cards) VALUES ($1, $2, $3)",
                hand.spec.hand_id, player, cards);
    }
    if (hand.raw_text) {
      conn.exec("INSERT INTO hand_histories (hand_id, hand_history) VALUES ($1, $2)",
                hand.spec.hand_id, *hand.raw_text);
    }
    // Each result fills two tables. A player without a result has neither row, which is how the EV
    // fixture leaves Hero out of hand 108.
    for (const auto& r : hand.results) {
      conn.exec("INSERT INTO pnl (hand_id, player, pnl) VALUES ($1, $2, $3)", hand.spec.hand_id,
                r.player, r.pnl);
      conn.exec("INSERT INTO summary (hand_id, player, ev) VALUES ($1, $2, $3)", hand.spec.hand_id,
                r.player, r.ev);
    }
    ids.push_back(hand.spec.hand_id);
  }
  // Run after the loop, when all the hands and their related rows are in place.
  populate_flags_for_hands(conn, ids);
  // Until the commit, other connections cannot see these rows.
  conn.commit();
}

// ---- Observed preflop lines

// Three-way preflop lines of Hero against V1 and V2; every combo once.
const std::vector<PreflopCase>& preflop_cases() {
  // A raise gives the total raised to, a call the chips added, with antes left out of both. In
  // limp_call Hero puts in 1, V1 raises to 5 and Hero calls 4 more; in call_vs_3bet he has 3 in
  // against 9 and calls 6. The loader test expects one hand per combo, AKo apart, so a new case
  // needs a combo not used yet.
  static const std::vector<PreflopCase> table = {
      {"open_raise", "Ah Kd", "AKo", "UTG", {{"Hero", "raise", 3}, {"V1", "fold"}, {"V2", "fold"}}},
      {"limp", "Jc Tc", "JTs", "UTG", {{"Hero", "call", 1}, {"V1", "fold"}, {"V2", "check"}}},
      {"limp_call",
       "9h 9d",
       "99",
       "UTG",
       {{"Hero", "call", 1}, {"V1", "raise", 5}, {"V2", "fold"}, {"Hero", "call", 4}}},
      {"limp_raise",
       "7h 7d",
       "77",
       "UTG",
       {{"Hero", "call", 1},
        {"V1", "raise", 5},
        {"V2", "fold"},
        {"Hero", "raise", 15},
        {"V1", "fold"}}},
      {"limp_jam",
       "8h 8d",
       "88",
       "UTG",
       {{"Hero", "call", 1},
        {"V1", "raise", 5},
        {"V2", "fold"},
        {"Hero", "raise", 100, true},
        {"V1", "fold"}}},
      {"three_bet",
       "Ks Qs",
       "KQs",
       "BTN",
       {{"V1", "raise", 3}, {"V2", "fold"}, {"Hero", "raise", 9}, {"V1", "fold"}}},
      {"call_vs_or",
       "Kh Jd",
       "KJo",
       "BTN",
       {{"V1", "raise", 3}, {"V2", "fold"}, {"Hero", "call", 3}}},
      {"call_vs_3bet",
       "As Qs",
       "AQs",
       "UTG",
       {{"Hero", "raise", 3}, {"V1", "raise", 9}, {"V2", "fold"}, {"Hero", "call", 6}}},
      {"other",
       "Ad Jd",
       "AJs",
       "UTG",  // a 4-bet
       {{"Hero", "raise", 3},
        {"V1", "raise", 9},
        {"V2", "fold"},
        {"Hero", "raise", 25},
        {"V1", "fold"}}},
      {"open_shove",
       "Th Td",
       "TT",
       "UTG",
       {{"Hero", "raise", 100, true}, {"V1", "fold"}, {"V2", "fold"}}},
      {"other",
       "7c 6h",
       "76o",
       "BTN",  // a fold
       {{"V1", "raise", 3}, {"V2", "fold"}, {"Hero", "fold"}}},
      {"iso_nai",
       "Ac Tc",
       "ATs",
       "BTN",
       {{"V1", "call", 1}, {"V2", "fold"}, {"Hero", "raise", 5}, {"V1", "fold"}}},
      {"iso_ai",
       "Kc Tc",
       "KTs",
       "BTN",
       {{"V1", "call", 1}, {"V2", "fold"}, {"Hero", "raise", 100, true}, {"V1", "fold"}}},
      // The stored word "allin" (chips added): a call for less of an open...
      {"call_vs_or",
       "Qc Jh",
       "QJo",
       "BTN",
       {{"V1", "raise", 5}, {"V2", "fold"}, {"Hero", "allin", 3, true}}},
      // ...a call of a 3-bet (3 + 4 below the 15 to call)...
      {"call_vs_3bet",
       "Qs Ts",
       "QTs",
       "UTG",
       {{"Hero", "raise", 3}, {"V1", "raise", 15}, {"V2", "fold"}, {"Hero", "allin", 4, true}}},
      // ...and a 4-bet (3 + 40 above the 9 to call), which is no call.
      {"other",
       "9s 8s",
       "98s",
       "UTG",
       {{"Hero", "raise", 3},
        {"V1", "raise", 9},
        {"V2", "fold"},
        {"Hero", "allin", 40, true},
        {"V1", "fold"}}},
  };
  return table;
}

namespace {

// Hero acts either last, on BTN, or first; any position other than BTN seats him UTG. V1 comes
// before V2 both ways, which is the order the action lists assume.
std::vector<std::pair<std::string, std::string>> seats_with(const std::string& hero_position) {
  if (hero_position == "BTN") return {{"V1", "UTG"}, {"V2", "CO"}, {"Hero", "BTN"}};
  return {{"Hero", "UTG"}, {"V1", "CO"}, {"V2", "BTN"}};
}

}  // namespace

std::vector<PlayedHand> range_fixture_hands() {
  std::vector<PlayedHand> hands;
  // Ids count up from 1000 and all keep four digits, so comparing them as text gives the same
  // order as comparing them as numbers. The loader test depends on this when it checks the sort
  // order.
  int id = 1000;
  for (const auto& c : preflop_cases()) {
    PlayedHand hand = preflop_hand(std::to_string(id++), seats_with(c.hero_position), c.actions);
    hand.hole_cards.push_back({"Hero", c.cards});
    hands.push_back(std::move(hand));
  }
  const std::vector<Bet> open = {{"Hero", "raise", 3}, {"V1", "fold"}, {"V2", "fold"}};
  // More open raises with AKo: other spellings of the card text, and a
  // hand known only from its raw text.
  for (const char* cards : {"ah kd", "Kd Ah"}) {
    PlayedHand hand = preflop_hand(std::to_string(id++), seats_with("UTG"), open);
    hand.hole_cards.push_back({"Hero", cards});
    hands.push_back(std::move(hand));
  }
  {
    PlayedHand hand = preflop_hand(std::to_string(id++), seats_with("UTG"), open);
    // No hole_cards row is stored, so the cards can come only from the bracketed text, here with
    // the king first.
    hand.raw_text = "*** HOLE CARDS ***\nDealt to Hero [Kc As]\nHero: raises";
    hands.push_back(std::move(hand));
  }
  // Unknown cards: no hole cards, no "Dealt to" line.
  hands.push_back(preflop_hand(std::to_string(id++), seats_with("UTG"), open));
  // A name with dots and a plus finds its own line only; an empty stored
  // card text falls back to the raw text.
  for (const char* stored : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
    // The casts give both list elements one type, which the compiler needs to deduce the list; a
    // bare nullptr has a type of its own.
    PlayedHand hand = preflop_hand(std::to_string(id++), {{"Mr.X+", "UTG"}, {"V1", "BTN"}},
                                   {{"Mr.X+", "raise", 3}, {"V1", "fold"}});
    // The null pass stores no card row at all.
    if (stored) hand.hole_cards.push_back({"Mr.X+", stored});
    // The other name's line comes first and shows kings, so a loose name match would produce KK in
    // place of QQ.
    hand.raw_text = "Dealt to MrZX+ [Kh Kd]\nDealt to Mr.X+ [Qh Qd]\n";
    hands.push_back(std::move(hand));
  }
  // A Short Deck hand gets no flag rows and so is never counted.
  {
    PlayedHand hand = preflop_hand(std::to_string(id++), seats_with("UTG"), open);
    // The cards, 66, appear in no other fixture hand, so a 66 cell in Hero's chart could only come
    // from this one.
    hand.spec.game_type = "SHORT Hold'em";
    hand.hole_cards.push_back({"Hero", "6c 6d"});
    hands.push_back(std::move(hand));
  }
  // An alias member's open raise.
  {
    // Counts for Hero only once a test saves an alias that joins the two names; until then HeroAlt
    // is a separate player.
    PlayedHand hand = preflop_hand(std::to_string(id++), {{"HeroAlt", "CO"}, {"V1", "BTN"}},
                                   {{"HeroAlt", "raise", 3}, {"V1", "fold"}});
    hand.hole_cards.push_back({"HeroAlt", "Ac Kh"});
    hands.push_back(std::move(hand));
  }
  return hands;
}

// ---- EV report

namespace {

// Hero is always the first entry, whatever his position. The others are numbered in table order
// with his seat skipped: for BTN, P1 is UTG and P5 is CO. The second entry is therefore P1, the
// opponent who is given a result.
std::vector<std::pair<std::string, std::string>> six_max(const std::string& hero_position) {
  std::vector<std::pair<std::string, std::string>> seats{{"Hero", hero_position}};
  int n = 1;
  for (const char* position : {"UTG", "UTG+1", "MP", "HJ", "CO", "BTN"}) {
    if (position != hero_position) seats.push_back({"P" + std::to_string(n++), position});
  }
  return seats;
}

}  // namespace

const std::vector<HeroHand>& ev_fixture_hero_hands() {
  // In the number pairs pnl comes first and EV second. The dates of 101, 102 and 103 sit at the
  // edges of 31 January: late that evening, the following midnight, and its own first moment.
  // Stake 0.5 and the coinpoker room occur in 110 alone.
  static const std::vector<HeroHand> hands = {
      {"101", six_max("BTN"), 1.0, "2025-01-31 23:15:00", {{10.0, 8.0}}},
      {"102", six_max("CO"), 2.0, "2025-02-01 00:00:00", {{-5.0, -3.0}}},
      {"103",
       {{"Hero", "UTG"}, {"P1", "CO"}, {"P2", "BTN"}},
       1.0,
       "2025-01-31 00:00:00",
       {{4.0, 6.0}}},
      {"104", {{"Hero", "BTN"}, {"Villain", "CO"}}, 1.0, "2025-01-15 10:00:00", {{2.0, 1.5}}},
      {"105", {{"Hero", "CO"}, {"Villain", "BTN"}}, 1.0, "2025-01-16 10:00:00", {{-1.0, -2.0}}},
      {"106", {{"Hero", "BTN"}, {"RegA", "CO"}}, 2.0, "2025-01-17 10:00:00", {{3.0, 4.0}}},
      {"107", {{"Hero", "CO"}, {"RegB", "BTN"}}, 2.0, "2025-01-18 10:00:00", {{-1.0, 0.5}}},
      {"108", six_max("MP"), 1.0, "2025-01-19 10:00:00", std::nullopt},  // no pnl row: not counted
      {"109", {{"Hero", "BTN"}, {"Villain", "CO"}}, 1.0, std::nullopt, {{-2.5, -1.0}}},
      {"110",
       {{"Hero", "BTN"}, {"CoinOnly", "CO"}},
       0.5,
       "2025-01-20 10:00:00",
       {{1.0, 1.0}},
       "coinpoker"},
  };
  return hands;
}

std::vector<PlayedHand> ev_fixture_hands() {
  std::vector<PlayedHand> hands;
  for (const auto& h : ev_fixture_hero_hands()) {
    // Without voluntary actions the hand holds just the antes and the button blind; its pnl and EV
    // come from the results added below, not from play.
    PlayedHand hand = preflop_hand(h.id, h.seats, {}, h.stake);
    hand.spec.date = h.date;
    hand.room = h.room;
    if (h.hero_pnl_ev) {
      hand.results.push_back({"Hero", h.hero_pnl_ev->first, h.hero_pnl_ev->second});
    }
    // The opponents' own results never count for Hero.
    hand.results.push_back({h.seats[1].first, -100.0, -100.0});
    hands.push_back(std::move(hand));
  }
  return hands;
}

}  // namespace velmarn::testing
