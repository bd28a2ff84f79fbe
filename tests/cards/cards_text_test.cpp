/*
 * Checks how card text becomes starting-hand combos, ordered card lists and coloured HTML. The
 * functions map strings straight to results, so tables and direct comparisons are enough and no
 * fixture is needed. Combo text with the wrong number of cards gives no value, while an unreadable
 * rank raises ValueError.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "preflop_analyzer/data/combo_normalizer.h"
#include "shared/cards_text.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

using Cards = std::vector<std::string>;

// The higher rank comes first whatever the argument order, so 9d with Td and Td with 9d both give
// T9s. A pair gets no suffix.
TEST(ComboNormalizer, CombosOfTwoCards) {
  struct Case {
    const char *a, *b, *combo;
  };
  const Case cases[] = {
      {"kd", "AH", "AKo"}, {"Td", "9d", "T9s"}, {"9d", "Td", "T9s"}, {"6c", "6h", "66"},
      {"As", "Ks", "AKs"}, {"7h", "Jc", "J7o"}, {"2c", "5c", "52s"},  // ranks below 6 are accepted
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_combo(c.a, c.b), c.combo) << c.a << " " << c.b;
  EXPECT_THROW(normalize_combo("Xh", "Kd"), ValueError);
  EXPECT_THROW(normalize_combo("A", "Kd"), ValueError);
}

TEST(ComboNormalizer, CombosOfText) {
  struct Case {
    const char* text;
    std::optional<std::string> combo;
  };
  const Case cases[] = {
      {"Ah Kd", "AKo"},   {"AhKd", "AKo"},       {"  AhKd  ", "AKo"},
      {"ah  kh", "AKs"},  {"Ah", std::nullopt},  {"Ah Kd Qc", std::nullopt},
      {"", std::nullopt}, {"   ", std::nullopt}, {"AhKdQ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_combo_from_string(c.text), c.combo) << c.text;
  EXPECT_THROW(normalize_combo_from_string("Zh Kd"), ValueError);
  // The matrix stops at 6, although the normalizer above also accepts lower ranks.
  EXPECT_EQ(MATRIX_RANKS.front(), 'A');
  EXPECT_EQ(MATRIX_RANKS.back(), '6');
}

TEST(CardsText, ParseAndOrder) {
  EXPECT_EQ(parse_cards("AhKd"), (Cards{"Ah", "Kd"}));
  EXPECT_EQ(parse_cards(" Ah  Kd "), (Cards{"Ah", "Kd"}));
  EXPECT_EQ(parse_cards("Ah"), (Cards{"Ah"}));
  // An odd length cannot be cut into pairs, so the text comes back whole and no error is raised.
  EXPECT_EQ(parse_cards("AhK"), (Cards{"AhK"}));
  EXPECT_EQ(parse_cards("   "), Cards{});
  EXPECT_EQ(parse_cards(Cards{" Ah", "", "  ", "Kd "}), (Cards{"Ah", "Kd"}));

  EXPECT_EQ(ordered_cards_string("9s Js"), "Js 9s");
  EXPECT_EQ(ordered_cards_string("9sJs"), "Js 9s");
  EXPECT_EQ(ordered_cards_string(Cards{"6c", "", "Tc", "Ad"}, ","), "Ad,Tc,6c");
  EXPECT_EQ(ordered_cards_string(""), "");
  // Stable, and unknown ranks count as an Ace.
  EXPECT_EQ(sort_cards_desc({"9h", "Kd", "9c", "?x", "Ks"}), (Cards{"?x", "Kd", "Ks", "9h", "9c"}));
  // A lower-case rank is understood: taken as unknown, "td" would count as an Ace and come first.
  EXPECT_EQ(sort_cards_desc({"td", "Qh"}), (Cards{"Qh", "td"}));
}

TEST(CardsText, SuitColouredHtml) {
  EXPECT_EQ(cards_to_html("Qh"), "<span style=\"color:#d11f1f\">Qh</span>");
  // The cards are sorted before they are coloured, and the upper-case S still counts as spades.
  EXPECT_EQ(cards_to_html("9dAS", " - "),
            "<span style=\"color:#000000\">AS</span> - <span style=\"color:#1f5fd8\">9d</span>");
  EXPECT_EQ(card_to_html("Tc"), "<span style=\"color:#1f9d1f\">Tc</span>");
  EXPECT_EQ(card_to_html("7x"), "<span style=\"color:#000000\">7x</span>");
  // A single character has no suit to colour, so it gets no span, but it is still escaped.
  EXPECT_EQ(card_to_html("<"), "&lt;");
  EXPECT_EQ(card_to_html("<b>"), "<span style=\"color:#000000\">&lt;b&gt;</span>");
  EXPECT_EQ(cards_to_html(""), "");
}

}  // namespace
}  // namespace velmarn
