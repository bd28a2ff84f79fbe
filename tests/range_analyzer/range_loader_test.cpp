#include <gtest/gtest.h>

#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "preflop_analyzer/data/range_data_loader.h"
#include "range_analyzer/range_fixture.h"
#include "shared/alias_resolver.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::Bet;
using testing::PlayedHand;
using testing::preflop_hand;

struct Case {
  const char* expected;  // the hero's observed action
  const char* cards;     // the hero's card text, one combo per case
  const char* combo;
  const char* hero_position;
  std::vector<Bet> actions;
};

// Three-way preflop lines of Hero against V1 and V2; every combo once.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"open_raise", "Ah Kd", "AKo", "UTG",
       {{"Hero", "raise", 3}, {"V1", "fold"}, {"V2", "fold"}}},
      {"limp", "Jc Tc", "JTs", "UTG", {{"Hero", "call", 1}, {"V1", "fold"}, {"V2", "check"}}},
      {"limp_call", "9h 9d", "99", "UTG",
       {{"Hero", "call", 1}, {"V1", "raise", 5}, {"V2", "fold"}, {"Hero", "call", 4}}},
      {"limp_raise", "7h 7d", "77", "UTG",
       {{"Hero", "call", 1}, {"V1", "raise", 5}, {"V2", "fold"}, {"Hero", "raise", 15},
        {"V1", "fold"}}},
      {"limp_jam", "8h 8d", "88", "UTG",
       {{"Hero", "call", 1}, {"V1", "raise", 5}, {"V2", "fold"}, {"Hero", "raise", 100, true},
        {"V1", "fold"}}},
      {"three_bet", "Ks Qs", "KQs", "BTN",
       {{"V1", "raise", 3}, {"V2", "fold"}, {"Hero", "raise", 9}, {"V1", "fold"}}},
      {"call_vs_or", "Kh Jd", "KJo", "BTN", {{"V1", "raise", 3}, {"V2", "fold"}, {"Hero", "call", 3}}},
      {"call_vs_3bet", "As Qs", "AQs", "UTG",
       {{"Hero", "raise", 3}, {"V1", "raise", 9}, {"V2", "fold"}, {"Hero", "call", 6}}},
      {"other", "Ad Jd", "AJs", "UTG",  // a 4-bet
       {{"Hero", "raise", 3}, {"V1", "raise", 9}, {"V2", "fold"}, {"Hero", "raise", 25},
        {"V1", "fold"}}},
      {"open_shove", "Th Td", "TT", "UTG",
       {{"Hero", "raise", 100, true}, {"V1", "fold"}, {"V2", "fold"}}},
      {"other", "7c 6h", "76o", "BTN",  // a fold
       {{"V1", "raise", 3}, {"V2", "fold"}, {"Hero", "fold"}}},
      {"iso_nai", "Ac Tc", "ATs", "BTN",
       {{"V1", "call", 1}, {"V2", "fold"}, {"Hero", "raise", 5}, {"V1", "fold"}}},
      {"iso_ai", "Kc Tc", "KTs", "BTN",
       {{"V1", "call", 1}, {"V2", "fold"}, {"Hero", "raise", 100, true}, {"V1", "fold"}}},
      // The stored word "allin" (chips added): a call for less of an open...
      {"call_vs_or", "Qc Jh", "QJo", "BTN",
       {{"V1", "raise", 5}, {"V2", "fold"}, {"Hero", "allin", 3, true}}},
      // ...a call of a 3-bet (3 + 4 below the 15 to call)...
      {"call_vs_3bet", "Qs Ts", "QTs", "UTG",
       {{"Hero", "raise", 3}, {"V1", "raise", 15}, {"V2", "fold"}, {"Hero", "allin", 4, true}}},
      // ...and a 4-bet (3 + 40 above the 9 to call), which is no call.
      {"other", "9s 8s", "98s", "UTG",
       {{"Hero", "raise", 3}, {"V1", "raise", 9}, {"V2", "fold"}, {"Hero", "allin", 40, true},
        {"V1", "fold"}}},
  };
  return table;
}

std::vector<std::pair<std::string, std::string>> seats_with(const std::string& hero_position) {
  if (hero_position == "BTN") return {{"V1", "UTG"}, {"V2", "CO"}, {"Hero", "BTN"}};
  return {{"Hero", "UTG"}, {"V1", "CO"}, {"V2", "BTN"}};
}

class RangeLoaderTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    invalidate_cache();
    std::vector<PlayedHand> hands;
    int id = 1000;
    for (const auto& c : cases()) {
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
      hand.raw_text = "*** HOLE CARDS ***\nDealt to Hero [Kc As]\nHero: raises";
      hands.push_back(std::move(hand));
    }
    // Unknown cards: no hole cards, no "Dealt to" line.
    hands.push_back(preflop_hand(std::to_string(id++), seats_with("UTG"), open));
    // A name with dots and a plus finds its own line only; an empty stored
    // card text falls back to the raw text.
    for (const char* stored : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
      PlayedHand hand = preflop_hand(std::to_string(id++), {{"Mr.X+", "UTG"}, {"V1", "BTN"}},
                                     {{"Mr.X+", "raise", 3}, {"V1", "fold"}});
      if (stored) hand.hole_cards.push_back({"Mr.X+", stored});
      hand.raw_text = "Dealt to MrZX+ [Kh Kd]\nDealt to Mr.X+ [Qh Qd]\n";
      hands.push_back(std::move(hand));
    }
    // A Short Deck hand gets no flag rows and so is never counted.
    {
      PlayedHand hand = preflop_hand(std::to_string(id++), seats_with("UTG"), open);
      hand.spec.game_type = "SHORT Hold'em";
      hand.hole_cards.push_back({"Hero", "6c 6d"});
      hands.push_back(std::move(hand));
    }
    // An alias member's open raise.
    {
      PlayedHand hand = preflop_hand(std::to_string(id++), {{"HeroAlt", "CO"}, {"V1", "BTN"}},
                                     {{"HeroAlt", "raise", 3}, {"V1", "fold"}});
      hand.hole_cards.push_back({"HeroAlt", "Ac Kh"});
      hands.push_back(std::move(hand));
    }
    auto conn = get_postgres_connection();
    testing::store_hands(conn.get(), hands);
  }
};

