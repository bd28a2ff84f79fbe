/*
 * Checks how much each player puts into a hand, from whole hands down to single betting rules. The
 * total combines antes and blinds, the preflop betting and the betting on each later street, less
 * uncalled bets returned. The later tests call those parts directly, so a wrong total can be
 * traced to the part that caused it. Results are compared as ordered lists of name and amount,
 * because the order of entries is part of what is checked. Posts and preflop betting are counted
 * separately, so a chip must appear in one of them and not in both.
 */
#include "player_commit/total_player_commit.h"

#include <gtest/gtest.h>

#include "parsing/hand_parser.h"
#include "player_commit/preflop_commit.h"
#include "player_commit/street_commit.h"

namespace velmarn {
namespace {

using Expected = std::vector<std::pair<std::string, double>>;

// Ends with a line feed, so the raw string appended to it begins on the table line. The level and
// ante in the stakes should agree with the posts in the hand that follows.
std::string ps_header(const std::string& id, const std::string& stakes = "€0.50 - Ante €0.25") {
  return "PokerStars Hand #" + id + ": 6+ Hold'em No Limit (Button Blind " + stakes +
         " EUR) - 2024/01/05 20:00:00 CET [2024/01/05 14:00:00 ET]\n";
}

// Copies the entries in the map's own order, so comparing the result checks the order of players
// as well as their amounts.
Expected entries(const CommitmentMap& map) {
  return {map.begin(), map.end()};
}

// One complete hand with the commitment expected from each player, including those who fold.
struct HandCase {
  const char* what;
  std::string text;
  Expected expected;  // in map order
};

std::vector<HandCase> hand_cases() {
  // In the side pot hand Hero posts 0.25 and calls 9.75, then raises to 50 on the flop and gets 10
  // back: 10 + 50 - 10 = 50. Vento82 has 0.75 posted, calls 9.25 and then 20, which makes 30. In
  // the hand run twice, d0lphin posts 1.50, raises to 10 with 1 already in front, which adds 9,
  // and calls 69.50: 80 in all. The second run deals more cards but brings no new chips.
  return {
      {"raise then uncalled bet returned: only the posts stay",
       ps_header("300000000001") + R"(Table 'Alfa' 6-max Seat #1 is the button
Seat 1: P (€50 in chips)
Seat 2: Q (€50 in chips)
Seat 3: R (€50 in chips)
P: posts the ante €0.25
Q: posts the ante €0.25
R: posts the ante €0.25
P: posts button blind €0.50
*** HOLE CARDS ***
Dealt to Q [Ah Kd]
Q: calls €0.50
R: folds
P: raises €1.50 to €2
Q: folds
Uncalled bet (€1.50) returned to P
P collected €1.75 from pot
*** SUMMARY ***
Total pot €1.75 | Rake €0
Seat 1: P (button) collected (€1.75)
Seat 2: Q folded before Flop
Seat 3: R folded before Flop (didn't bet)
)",
       {{"P", 0.75}, {"Q", 0.75}, {"R", 0.25}}},

      {"a flop call never adds more than the bet; a turn check adds an entry of 0",
       ps_header("300000000002") + R"(Table 'Alfa' 6-max Seat #1 is the button
Seat 1: P (€50 in chips)
Seat 2: Q (€50 in chips)
Seat 3: Lupo Bianco (€50 in chips)
P: posts the ante €0.25
Q: posts the ante €0.25
Lupo Bianco: posts the ante €0.25
P: posts button blind €0.50
*** HOLE CARDS ***
Q: calls €0.50
Lupo Bianco: calls €0.50
P: checks
*** FLOP *** [Ah 7c 9d]
Q: bets €3
Lupo Bianco: calls €5
P: folds
*** TURN *** [Ah 7c 9d] [Ts]
Q: checks
Lupo Bianco: checks
*** RIVER *** [Ah 7c 9d Ts] [6c]
Q: bets €4
Lupo Bianco: folds
Uncalled bet (€4) returned to Q
Q collected €8.25 from pot
*** SUMMARY ***
Total pot €8.25 | Rake €0
Board [Ah 7c 9d Ts 6c]
Seat 1: P (button) folded on the Flop
Seat 2: Q collected (€8.25)
Seat 3: Lupo Bianco folded on the River
)",
       {{"P", 0.75}, {"Q", 3.75}, {"Lupo Bianco", 3.75}}},

      {"two refunds on the river never take a player below 0",
       ps_header("300000000003") + R"(Table 'Alfa' 6-max Seat #2 is the button
Seat 1: P (€20 in chips)
Seat 2: Q (€20 in chips)
P: posts the ante €0.25
Q: posts the ante €0.25
Q: posts button blind €0.50
*** HOLE CARDS ***
P: calls €0.50
Q: checks
*** FLOP *** [Ah 7c 9d]
P: checks
Q: checks
*** TURN *** [Ah 7c 9d] [Ts]
P: checks
Q: checks
*** RIVER *** [Ah 7c 9d Ts] [6c]
P: bets €1
Q: folds
Uncalled bet (€1) returned to P
Uncalled bet (€1) returned to P
P collected €1.50 from pot
*** SUMMARY ***
Total pot €1.50 | Rake €0
Board [Ah 7c 9d Ts 6c]
Seat 1: P collected (€1.50)
Seat 2: Q (button) folded on the River
)",
       {{"P", 0.75}, {"Q", 0.75}}},

