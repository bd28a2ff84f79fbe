/*
 * Checks what is read from the end of a hand: cards shown at showdown, then pots, rake, boards,
 * winners and losers from the summary. The summary parser returns a variant whose alternative
 * depends on the platform, which is either given to it or detected from the text. Two small
 * helpers cover both ways and unwrap the alternative they expect. Where both formats are mixed,
 * the tests go through the shared base instead.
 */
#include <gtest/gtest.h>

#include "parsing/showdown.h"
#include "parsing/summary.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

// Names the platform outright, so the fragments need no header line. std::get throws if the parser
// returns the other alternative, which fails the test at once.
SummaryInfo ps(const std::string& text) {
  return std::get<SummaryInfo>(SummaryParser(&POKERSTARS).parse(text));
}
// Gives no platform, so the header line put in front is what lets the parser choose the CoinPoker
// alternative.
CoinPokerSummaryInfo cp(const std::string& text) {
  return std::get<CoinPokerSummaryInfo>(SummaryParser(nullptr).parse("CoinPoker Hand #1\n" + text));
}

TEST(ShowdownParser, FirstEntryPerPlayer) {
  // Hero appears twice, and the first entry with its description wins over the later bare one.
  // Villain mucks without cards and gets no entry.
  auto entries = ShowdownParser().parse(
      "*** SHOW DOWN ***\n"
      "Hero: shows [Ah Kd] (a pair of Aces)\n"
      "Villain: mucks hand\n"
      "Hero: shows [Ah Kd]\n"
      "Seat 3: Other Guy showed [7c 7d] and lost\n"
      "lo Zio: show [9c Tc]\n");
  EXPECT_EQ(entries, (std::vector<ShowdownInfo>{{"Hero", {"Ah", "Kd"}, "a pair of Aces"},
                                                {"Other Guy", {"7c", "7d"}, ""},
                                                {"lo Zio", {"9c", "Tc"}, ""}}));
  EXPECT_TRUE(ShowdownParser().parse("").empty());
}

TEST(SummaryParser, PokerStarsWinnersAndLosers) {
  // Winners from showed-and-won lines come first and those who collected follow, which is why F in
  // seat 6 stands before D in seat 4. D is named in a seat line and in a collected line for the
  // same €30.65 and must be listed once, not paid twice.
  SummaryInfo s =
      ps("Total pot €41.50 Main pot €35.75. Side pot-1 €4.25. | Rake €1.50\n"
         "Board [Ah 7c 8d Kh 6s]\n"
         "Seat 1: A (button) showed [Jc Qc] and won (€5.10) with two pair, Queens and Eights\n"
         "Seat 2: B showed [As Qd] and lost with a pair of Aces (cashed out).\n"
         "Seat 3: C (big blind) showed [Kc Kd] and lost with a pair of Kings\n"
         "Seat 4: D collected (€30.65)\n"
         "Seat 5: E mucked [7h 7s]\n"
         "Seat 6: F showed [Ts Td] and won (€1.50)\n"
         "D collected €30.65 from pot\n"
         "G collected €2 from pot\n");
  EXPECT_DOUBLE_EQ(s.total_pot, 41.5);
  EXPECT_DOUBLE_EQ(s.rake, 1.5);
  EXPECT_DOUBLE_EQ(s.main_pot, 35.75);
  EXPECT_EQ(s.side_pots, (OrderedMap<std::string, double>{{"Side pot-1", 4.25}}));
  EXPECT_EQ(s.board.size(), 5u);
  // A showed-and-won line without " with ..." still makes a winner.
  EXPECT_EQ(s.winners, (std::vector<WinnerEntry>{{"A", 5.1, "two pair, Queens and Eights"},
                                                 {"F", 1.5, ""},
                                                 {"D", 30.65, ""},
                                                 {"G", 2, ""}}));
  // A player who mucks counts as a loser with an empty description.
  EXPECT_EQ(s.losers,
            (std::vector<LoserEntry>{
                {"B", "a pair of Aces (cashed out)."}, {"C", "a pair of Kings"}, {"E", ""}}));
}

TEST(SummaryParser, PokerStarsPotForms) {
  // Side pots are keyed by their label and keep the order of the text, so a later pot must not
  // replace an earlier one.
  SummaryInfo s = ps("Total pot €140 Main pot €37. Side pot-1 €60. Side pot-2 €40. | Rake €3\n");
  EXPECT_EQ(s.side_pots, (OrderedMap<std::string, double>{{"Side pot-1", 60}, {"Side pot-2", 40}}));
  // The client writes a single side pot without a number.
  s = ps("Total pot €41.50 Main pot €35.75. Side pot €4.25. | Rake €1.50\n");
  EXPECT_EQ(s.side_pots, (OrderedMap<std::string, double>{{"Side pot-1", 4.25}}));
  // The euro sign read as Windows-1252 text.
  s = ps("Total pot â‚¬1.50 | Rake â‚¬0.06\nSeat 1: Hero (button blind) collected (â‚¬1.44)\n");
  EXPECT_DOUBLE_EQ(s.total_pot, 1.5);
  EXPECT_DOUBLE_EQ(s.rake, 0.06);
  EXPECT_EQ(s.winners, (std::vector<WinnerEntry>{{"Hero", 1.44, ""}}));
  // Seat lines are kept as written, for the import's checks.
  s = ps("Seat 1: A folded before Flop\r\nSeat 12: B (button) folded on the Turn\nSeat x: C\n");
  // With nothing but seat lines filled in, the comparison also proves that folded seats touch no
  // other field. The carriage return is stripped, and a seat without a number is left out.
  SummaryInfo seats_only;
  seats_only.seat_lines = {{1, "A folded before Flop"}, {12, "B (button) folded on the Turn"}};
  EXPECT_EQ(s, seats_only);
  EXPECT_THROW(ps("Total pot €1.2.3 | Rake €0"), ValueError);
}

