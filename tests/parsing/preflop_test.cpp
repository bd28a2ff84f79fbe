/*
 * Runs the preflop parser and HoleCardsParser on short texts and compares whole result lists, so
 * an extra or reordered entry fails as well as a wrong one. The local parse helper splits text
 * into lines and passes them on with a config, and single_action builds on it to test one line at
 * a time. Posts, dealt cards and actions land in separate members of PreflopInfo, while
 * HoleCardsParser reads the cards shown or mucked later in a hand.
 */
#include <gtest/gtest.h>

#include "parsing/hole_cards.h"
#include "parsing/preflop.h"
#include "parsing/text_util.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

PreflopInfo parse(const std::string& text, const PlatformConfig& config = POKERSTARS) {
  auto lines = split_lines(text);
  return parse_preflop(lines, config);
}

// Puts the line under the hole cards marker, where betting actions are read. A line that yields no
// action gives nullopt; more than one is recorded as a failure, and the first is still returned.
std::optional<PreflopAction> single_action(const std::string& line, const PlatformConfig& config) {
  auto info = parse("*** HOLE CARDS ***\n" + line + "\n", config);
  if (info.actions.empty()) return std::nullopt;
  EXPECT_EQ(info.actions.size(), 1u) << line;
  return info.actions.front();
}

TEST(PreflopParser, ActionLines) {
  struct Case {
    const PlatformConfig* config;
    const char* line;
    std::optional<PreflopAction> expected;
  };
  // A raise keeps the total after "to", not the increase: "raises €9 to €10" gives 10. Checks and
  // folds carry 0. ALLIN counts as an action for COINPOKER with its own ₮ sign, and bets and
  // refunds yield nothing under either config shown with them.
  const Case cases[] = {
      {&POKERSTARS, "P: raises €9 to €10", PreflopAction{"P", "raise", 10, false}},
      {&POKERSTARS, "P: raises €0.20 to €0.60 and is all-in",
       PreflopAction{"P", "raise", 0.6, true}},
      {&POKERSTARS, "Mr X: calls €9.75 and is all-in", PreflopAction{"Mr X", "call", 9.75, true}},
      {&POKERSTARS, "P: calls €2", PreflopAction{"P", "call", 2, false}},
      {&POKERSTARS, "P: checks", PreflopAction{"P", "check", 0, false}},
      {&POKERSTARS, "P: folds", PreflopAction{"P", "fold", 0, false}},
      {&POKERSTARS, "P: bets €1", std::nullopt},
      {&POKERSTARS, "P: doesn't show hand", std::nullopt},
      {&POKERSTARS, "Uncalled bet (€0.80) returned to Hero", std::nullopt},
      {&POKERSTARS, "P: ALLIN €5", std::nullopt},
      {&COINPOKER, "P: ALLIN ₮21.75", PreflopAction{"P", "allin", 21.75, true}},
      {&COINPOKER, "P: calls ₮1,250", PreflopAction{"P", "call", 1250, false}},
      {&COINPOKER, "P: raises ₮1 to ₮1.50", PreflopAction{"P", "raise", 1.5, false}},
      {&COINPOKER, "P: RETURN ₮2", std::nullopt},
      {&COINPOKER, "P: ALLIN €5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(single_action(c.line, *c.config), c.expected) << c.line;
}

TEST(PreflopParser, PostsCardsAndLimits) {
  const std::string text =
      "PokerStars Hand #1: 6+ Hold'em (Button Blind €0.10 - Ante €0.05 EUR)\n"
      "Table 'T' 6-max Seat #1 is the button\n"
      "Seat 1: A (€10 in chips)\n"
      "A: posts the ante €0.05\n"
      "B: posts button blind €0.10 and is all-in\n"
      "C: posts big blind €0.20\n"
      "C: posts the ante €0.05\n"
      "*** HOLE CARDS ***\n"
      "Dealt to Hero [Ah Kd]\n"
      "Dealt to Hero [Qs Qd]\n"
      "Dealt to Other [7c 6c]\r\n"
      "A: folds\n"
      "*** SUMMARY ***\n"
      "*** FLOP *** [Ah 7c 8d]\n"
      "B: checks\n";
  PreflopInfo info = parse(text);
  // C posts both a big blind and an ante, and the two go to different lists, each in line order.
  EXPECT_EQ(info.antes,
            (std::vector<PreflopAction>{{"A", "ante", 0.05, false}, {"C", "ante", 0.05, false}}));
  // Only an ALLIN word right after the amount marks an all-in post.
  EXPECT_EQ(info.blinds, (std::vector<PreflopAction>{{"B", "button blind", 0.1, false},
                                                     {"C", "big blind", 0.2, false}}));
  EXPECT_EQ(info.hole_cards.keys(), (std::vector<std::string>{"Hero", "Other"}));
  // Hero is dealt cards twice; the later pair replaces the first while Hero stays ahead of Other.
  EXPECT_EQ(info.hole_cards.at("Hero"), (std::vector<std::string>{"Qs", "Qd"}));
  EXPECT_EQ(info.hole_cards.at("Other"), (std::vector<std::string>{"7c", "6c"}));
  // Lines after the flop marker are never read.
  EXPECT_EQ(info.actions, (std::vector<PreflopAction>{{"A", "fold", 0, false}}));

  PreflopInfo cp =
      parse("X: posts BTB ₮0.20 ALLIN\nY: posts ante ₮0.25\n*** HOLE CARDS ***\n", COINPOKER);
  EXPECT_EQ(cp.blinds, (std::vector<PreflopAction>{{"X", "BTB", 0.2, true}}));
  EXPECT_EQ(cp.antes, (std::vector<PreflopAction>{{"Y", "ante", 0.25, false}}));
}

// An absent amount is treated like a garbled one: both stop the parse instead of producing a zero.
TEST(PreflopParser, UnreadableAmountsRaise) {
  for (const char* text :
       {"A: posts the ante\n", "A: posts the ante €abc\n", "*** HOLE CARDS ***\nA: calls €x\n",
        "*** HOLE CARDS ***\nA: raises €1 to €\n"}) {
    EXPECT_THROW(parse(text), ValueError) << text;
  }
  try {
    parse("*** HOLE CARDS ***\nA: calls €x1\n");
  } catch (const ValueError& e) {
    // The currency sign is removed before the amount is read, so the message quotes 'x1' and not
    // '€x1'.
    EXPECT_STREQ(e.what(), "Unable to parse amount from 'x1'");
  }
}

// One entry is kept per player, placed by first appearance and holding the last cards seen: Hero
// ends with As Ks but still comes first. The role in parentheses is not part of the name, the
// comma in "[Ah, Kd]" is dropped, and a folded seat adds nothing.
TEST(HoleCardsParser, ShownAndMuckedCards) {
  const std::string text =
      "Hero: shows [Ah Kd] (a pair of Aces)\n"
      "Seat 2: P (button) showed [Ah Kd] and won (€3.10)\n"
      "Seat 2: P mucked [Ah, Kd]\n"
      "Seat 4: Q (big blind) mucked [7c 7d]\r\n"
      "Seat 5: R folded before Flop\n"
      "Hero: shows [As Ks]\n";
  auto cards = HoleCardsParser(text).parse();
  using Entry = std::pair<std::string, std::vector<std::string>>;
  EXPECT_EQ(cards,
            (std::vector<Entry>{{"Hero", {"As", "Ks"}}, {"P", {"Ah", "Kd"}}, {"Q", {"7c", "7d"}}}));
  EXPECT_TRUE(HoleCardsParser("nothing here").parse().empty());
}

}  // namespace
}  // namespace velmarn