      {"side pots with all-ins on two streets and an uncalled raise",
       ps_header("300000000004") + R"(Table 'Hydra IV' 6-max Seat #2 is the button
Seat 1: Hero (€60 in chips)
Seat 2: Vento82 (€30 in chips)
Seat 4: kaiser_s (€10 in chips)
Seat 6: Lupo Bianco (€50 in chips)
Vento82: posts button blind €0.50
Hero: posts the ante €0.25
Vento82: posts the ante €0.25
kaiser_s: posts the ante €0.25
Lupo Bianco: posts the ante €0.25
*** HOLE CARDS ***
Dealt to Hero [Ac Ad]
kaiser_s: raises €9.25 to €9.75 and is all-in
Lupo Bianco: calls €9.75
Hero: calls €9.75
Vento82: calls €9.25
*** FLOP *** [Kc 9d 6s]
Lupo Bianco: bets €15
Hero: raises €35 to €50 and is all-in
Vento82: calls €20 and is all-in
Lupo Bianco: calls €25 and is all-in
Uncalled bet (€10) returned to Hero
*** TURN *** [Kc 9d 6s] [Th]
*** RIVER *** [Kc 9d 6s Th] [7c]
*** SHOW DOWN ***
Lupo Bianco: shows [9h 9s] (three of a kind, Nines)
Hero: shows [Ac Ad] (a pair of Aces)
Vento82: shows [Kh Qh] (a pair of Kings)
kaiser_s: shows [Kd Ks] (three of a kind, Kings)
Lupo Bianco collected €40 from side pot-2
Lupo Bianco collected €60 from side pot-1
kaiser_s collected €37 from main pot
*** SUMMARY ***
Total pot €140 Main pot €37. Side pot-1 €60. Side pot-2 €40. | Rake €3
Board [Kc 9d 6s Th 7c]
Seat 1: Hero showed [Ac Ad] and lost with a pair of Aces
Seat 2: Vento82 (button) showed [Kh Qh] and lost with a pair of Kings
Seat 4: kaiser_s showed [Kd Ks] and won (€37) with three of a kind, Kings
Seat 6: Lupo Bianco showed [9h 9s] and won (€100) with three of a kind, Nines
)",
       // Posts are met antes first, then blinds.
       {{"Hero", 50}, {"Vento82", 30}, {"kaiser_s", 10}, {"Lupo Bianco", 50}}},