TEST_F(RangeLoaderTest, ClassifiesEveryPreflopLineIntoOneAction) {
  const RangeMatrix chart = load_observed_range_matrix("Hero");
  EXPECT_EQ(chart.stat_id, "observed_actions");
  EXPECT_EQ(chart.player_name, "Hero");
  for (const auto& c : cases()) {
    const RangeCell* cell = chart.get_cell(c.combo);
    ASSERT_NE(cell, nullptr) << c.combo;
    if (std::string(c.combo) == "AKo") continue;  // checked below
    EXPECT_EQ(cell->denominatore, 1) << c.combo;
    EXPECT_EQ(cell->action_count(c.expected), 1) << c.combo << " expected " << c.expected;
  }
  // Four open raises: three card spellings and one from the raw text.
  const RangeCell* ako = chart.get_cell("AKo");
  EXPECT_EQ(ako->denominatore, 4);
  EXPECT_EQ(ako->action_count("open_raise"), 4);
  EXPECT_EQ(chart.get_cell("66"), nullptr);  // the Short Deck hand
  EXPECT_EQ(chart.total_hands_with_cards, static_cast<long long>(cases().size()) + 3);
  EXPECT_EQ(chart.coverage_count(), static_cast<int>(cases().size()));
}

TEST_F(RangeLoaderTest, ChartsPerPositionAndFilters) {
  const auto charts = load_observed_range_matrices("Hero", std::nullopt, {"UTG", "CO", "BTN"},
                                                   std::nullopt);
  ASSERT_EQ(charts.size(), 3u);
  EXPECT_EQ(charts[0].filters.position, "UTG");
  EXPECT_EQ(charts[2].filters.position, "BTN");
  EXPECT_EQ(charts[1].coverage_count(), 0);  // Hero never sat CO
  EXPECT_NE(charts[2].get_cell("KQs"), nullptr);
  EXPECT_EQ(charts[2].get_cell("AKo"), nullptr);
  EXPECT_EQ(charts[0].total_hands_with_cards + charts[2].total_hands_with_cards,
            load_observed_range_matrix("Hero").total_hands_with_cards);

  EXPECT_EQ(load_observed_range_matrix("Hero", {"HU", std::nullopt, std::nullopt}).coverage_count(),
            0);
  EXPECT_EQ(load_observed_range_matrix("Hero", {"9way", "BTN", std::nullopt}).coverage_count(),
            charts[2].coverage_count());  // an unknown table size is no filter
  EXPECT_EQ(
      load_observed_range_matrix("Hero", {"3way", std::nullopt, "90-120 BB"}).coverage_count(),
      charts[0].coverage_count() + charts[2].coverage_count());
  EXPECT_THROW(load_observed_range_matrix(""), ValueError);
}

TEST_F(RangeLoaderTest, RawTextCardsAndAliases) {
  const RangeMatrix x = load_observed_range_matrix("Mr.X+");
  ASSERT_NE(x.get_cell("QQ"), nullptr);
  EXPECT_EQ(x.get_cell("QQ")->action_count("open_raise"), 2);
  EXPECT_EQ(x.get_cell("KK"), nullptr);

  AliasManager store;
  ASSERT_TRUE(store.save_alias("Me", {"Hero", "HeroAlt"}));
  invalidate_cache();
  const RangeMatrix alias = load_observed_range_matrix("[Alias] Me");
  EXPECT_EQ(alias.player_name, "[Alias] Me");
  EXPECT_EQ(alias.get_cell("AKo")->denominatore, 5);
  // A member's name stands for the whole alias.
  EXPECT_EQ(load_observed_range_matrix("HeroAlt").total_hands_with_cards,
            alias.total_hands_with_cards);
  const auto players = get_all_players();
  EXPECT_EQ(players.back(), "[Alias] Me");
  EXPECT_EQ(players.front(), "Hero");
}

TEST_F(RangeLoaderTest, HandsOfOneCellAndAction) {
  const auto open = load_observed_hands("Hero", "AKo", "open_raise");
  ASSERT_EQ(open.size(), 4u);
  for (std::size_t i = 1; i < open.size(); ++i) EXPECT_GT(open[i - 1].hand_id, open[i].hand_id);
  EXPECT_TRUE(load_observed_hands("Hero", "AKs", "open_raise").empty());
  EXPECT_TRUE(load_observed_hands("Hero", "AKo", "limp").empty());

  const auto suited = load_observed_hands("Hero", "KQs", "three_bet", {"3way", "BTN", {}});
  ASSERT_EQ(suited.size(), 1u);
  EXPECT_EQ(suited[0].cards, "Ks Qs");
  EXPECT_TRUE(load_observed_hands("Hero", "KQs", "three_bet", {"3way", "UTG", {}}).empty());
  EXPECT_EQ(load_observed_hands("Hero", "99", "limp_call").size(), 1u);
  EXPECT_EQ(load_observed_hands("Mr.X+", "QQ", "open_raise").size(), 2u);
}

}  // namespace
}  // namespace velmarn
