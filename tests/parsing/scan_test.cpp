/*
 * Checks that the hand-written matchers and their reference patterns agree, first on generated
 * input and then on fixed lines. One generator strings random pieces together and reaches odd near
 * misses; the other damages well-formed lines slightly and stays close to a match. Both advance
 * the same random engine, passed by reference, so adding or moving a draw changes all the input
 * that follows. ScanReference does the comparison and returns a description of the first
 * difference, so an empty string means a pass. No expected matches are written down here: the test
 * shows agreement, not which lines ought to match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <re2/re2.h>

#include "parsing/scan.h"
#include "parsing/scan_lines.h"
#include "scan_reference.h"

namespace velmarn {
namespace {

// Lines built from the pieces the patterns care about, in random order, so
// near misses of every kind come up.
const std::vector<std::string> PIECES = {"Seat ",
                                         "seat ",
                                         "SEAT ",
                                         "1",
                                         "23",
                                         ": ",
                                         ":",
                                         " ",
                                         "  ",
                                         "\t",
                                         "(",
                                         ")",
                                         "[",
                                         "]",
                                         " showed [",
                                         " showed",
                                         "showed [",
                                         " SHOWED [",
                                         "and won (",
                                         "AND WON (",
                                         "€",
                                         "1.50",
                                         "2,000",
                                         ".",
                                         ",",
                                         ") with ",
                                         " with ",
                                         " and lost with ",
                                         " and lost",
                                         "mucked [",
                                         " mucked [",
                                         "Ah Kd",
                                         "Bob",
                                         "Mr X",
                                         "(button)",
                                         " (big blind)",
                                         ": shows [",
                                         ": show [",
                                         " collected (",
                                         " collected ",
                                         " from pot",
                                         " FROM POT",
                                         "Hand #",
                                         "PokerStars",
                                         "Sisal",
                                         "CoinPoker",
                                         " Hand #123:",
                                         "Button Blind",
                                         " - ",
                                         "Ante",
                                         "€0.10",
                                         "\xc2\xa0",
                                         "-",
                                         "2021/03/02",
                                         " 9:05:41",
                                         " CET",
                                         "CE",
                                         "Table '",
                                         "' 6-max",
                                         "' ",
                                         "Seat #3 is the button",
                                         " is the button",
                                         "(₮",
                                         "/₮",
                                         "₮1,000.50",
                                         "x",
                                         "'",
                                         "0",
                                         "9:0",
                                         " (€",
                                         " in chips)",
                                         " IN CHIPS)",
                                         "Total pot ",
                                         "Side pot-",
                                         "Board [",
                                         "Side pot-2 €3. ",
                                         "\n",
                                         "\r",
                                         " won (₮",
                                         "₮",
                                         "FIRST Board [",
                                         "SECOND Board [",
                                         "Hand was run ",
                                         "two",
                                         " times",
                                         "Game ended: ",
                                         " (button)",
                                         "2024/03/10 21:14:05 ",
                                         "UTC",
                                         "+03",
                                         "CoinPoker Hand #5:",
                                         "(₮"};

// Draws pieces with replacement and joins them. A draw dropped as a line feed still uses up its
// turn, so the text can hold fewer pieces than were counted, and it is empty when line feeds are
// barred and nothing else was drawn.
std::string random_text(std::mt19937& rng, int max_pieces, bool allow_newline) {
  std::uniform_int_distribution<int> count(1, max_pieces);
  // Both bounds of uniform_int_distribution are inclusive, hence the minus one. PIECES must not be
  // empty, or the unsigned subtraction would wrap to a huge index.
  std::uniform_int_distribution<std::size_t> pick(0, PIECES.size() - 1);
  std::string s;
  for (int i = count(rng); i > 0; --i) {
    const std::string& p = PIECES[pick(rng)];
    // The line feed stands in the list as a piece of its own and inside no other piece, so
    // comparing the whole piece is enough. A carriage return is kept even in single lines, so the
    // matchers meet it there.
    if (!allow_newline && (p == "\n")) continue;
    s += p;
  }
  return s;
}

// Client-shaped lines with random pieces dropped, doubled or inserted.
const std::vector<std::vector<std::string>> TEMPLATES = {
    {"Seat ", "3", ": ", "X", " ", "(button blind)", " showed [", "Jc Qc", "]", " and won (", "€",
     "402.10", ")", " with ", "two pair"},
    {"Seat ", "2", ": ", "Mr X", " showed [", "As Qd", "]", " and lost with ", "a pair",
     " (cashed out)."},
    {"Seat ", "4", ": ", "Q", " ", "(big blind)", " ", "mucked [", "7c 7d", "]"},
    {"Seat ", "1", ": ", "kraken", " (button)", " showed [", "Ad Kc", "]", " and lost", " with ",
     "x"},
    {"Seat ", "3", ": ", "Hero", " (button blind)", " collected (", "€", "7", ")"},
    {"Hero", " collected ", "€", "7", " from pot"},
    {"lo Zio", ": shows [", "9c Tc", "]", " ", "(", "a straight", ")"},
    {"Seat ", "1", ": ", "Pike77", " (€", "100", " in chips)", " is sitting out"},
    {"PokerStars",
     " Hand #",
     "241120334517",
     ":",
     "  ",
     "6+ Hold'em",
     " (",
     "Button Blind",
     " ",
     "€",
     "1",
     " - ",
     "Ante",
     " €",
     "1",
     "  EUR) - ",
     "2021/03/02",
     " ",
     "9:05:41",
     " CET"},
    {"Table '", "Hydra IV", "' ", "6", "-max", " ", "Seat #", "3", " is the button"},
    {"Total pot ", "€", "41.50", " Main pot €35.75.", " Side pot-", "1", " ", "€", "4.25",
     ". | Rake €1.50"},
    {"CoinPoker Hand #", "5", ": ", "SHORT DECK", " ", "(₮", "0.50", "/₮", "0.25", ")", " - ",
     "2024/03/10", " ", "21:14:05", " ", "+", "UTC"},
    {"Seat ", "2", ": ", "Hero", " (button)", " showed [", "As Ad", "]", " and won (", "₮", "79.50",
     ")", " with ", "a flush", " and won (₮", "1,000", ")"},
    {"Seat ", "5", ": ", "Lucky", " ", "(big blind)", " won (", "₮", "2", ")"},
    {"Seat ", "3", ": ", "MoonBoy", " showed", " ", "[", "Qs Qd", "]", " and lost", " with ",
     "a pair of Queens", ", Ace kicker"},
    {"FIRST Board [", " ", "Ah Kd 7c", " ", "]", "\n", "SECOND Board [", "  ", "Ah", "]"},
    {"Hand was run ", "two", " times", "\n", "Game ended: ", "2024/03/10", "\n", "Board [", " 7c ",
     "]"},
};

// Copies one template and makes zero to three edits, each on a randomly chosen part. Zero edits
// leave the line intact, so full matches are compared as well as near misses. Some templates
// contain line feed parts, so the result may span several lines.
std::string mutated(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> t(0, TEMPLATES.size() - 1);
  std::vector<std::string> parts = TEMPLATES[t(rng)];
  std::uniform_int_distribution<int> edits(0, 3);
  std::uniform_int_distribution<std::size_t> pick(0, PIECES.size() - 1);
  for (int i = edits(rng); i > 0; --i) {
    // Built again in each round because an earlier edit may have changed the number of parts. It
    // relies on parts never being empty here, which the refill at the end of the loop keeps true.
    std::uniform_int_distribution<std::size_t> at(0, parts.size() - 1);
    const std::size_t k = at(rng);
    // The engine yields 32-bit values, a range that four divides evenly, so the four kinds of edit
    // are equally likely.
    switch (rng() % 4) {
      case 0:
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      case 1:
        // Doubles the part by inserting a copy in front of it. Passing an element of the same
        // vector is allowed: insert has to work even when it moves or reallocates the elements.
        parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(k), parts[k]);
        break;
      case 2:
        parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(k), PIECES[pick(rng)]);
        break;
      // Shortens the part to a random byte length from 0 up to its full size, so the edit can also
      // empty the part or leave it as it was.
      default: {
        // Cut on a character boundary: the parser reads decoded text.
        std::size_t cut = rng() % (parts[k].size() + 1);
        // UTF-8 continuation bytes have the top bits 10, which the mask 0xC0 exposes. The euro
        // sign is E2 82 AC: a cut at 2 lands on AC, steps back to 82 and then to E2 at 0, so the
        // whole sign goes instead of leaving half a character. A cut at the full size needs no
        // check.
        while (cut > 0 && cut < parts[k].size() &&
               (static_cast<unsigned char>(parts[k][cut]) & 0xC0) == 0x80)
          --cut;
        parts[k] = parts[k].substr(0, cut);
        break;
      }
    }
    // Keeps size() - 1 from wrapping when the next round picks a part.
    if (parts.empty()) parts.push_back("x");
  }
  std::string s;
  for (const auto& p : parts) s += p;
  return s;
}

// Odd rounds use random pieces and even rounds use mutated templates, for the single line and for
// the longer text alike, so each matcher entry point sees both kinds of input.
TEST(ScanMatchers, AgreeWithTheirReferencePatterns) {
  testing::ScanReference ref;
  // A fixed seed lets a failure be reproduced by running the test again. The standard fixes the
  // engine's output but not the algorithm of uniform_int_distribution, so another standard library
  // may build different lines from this seed.
  std::mt19937 rng(20240317);
  for (int i = 0; i < 40000; ++i) {
    std::string line = i % 2 ? random_text(rng, 14, false) : mutated(rng);
    // compare_line expects no line feed, but mutated can return some from its multi-line
    // templates. Removing them joins the neighbours, so "]" and "SECOND Board [" end up side by
    // side on one line.
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    // Even rounds join two separately mutated templates with a line feed, so a match near the end
    // of one line has unrelated text following it.
    const std::string text =
        i % 2 ? random_text(rng, 20, true) : mutated(rng) + "\n" + mutated(rng);
    std::string diff = ref.compare_line(line);
    // Stops at the first disagreement, since thousands of later rounds could repeat the same one.
    // The brackets make leading and trailing blanks visible in the message.
    ASSERT_TRUE(diff.empty()) << diff << "\nline: [" << line << "]";
    diff = ref.compare_text(text);
    ASSERT_TRUE(diff.empty()) << diff << "\ntext: [" << text << "]";
  }
}

// Runs complete, undamaged lines, so the agreement on ordinary hands does not depend on what the
// random draws happen to produce.
TEST(ScanMatchers, ClientLines) {
  testing::ScanReference ref;
  for (const char* line : {
           "Seat 3: X (button blind) showed [Jc Qc] and won (€402.10) with two pair, Queens and "
           "Eights",
           "Seat 5: Hero showed [Kh Kc] and won (€55.30) with three of a kind, Kings (pot not "
           "awarded as player cashed out)",
           "Seat 2: X showed [As Qd] and lost with a pair of Aces (cashed out).",
           "Seat 2: X folded before Flop (didn't bet)",
           "Seat 3: Hero (button blind) collected (€7)",
           "Seat 4: Q (big blind) mucked [7c 7d]",
           "Seat 1: kraken (button) showed [Ad Kc] and lost with two pair, Aces and Kings",
           "Hero: shows [Ah Kd] (a pair of Aces)",
           "Hero collected €7 from pot",
           "Seat 1: Pike77 (€100 in chips)",
           "Seat 6: Marla.B (€40 in chips) is sitting out",
       }) {
    const std::string diff = ref.compare_line(line);
    // Unlike the random test, a failure here does not stop the loop, so one run reports each fixed
    // line that disagrees.
    EXPECT_TRUE(diff.empty()) << diff << "\nline: " << line;
  }
}

}  // namespace
}  // namespace velmarn