// The read flags tell an amount of 0 apart from a missing one: "Rake ₮0" is read, while a bare
// "Rake " is not, though both leave 0 in the figure.
TEST(SummaryParser, PotAndRakeAreReadWholeOrMarkedUnread) {
  struct Case {
    std::string text;
    bool pot_read, rake_read;
    double pot;
  };
  // A summary cut while the client writes it may hold the words alone.
  const std::vector<Case> cases = {
      {"Total pot €175 | Rake €3\n", true, true, 175},
      {"Total pot ", false, false, 0},
      {"Total pot €", false, false, 0},
      {"Total pot €17", true, false, 17},
      {"Total pot €175 | Rake €", true, false, 175},
      {"CoinPoker Hand #1\nTotal pot ₮10 | Rake ₮0\n", true, true, 10},
      {"CoinPoker Hand #1\nTotal pot ₮10 | Rake ", true, false, 10},
  };
  for (const auto& c : cases) {
    // The base part is copied out because the parse result is a temporary that ends with this
    // statement.
    const SummaryInfo s = summary_base(SummaryParser(nullptr).parse(c.text));
    EXPECT_EQ(s.total_pot_read, c.pot_read) << c.text;
    EXPECT_EQ(s.rake_read, c.rake_read) << c.text;
    EXPECT_EQ(s.total_pot, c.pot) << c.text;
  }
  // Text stuck to a number makes the parse fail instead of being dropped: "12e5" is neither 12 nor
  // an exponent, and "3x" is not 3.
  for (const char* text : {"Total pot €12e5 | Rake €0", "Total pot €175 | Rake €3x\n",
                           "Total pot €3 Main pot €1. Side pot-1 €2abc. | Rake €0",
                           "CoinPoker Hand #1\nTotal pot ₮10 | Rake ₮1e3\n"}) {
    EXPECT_THROW(SummaryParser(nullptr).parse(text), ValueError) << text;
  }
}

TEST(SummaryParser, CoinPokerRunsBoardsAndWinners) {
  struct RunCase {
    const char* line;
    int run_count;
  };
  // The number word is read without regard to case, and a summary with no such line counts as one
  // run.
  for (const auto& c : {RunCase{"Hand was run two times", 2}, RunCase{"Hand was run once time", 1},
                        RunCase{"Hand was run THREE times", 3}, RunCase{"", 1}}) {
    EXPECT_EQ(cp(std::string("Total pot ₮10 | Rake ₮0\n") + c.line + "\n").run_count, c.run_count)
        << c.line;
  }

  // Hero wins once in each run on the same seat line, so the amounts are added into one entry:
  // 579.50 + 579.50 = 1159. The comma in "1,160.50" groups thousands and must not end the number.
  CoinPokerSummaryInfo s =
      cp("Total pot ₮1,160.50 | Rake ₮1.50\n"
         "Hand was run two times\n"
         "FIRST Board [ Ah Kd 7c 9h 6s ]\n"
         "SECOND Board [ Ah Kd 7c Th Js ]\n"
         "Seat 1: kraken (button) showed [Ad Kc] and lost with two pair, Aces and Kings\n"
         "Seat 2: Hero showed [8d 9d] and won (₮579.50) with a flush and won (₮579.50) with a "
         "straight\n"
         "Seat 3: MoonBoy showed [Qs Qd] and lost with a pair of Queens, Ace kicker\n"
         "Seat 4: d0lphin (button) showed [Ts Js] and won (₮1)\n"
         "Seat 5: Lucky (big blind) won (₮2)\n"
         "Seat 6: Quiet won (₮3)\n"
         "Late collected ₮4 from pot\n"
         "Game ended: 2024/03/10 21:45:10 UTC  \n");
  EXPECT_DOUBLE_EQ(s.total_pot, 1160.5);
  EXPECT_DOUBLE_EQ(s.rake, 1.5);
  EXPECT_EQ(s.run_count, 2);
  EXPECT_EQ(s.first_board, (std::vector<std::string>{"Ah", "Kd", "7c", "9h", "6s"}));
  // The general board repeats the first run's board, so code that ignores runs still finds one.
  EXPECT_EQ(s.board, s.first_board);
  EXPECT_EQ(s.second_board, (std::vector<std::string>{"Ah", "Kd", "7c", "Th", "Js"}));
  EXPECT_EQ(s.game_ended, "2024/03/10 21:45:10 UTC");
  // Roles after the name are dropped so winners match the seated names.
  EXPECT_EQ(s.winners, (std::vector<WinnerEntry>{{"Hero", 1159, ""},
                                                 {"d0lphin", 1, ""},
                                                 {"Lucky", 2, ""},
                                                 {"Quiet", 3, ""},
                                                 {"Late", 4, ""}}));
  // The description ends before the comma, so the kicker is left out.
  EXPECT_EQ(s.losers, (std::vector<LoserEntry>{{"MoonBoy", "a pair of Queens"}}));

  // A plain board line fills the general board and leaves both run boards empty.
  s = cp("Total pot ₮10 | Rake ₮0\nBoard [ Ah Kd 7c ]\n");
  EXPECT_EQ(s.board, (std::vector<std::string>{"Ah", "Kd", "7c"}));
  EXPECT_TRUE(s.first_board.empty() && s.second_board.empty());
}

}  // namespace
}  // namespace velmarn
