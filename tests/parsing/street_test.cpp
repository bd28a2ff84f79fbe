/*
 * Feeds short hand fragments to the flop, turn, river and board parsers and compares the returned
 * structs with literal values. The street parsers look for their own marker, take the cards from
 * its line and read actions until the next section. The board parser is given its text on
 * construction and gathers cards from street markers and summary lines together.
 */
#include <gtest/gtest.h>

#include "parsing/board.h"
#include "parsing/flop.h"
#include "parsing/river.h"
#include "parsing/turn.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

// Puts the line under a flop marker, because without one the parser returns an empty FlopInfo. No
// action found becomes nullopt, while an exception from a bad amount passes through to the caller.
std::optional<FlopAction> flop_action(const std::string& line, const PlatformConfig& config) {
  FlopInfo info = FlopParser(config).parse("*** FLOP *** [Ah Kd 7c]\n" + line + "\n");
  if (info.actions.empty()) return std::nullopt;
  return info.actions.front();
}

TEST(StreetParsers, ActionLines) {
  struct Case {
    const PlatformConfig* config;
    const char* line;
    std::optional<FlopAction> expected;
  };
  // A raise is recorded by the total it goes to: "raises €0.50 to €1.50" gives 1.5, not 0.5. The
  // platform decides which verbs count, so the same ALLIN line is an action for COINPOKER and
  // nothing for POKERSTARS.
  const Case cases[] = {
      {&POKERSTARS, "P: bets €0.50 and is all-in", FlopAction{"P", "bets", 0.5, true}},
      {&POKERSTARS, "P: raises €0.50 to €1.50", FlopAction{"P", "raises", 1.5, false}},
      {&POKERSTARS, "P: raises €32 to €62 and is all-in", FlopAction{"P", "raises", 62, true}},
      {&POKERSTARS, "Big Al: calls €5", FlopAction{"Big Al", "calls", 5, false}},
      {&POKERSTARS, "P: checks", FlopAction{"P", "checks", 0, false}},
      {&POKERSTARS, "P: folds", FlopAction{"P", "folds", 0, false}},
      {&POKERSTARS, "P: ALLIN ₮120.50", std::nullopt},
      {&POKERSTARS, "P collected €4.25 from side pot", std::nullopt},
      {&POKERSTARS, "P: doesn't show hand", std::nullopt},
      {&COINPOKER, "P: ALLIN ₮120.50", FlopAction{"P", "allin", 120.5, true}},
      {&COINPOKER, "P: bets ₮1,200", FlopAction{"P", "bets", 1200, false}},
      {&COINPOKER, "P: RETURN ₮2", std::nullopt},
      {&COINPOKER, "P collected ₮7 from pot", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(flop_action(c.line, *c.config), c.expected) << c.line;
  // A known verb with an unreadable amount is an error, unlike the unrelated lines above, which
  // are skipped.
  EXPECT_THROW(flop_action("P: bets €abc", POKERSTARS), ValueError);
}

TEST(StreetParsers, FlopMarkersAndLimits) {
  // The bet by B stands after the summary marker, so it must not appear among the flop actions.
  FlopInfo f =
      FlopParser().parse("*** FLOP *** [Ah Kd 7c]\nA: checks\n*** SUMMARY ***\nB: bets €1\n");
  EXPECT_EQ(f.cards, (std::vector<std::string>{"Ah", "Kd", "7c"}));
  EXPECT_EQ(f.actions, (std::vector<FlopAction>{{"A", "checks", 0, false}}));
  f = FlopParser(COINPOKER).parse("*** SECOND FLOP *** [9s 8s 7d]\n");
  EXPECT_EQ(f.cards, (std::vector<std::string>{"9s", "8s", "7d"}));
  f = FlopParser().parse("*** FLOP ***\nA: checks\n");
  EXPECT_TRUE(f.cards.empty());
  EXPECT_EQ(f.actions.size(), 1u);
  // An action line with no flop marker before it belongs to no flop and is ignored.
  EXPECT_EQ(FlopParser().parse("A: checks\n"), FlopInfo{});
}

TEST(StreetParsers, TurnAndRiverCards) {
  // The turn card is taken from the second pair of brackets; the first repeats the flop.
  TurnInfo t = TurnParser().parse(
      "*** TURN *** [Ah Kd 7c] [9h]\nA: bets €2\nB: calls €2\n*** RIVER *** [Ah Kd 7c 9h] [6s]\n");
  EXPECT_EQ(t.card, "9h");
  EXPECT_EQ(t.actions,
            (std::vector<TurnAction>{{"A", "bets", 2, false}, {"B", "calls", 2, false}}));
  EXPECT_EQ(TurnParser(COINPOKER).parse("*** FIRST TURN *** [Kd Td 6s] [Jd]\n").card, "Jd");
  EXPECT_EQ(TurnParser().parse("*** TURN ***\nA: checks\n"),
            (TurnInfo{"", {{"A", "checks", 0, false}}}));
  // The marker may be the last thing in the text, without a line feed after it.
  EXPECT_EQ(TurnParser().parse("*** TURN ***"), TurnInfo{});
  EXPECT_EQ(TurnParser().parse("   \n"), TurnInfo{});

  // The showdown marker ends the river, so the line where A shows cards is not counted as a third
  // action.
  RiverInfo r = RiverParser().parse(
      "*** RIVER *** [Ah Kd 7c 9h] [6s]\nA: checks\nB: checks\n*** SHOW DOWN ***\nA: shows [As "
      "Ad]\n");
  EXPECT_EQ(r.card, "6s");
  EXPECT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(RiverParser().parse("*** RIVER ***  \n"), RiverInfo{});
}

TEST(BoardParser, BoardsFromMarkersAndSummary) {
  ParsedBoard b = BoardParser(
                      "*** FLOP *** [Ah Kd 7c]\n*** TURN *** [Ah Kd 7c] [9h]\n"
                      "*** RIVER *** [Ah Kd 7c 9h] [6s]\nBoard [Ah Kd 7c 9h 6s]\n")
                      .parse();
  EXPECT_EQ(b.flop, (std::vector<std::string>{"Ah", "Kd", "7c"}));
  EXPECT_EQ(b.turn, (std::vector<std::string>{"9h"}));
  EXPECT_EQ(b.river, (std::vector<std::string>{"6s"}));
  EXPECT_EQ(b.all, (std::vector<std::string>{"Ah", "Kd", "7c", "9h", "6s"}));
  EXPECT_TRUE(b.first_all.empty() && b.second_all.empty());

  b = BoardParser("*** FLOP *** [Ah Kd 7c]\n").parse();
  // The full board comes from the summary's board line and is not put together from the street
  // markers, so it stays empty here although the flop was read.
  EXPECT_TRUE(b.all.empty());
  EXPECT_EQ(b.flop.size(), 3u);

  // The flop comes from the marker that stands first in the text, here the second run's, while the
  // full board comes from the FIRST Board line. The two lists therefore describe different runs in
  // this input.
  b = BoardParser(
          "*** SECOND FLOP *** [Ah Td 6h]\n*** FIRST FLOP *** [9s 8s 7d]\n"
          "FIRST Board [ 9s 8s 7d 6c Kh ]\nSECOND Board [ Ah Td 6h Jc 8c ]\n")
          .parse();
  EXPECT_EQ(b.flop, (std::vector<std::string>{"Ah", "Td", "6h"}));
  EXPECT_EQ(b.all, (std::vector<std::string>{"9s", "8s", "7d", "6c", "Kh"}));
}

}  // namespace
}  // namespace velmarn