      {"CoinPoker button blind posted all-in below the level: the amount posted plus the ante",
       R"(CoinPoker Hand #5213378300: SHORT DECK (₮0.50/₮0.25) - 2024/03/10 21:14:05 UTC
Table 'Jade 3' 6-max Seat #2 is the button
Seat 1: kraken_88 (₮48.75 in chips)
Seat 2: shorty (₮0.45 in chips)
Seat 4: d0lphin (₮1,250.50 in chips)
kraken_88: posts ante ₮0.25
shorty: posts ante ₮0.25
d0lphin: posts ante ₮0.25
shorty: posts BTB ₮0.20 ALLIN
*** HOLE CARDS ***
d0lphin: calls ₮0.50
kraken_88: calls ₮0.50
*** FLOP *** [Kd 7c 6h]
d0lphin: checks
kraken_88: checks
*** TURN *** [Kd 7c 6h] [Ts]
d0lphin: ALLIN ₮1,249.75
kraken_88: folds
d0lphin: RETURN ₮1,249.75
*** RIVER *** [Kd 7c 6h Ts] [Ac]
*** SHOWDOWN ***
shorty: shows [Qs Qd] (a pair of Queens)
d0lphin: shows [Ah Kh] (two pair, Aces and Kings)
d0lphin collected ₮1.95 from pot
*** SUMMARY ***
Total pot ₮1.95 | Rake ₮0
Board [ Kd 7c 6h Ts Ac ]
Seat 1: kraken_88 folded on the Turn
Seat 2: shorty (button) showed [Qs Qd] and lost with a pair of Queens
Seat 4: d0lphin showed [Ah Kh] and won (₮1.95) with two pair, Aces and Kings
Game ended: 2024/03/10 21:14:58 UTC
)",
       {{"kraken_88", 0.75}, {"shorty", 0.45}, {"d0lphin", 0.75}}},

      {"CoinPoker run twice: accounted on the first run's sections",
       R"(CoinPoker Hand #5213378290: SHORT DECK (₮1/₮0.50) - 2024/03/10 21:40:12 UTC
Table 'Jade 3' 6-max Seat #4 is the button
Seat 1: kraken_88 (₮100 in chips)
Seat 2: Hero (₮80 in chips)
Seat 4: d0lphin (₮150 in chips)
kraken_88: posts ante ₮0.50
Hero: posts ante ₮0.50
d0lphin: posts ante ₮0.50
d0lphin: posts BTB ₮1
*** HOLE CARDS ***
Dealt to Hero [As Ad]
kraken_88: folds
Hero: raises ₮2 to ₮3
d0lphin: raises ₮7 to ₮10
Hero: ALLIN ₮76.50
d0lphin: calls ₮69.50
*** FIRST FLOP *** [9s 8s 7d]
*** FIRST TURN *** [9s 8s 7d] [6c]
*** FIRST RIVER *** [9s 8s 7d 6c] [Kh]
*** SECOND FLOP *** [Ah Td 6h]
*** SECOND TURN *** [Ah Td 6h] [Jc]
*** SECOND RIVER *** [Ah Td 6h Jc] [8c]
*** FIRST SHOWDOWN ***
Hero: shows [As Ad] (a pair of Aces)
d0lphin: shows [Ts Js] (a straight, Seven to Jack)
d0lphin collected ₮79.50 from pot
*** SECOND SHOWDOWN ***
Hero: shows [As Ad] (three of a kind, Aces)
d0lphin: shows [Ts Js] (two pair, Jacks and Tens)
Hero collected ₮79.50 from pot
*** SUMMARY ***
Total pot ₮160.50 | Rake ₮1.50
Hand was run two times
FIRST Board [ 9s 8s 7d 6c Kh ]
SECOND Board [ Ah Td 6h Jc 8c ]
Seat 1: kraken_88 folded before Flop
Seat 2: Hero showed [As Ad] and won (₮79.50) with three of a kind, Aces
Seat 4: d0lphin (button) showed [Ts Js] and won (₮79.50) with a straight, Seven to Jack
Game ended: 2024/03/10 21:40:51 UTC
)",
       {{"kraken_88", 0.5}, {"Hero", 80}, {"d0lphin", 80}}},
  };
}

