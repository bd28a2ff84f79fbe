/*
 * Checks how a platform's settings are chosen from hand text and what each of the two
 * PlatformConfig objects then accepts: its refund lines and its section markers. The same line is
 * run against both configs where their formats differ, so a rule leaking from one format into the
 * other shows up as a failure.
 */
#include <gtest/gtest.h>

#include "parsing/hand_parser.h"
#include "parsing/platform_config.h"

namespace velmarn {
namespace {

TEST(PlatformConfig, DetectsCoinPokerAnywhereInText) {
  // Compares addresses, so detect_platform has to return the shared object itself and not a copy.
  // Text without a CoinPoker hand, even empty text, falls back to POKERSTARS.
  EXPECT_EQ(&detect_platform("junk\nCoinPoker Hand #12: x"), &COINPOKER);
  EXPECT_EQ(&detect_platform("PokerStars Hand #1: 6+ Hold'em"), &POKERSTARS);
  EXPECT_EQ(&detect_platform("Sisal Hand #1: 6+ Hold'em"), &POKERSTARS);
  EXPECT_EQ(&detect_platform(""), &POKERSTARS);
}

TEST(PlatformConfig, RefundLinesOfEachFormat) {
  struct Case {
    const PlatformConfig* config;
    const char* line;
    // Holds nullopt when the config must not take the line for a refund.
    std::optional<Refund> expected;
  };
  // Letter case is ignored, the currency sign may be absent as in "(3)", and COINPOKER also takes
  // €. Spaces and the carriage return after "Mr X" must not become part of the name.
  const Case cases[] = {
      {&POKERSTARS, "Uncalled bet (€1.50) returned to Hero", Refund{"Hero", 1.5}},
      {&COINPOKER, "Uncalled bet (€1.50) returned to Hero", std::nullopt},
      {&COINPOKER, "Hero: RETURN ₮1,500", Refund{"Hero", 1500.0}},
      {&POKERSTARS, "Hero: RETURN ₮1,500", std::nullopt},
      {&POKERSTARS, "  uncalled BET (3) returned to Mr X  \r", Refund{"Mr X", 3.0}},
      {&POKERSTARS, "Uncalled bet (€1,250.50) returned to Big Al", Refund{"Big Al", 1250.5}},
      {&COINPOKER, "Hero: return €2", Refund{"Hero", 2.0}},
      {&POKERSTARS, "Hero: folds", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.config->extract_refund(c.line), c.expected) << c.line;
  }
}

TEST(PlatformConfig, SectionMarkersPerFormat) {
  // The spelling differs by one space: "SHOW DOWN" here, "SHOWDOWN" for COINPOKER, whose lists
  // also hold a variant with FIRST.
  EXPECT_EQ(POKERSTARS.section_markers().at("river_end"),
            std::vector<std::string>{"*** SHOW DOWN ***"});
  EXPECT_EQ(COINPOKER.section_markers().at("preflop_end"),
            (std::vector<std::string>{"*** FLOP ***", "*** FIRST FLOP ***"}));
  EXPECT_EQ(COINPOKER.section_markers().at("river_end"),
            (std::vector<std::string>{"*** SHOWDOWN ***", "*** FIRST SHOWDOWN ***"}));
  EXPECT_EQ(
      POKERSTARS.section_markers().keys(),
      (std::vector<std::string>{"ante_end", "preflop_end", "flop_end", "turn_end", "river_end"}));
}

TEST(PlatformConfig, UnsupportedGameMessage) {
  UnsupportedGameError e("123");
  EXPECT_STREQ(e.what(), "Hand 123: tipo di gioco non supportato (solo 6+ Hold'em)");
  EXPECT_EQ(e.hand_id(), "123");
}

}  // namespace
}  // namespace velmarn

#include "parsing/text_util.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

// EXPECT_EQ compares doubles exactly, so a reader that lands one rounding step away fails;
// 0.30000000000000004 must not collapse to 0.3.
TEST(Amounts, ReadersAgreeWithDecimalConversion) {
  struct Case {
    const char* text;
    double value;
  };
  // Commas are dropped, and one trailing dot is tolerated: "41.50." gives 41.5.
  const Case whole[] = {{"0.25", 0.25},
                        {"12", 12},
                        {"1,250.50", 1250.5},
                        {"41.50.", 41.5},
                        {"0.1", 0.1},
                        {"2.675", 2.675},
                        {".5", 0.5},
                        {"123456789012345.6", 123456789012345.6},
                        {"0.30000000000000004", 0.30000000000000004}};
  for (const auto& c : whole) EXPECT_EQ(read_amount_text(c.text, true), c.value) << c.text;
  EXPECT_THROW(read_amount_text("1.2.3", true), ValueError);
  EXPECT_THROW(read_amount_text("..", true), ValueError);

  // Signs are accepted here, and a closing parenthesis may end the amount: "9.75)" gives 9.75,
  // while "2)x" below is refused.
  const Case leading[] = {{"9.75)", 9.75}, {"1,000", 1000}, {"-3", -3}, {"+7.5", 7.5}, {"5.", 5}};
  for (const auto& c : leading) EXPECT_EQ(read_leading_amount(c.text, true), c.value) << c.text;
  // An amount is read whole or not at all.
  for (const char* text : {"x1", "1e300", "+7.5x", "1.5.3", "12abc", "2)x"}) {
    EXPECT_THROW(read_leading_amount(text, true), ValueError) << text;
  }
}

}  // namespace
}  // namespace velmarn