// Each hand is parsed once and totalled twice, so detecting the platform and being given it must
// lead to the same answer.
TEST(TotalPlayerCommit, EdgeHands) {
  for (const auto& c : hand_cases()) {
    // Adds the title of the case to each failure message below, since the expectations themselves
    // do not name the hand.
    SCOPED_TRACE(c.what);
    HandHistoryParser parser;
    // The calculation takes the parsed hand and the raw text together, so both must come from the
    // same case.
    const auto parsed = parser.parse(c.text);
    // Given the format, or detecting it: the same map, in the same order.
    EXPECT_EQ(entries(TotalPlayerCommit().calculate(parsed, c.text)), c.expected);
    // The calculator receives the address of this object, so it has to stay alive until the
    // calculation is done; the reference keeps it valid for the rest of the loop body.
    const auto& config = detect_platform(c.text);
    EXPECT_EQ(entries(TotalPlayerCommit(&config).calculate(parsed, c.text)), c.expected);
    // Every chip of the pot belongs to someone.
    double sum = 0;
    // Adds up the expected amounts, not the computed ones. The comparisons above have already tied
    // the two together, so this guards the test data as well.
    for (const auto& [p, v] : c.expected) sum += v;
    // Amounts such as 0.45 have no exact binary form, so a sum can miss the pot by a tiny error;
    // the tolerance is far below one cent.
    EXPECT_NEAR(sum, parsed.summary()->total_pot, 1e-9);
  }
}

// On an exact tie the even last digit wins: 0.125 becomes 0.12 and 0.375 becomes 0.38. Scaling by
// 100 before rounding could turn 1.005 into an apparent tie and hide that it lies below one.
TEST(TotalPlayerCommit, AmountsRoundToTwoDecimalsTiesToEvenOnTheExactValue) {
  // 0.125 and 0.375 are exact binary ties; 1.005 and 2.675 lie just below theirs.
  const struct {
    // The ante is kept as text so that it passes through the parser like an amount in a real hand.
    const char* ante;
    double expected;
  } cases[] = {{"0.125", 0.12}, {"0.375", 0.38}, {"0.625", 0.62}, {"1.005", 1.0},
               {"2.675", 2.67}, {"0.135", 0.14}, {"0.1", 0.1}};
  for (const auto& c : cases) {
    // P posts the ante and then folds, so the total for P is that one amount after rounding, with
    // nothing else to blur the result.
    const std::string text = ps_header("300000000010") +
                             "Table 'Alfa' 6-max Seat #1 is the button\n"
                             "Seat 1: P (€50 in chips)\nSeat 2: Q (€50 in chips)\n"
                             "P: posts the ante €" +
                             c.ante +
                             "\nQ: posts button blind €0.50\n"
                             "*** HOLE CARDS ***\nP: folds\n";
    const auto map = TotalPlayerCommit(&POKERSTARS).calculate(text);
    // The fallback of -1 makes a missing entry fail visibly. The comparison is exact on purpose:
    // the rounded result must be the same double as the literal.
    EXPECT_EQ(map.value("P", -1), c.expected) << c.ante;
  }
}

// The section starts with the line that matches and stops before the line that ends it, so
// neighbouring sections never share a marker line.
TEST(TotalPlayerCommit, ExtractSection) {
  // The views point at string literals, which live for the whole program, so the vector need not
  // own any text.
  const std::vector<std::string_view> lines = {"a", "Table x",      "b", "*** HOLE CARDS ***",
                                               "c", "*** FLOP ***", "d"};
  // A marker matches anywhere in a line, as "FLOP" does inside "*** FLOP ***". With several end
  // markers the first one met closes the section, and an empty end list matches nothing, so the
  // section runs to the last line.
  const struct {
    std::vector<std::string> start, end;
    std::vector<std::string_view> expected;
  } cases[] = {
      {{"Table"}, {"*** HOLE CARDS ***"}, {"Table x", "b"}},
      {{"*** HOLE CARDS ***"}, {"*** FLOP ***", "*** FIRST FLOP ***"}, {"*** HOLE CARDS ***", "c"}},
      {{"FLOP"}, {"*** TURN ***"}, {"*** FLOP ***", "d"}},  // no end: to the end
      {{"*** TURN ***"}, {"x"}, {}},                        // no start: empty
      {{"a"}, {}, {"a", "Table x", "b", "*** HOLE CARDS ***", "c", "*** FLOP ***", "d"}},
  };
  for (const auto& c : cases) {
    // Rebuilt as a vector below so that it can be compared with the expected list.
    const auto got = TotalPlayerCommit::extract_section(lines, c.start, c.end);
    EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), c.expected);
  }
}

// The level is the first of the two amounts in the brackets. A line without readable stakes gives
// 0 instead of an error; the last case has brackets and a slash, but no amounts inside the
// brackets.
TEST(TotalPlayerCommit, ButtonBlindLevelFromTheFirstLine) {
  const struct {
    const char* line;
    double level;
  } cases[] = {
      {"CoinPoker Hand #1: SHORT DECK (₮0.50/₮0.25) - 2024/03/10 21:14:05 UTC", 0.5},
      {"CoinPoker Hand #1: SHORT DECK (₮1,000/₮500) - 2024/03/10", 1000},
      {"CoinPoker Hand #1:(₮2/₮1)", 2},
      {"CoinPoker Hand #1: SHORT DECK - 2024/03/10", 0},
      {"CoinPoker Hand #1: (no stakes) x/y", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TotalPlayerCommit::btb_level(c.line), c.level) << c.line;
}

// The same actions and refunds go through the flop, turn and river calculators. In the first case
// A bets 2, B raises to 6 and A calls 4, so both have 6 in: a raise states the street total, while
// a call states what is added.
TEST(StreetContributions, BettingRules) {
  // The turn and river share one expected list because they follow the same rules. The flop has
  // its own because it makes no entry for a check or fold but does make one for an unknown name in
  // a refund. In the refund case Bob has 3 in, drops to 1 after the first refund and stops at 0 on
  // the second, not at -4.
  const struct {
    const char* what;
    std::vector<ActionEntry> actions;
    std::vector<std::string_view> refund_lines;
    Expected flop, turn;
  } cases[] = {
      {"bet, raise over own bet, call of the raise",
       {{"A", "bets", 2, false}, {"B", "raises", 6, false}, {"A", "calls", 4, false}},
       {},
       {{"A", 6}, {"B", 6}},
       {{"A", 6}, {"B", 6}}},
      {"call without a bet adds the call amount",
       {{"A", "calls", 1.5, false}},
       {},
       {{"A", 1.5}},
       {{"A", 1.5}}},
      {"standalone all-in raises the bet to the player's street total",
       {{"A", "bets", 2, false}, {"B", "allin", 10, true}, {"A", "calls", 8, false}},
       {},
       {{"A", 10}, {"B", 10}},
       {{"A", 10}, {"B", 10}}},
      {"a raise below what the player has in adds nothing",
       {{"A", "bets", 5, false}, {"A", "raises", 4, false}},
       {},
       {{"A", 5}},
       {{"A", 5}}},
      {"check and fold give entries only on the turn and river",
       {{"A", "checks", 0, false}, {"B", "bets", 1, false}, {"A", "folds", 0, false}},
       {},
       {{"B", 1}},
       {{"A", 0}, {"B", 1}}},
      {"refund: letter case ignored, floor at 0; an unknown name gets a 0 entry on the flop only",
       {{"Bob", "bets", 3, false}},
       {"Uncalled bet (€2) returned to bob", "Uncalled bet (€5) returned to BOB",
        "Uncalled bet (€1) returned to Carl"},
       {{"Bob", 0}, {"Carl", 0}},
       {{"Bob", 0}}},
  };
  // New calculators are built for each call, so no bet or player carries over from one case to the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        entries(FlopContributionCalculator().calculate_contributions(c.actions, c.refund_lines)),
        c.flop);
    EXPECT_EQ(
        entries(TurnContributionCalculator().calculate_contributions(c.actions, c.refund_lines)),
        c.turn);
    EXPECT_EQ(
        entries(RiverContributionCalculator().calculate_contributions(c.actions, c.refund_lines)),
        c.turn);
  }
}

// The results leave out antes and blinds, which are counted elsewhere. In the first case P has a
// blind of 0.50 in front and calls 1, and the entry is 1, not 1.50. Entries follow the order of
// first action, so Q comes before P although P posts first.
TEST(PreflopContributions, RaiseCallAllinAndRefunds) {
  // The helper takes the header before the action lines, the order in which they stand in a hand,
  // while the function it calls wants them the other way round. Both have the same type, so the
  // compiler would not notice a swap.
  const auto pre = [](std::vector<std::string_view> header, std::vector<std::string_view> lines,
                      double btb, const PlatformConfig& cfg) {
    // The header supplies the blinds already in front of players. They matter when a raise names a
    // total: the hand that raises to 10 over a blind of 1 adds 9 here.
    return entries(calculate_preflop_contributions(lines, header, btb, cfg));
  };
  // The button blind already in front of the raiser is not charged again.
  EXPECT_EQ(
      pre({"P: posts the ante €0.25", "P: posts button blind €0.50", "Q: posts the ante €0.25"},
          {"*** HOLE CARDS ***", "Q: raises €1 to €1.50", "P: calls €1", "Q: folds"}, 0,
          POKERSTARS),
      (Expected{{"Q", 1.5}, {"P", 1}}));
  // CoinPoker all-in states what the player adds.
  EXPECT_EQ(pre({"A: posts ante ₮0.25", "B: posts ante ₮0.25", "B: posts BTB ₮0.50"},
                {"*** HOLE CARDS ***", "A: ALLIN ₮10", "B: calls ₮9.50"}, 0.5, COINPOKER),
            (Expected{{"A", 10}, {"B", 9.5}}));
  // A refund larger than the preflop chips leaves a negative entry; a name the
  // tracker does not know is taken as written.
  EXPECT_EQ(pre({},
                {"*** HOLE CARDS ***", "A: calls €1", "Uncalled bet (€1.50) returned to a",
                 "Uncalled bet (€1) returned to Zed"},
                0, POKERSTARS),
            (Expected{{"A", -0.5}, {"Zed", -1}}));
  // Without header lines nothing is seeded: a raise-to counts in full.
  EXPECT_EQ(entries(calculate_preflop_contributions(
                std::vector<std::string_view>{"*** HOLE CARDS ***", "P: raises €1 to €1.50"})),
            (Expected{{"P", 1.5}}));
}

// Antes and blinds of any kind are added up per player, whichever is posted first: Q posts 1 and
// then 0.25, which gives 1.25. These sums supply the posts that the preflop results leave out.
TEST(AnteContributions, PostsAsPosted) {
  // The table and seat lines are there to be passed over; the €50 stack in the seat line must not
  // be taken for a post.
  const std::vector<std::string_view> lines = {"Table 'Alfa' 6-max Seat #1 is the button",
                                               "Seat 1: P (€50 in chips)",
                                               "P: posts the ante €0.25",
                                               "P: posts button blind €0.50",
                                               "Q: posts big blind €1",
                                               "Q: posts the ante €0.25"};
  EXPECT_EQ(entries(calculate_ante_contributions(lines)), (Expected{{"P", 0.75}, {"Q", 1.25}}));
}

}  // namespace
}  // namespace velmarn
