/*
 * Feeds literal hand-history text to HeaderParser and to assign_positions and compares the results
 * with fixed values. The parse tests hand over a whole header as one string and check the
 * HeaderInfo fields, or the exact message of the exception that ends the parse. The post test
 * hands over separate lines and gets back one record per post line. The position tests start from
 * a map of player to seat plus the button seat, and check both the label of each player and the
 * order of the result.
 */
#include <gtest/gtest.h>

#include "parsing/header.h"
#include "parsing/position_assigner.h"
#include "parsing/text_util.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

// Source of the table name "Hydra IV", the 6 seats and the button seat 3 that each stakes case
// expects, so a change here must be matched in those checks. The closing newline lets SEATS be
// appended directly.
const char* const TABLE = "Table 'Hydra IV' 6-max Seat #3 is the button\n";
const char* const SEATS = "Seat 1: Pike77 (€100 in chips)\nSeat 3: Hero (€120.50 in chips)\n";

// Adds the newline after first_line itself, so callers pass the line without one. The default for
// rest wraps TABLE in a std::string first because two char pointers cannot be joined with +.
HeaderInfo parse_ps(const std::string& first_line,
                    const std::string& rest = std::string(TABLE) + SEATS) {
  return HeaderParser(&POKERSTARS).parse(first_line + "\n" + rest);
}

TEST(HeaderParser, PokerStarsStakesAndGameForms) {
  // An empty timestamp means that a first line without a date must still parse and leave the field
  // empty.
  struct Case {
    const char* line;
    const char* hand_id;
    double button_blind, ante;
    const char* game;
    const char* timestamp;
  };
  // The first line carries two times and the expected value is the one before the brackets, with
  // its zone: "2021/03/02 9:05:41 CET". Double spaces around the game name and before EUR must not
  // reach the results, and the game name ends before the opening parenthesis.
  const Case cases[] = {
      {"PokerStars Hand #241120334517:  6+ Hold'em No Limit (Button Blind €1 - Ante €1  EUR) - "
       "2021/03/02 9:05:41 CET [2021/03/02 3:05:41 ET]",
       "241120334517", 1, 1, "6+ Hold'em No Limit", "2021/03/02 9:05:41 CET"},
      {"PokerStars Hand #7: 6+ Hold'em No Limit (Button Blind €0.10 - Ante €0.05 EUR)", "7", 0.1,
       0.05, "6+ Hold'em No Limit", ""},
      {"Sisal Hand #7: 6+ Hold'em No Limit (Button Blind €0.10 - Ante €0.05 EUR) - 2023/11/20 "
       "22:14:03 CET",
       "7", 0.1, 0.05, "6+ Hold'em No Limit", "2023/11/20 22:14:03 CET"},
      // No-break spaces around the dash and after the words.
      {"PokerStars Hand #7: 6+ Hold'em (Button Blind\u00a0€2\u00a0-\u00a0Ante\u00a0€0.50 EUR)", "7",
       2, 0.5, "6+ Hold'em", ""},
  };
  for (const auto& c : cases) {
    HeaderInfo h = parse_ps(c.line);
    // The streamed line identifies the failing case, since the loop goes on after a failed EXPECT.
    EXPECT_EQ(h.hand_id, c.hand_id) << c.line;
    EXPECT_DOUBLE_EQ(h.button_blind, c.button_blind) << c.line;
    EXPECT_DOUBLE_EQ(h.ante, c.ante) << c.line;
    EXPECT_EQ(h.game_type, c.game) << c.line;
    EXPECT_EQ(h.timestamp, c.timestamp) << c.line;
    EXPECT_EQ(h.table_name, "Hydra IV");
    EXPECT_EQ(h.max_players, 6);
    EXPECT_EQ(h.button_seat, 3);
  }
}

// A game that is not supported gives UnsupportedGameError, while a header lacking a required part
// gives ValueError naming that part.
TEST(HeaderParser, PokerStarsErrors) {
  // The inner catch checks the message, which must contain the id 99 taken from the line, and then
  // rethrows. Without the rethrow the statement would end normally and EXPECT_THROW would report
  // that nothing was thrown.
  EXPECT_THROW(
      {
        try {
          parse_ps(
              "PokerStars Hand #99: Hold'em No Limit (€0.01/€0.02 EUR) - 2021/03/02 9:05:41 CET");
        } catch (const UnsupportedGameError& e) {
          EXPECT_STREQ(e.what(), "Hand 99: tipo di gioco non supportato (solo 6+ Hold'em)");
          throw;
        }
      },
      UnsupportedGameError);
  struct Case {
    std::string text;
    const char* message;
  };
  // The first text has neither a hand id nor blinds and expects the hand id message, so the id has
  // to be looked for before the stakes. The second has a button blind but no ante, which counts as
  // no blinds at all. The last two separate the table name from the button seat: each text has one
  // and lacks the other.
  const Case cases[] = {
      {std::string("Table 'x' 6-max Seat #1 is the button\n") + SEATS,
       "PokerStars hand_id not found in header text."},
      {std::string("PokerStars Hand #5: 6+ Hold'em (Button Blind €1 EUR)\n") + TABLE,
       "Blinds information not found in PokerStars header."},
      {"PokerStars Hand #5: 6+ (Button Blind €1 - Ante €1 EUR)\nSeat #1 is the button\n",
       "Table info not found in PokerStars header."},
      {"PokerStars Hand #5: 6+ (Button Blind €1 - Ante €1 EUR)\nTable 'x' 6-max\n",
       "Button seat not found in PokerStars header."},
  };
  for (const auto& c : cases) {
    try {
      HeaderParser(&POKERSTARS).parse(c.text);
      // Reached when parse returns normally; without this a text that raises no error would pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Covers repeated players, players sitting out, letter case, a name with its own parentheses,
// extra spaces and a carriage return at the line end.
TEST(HeaderParser, SeatLines) {
  const std::string text =
      "PokerStars Hand #5: 6+ (Button Blind €1 - Ante €1 EUR)\n"
      "Table 'T' 6-max Seat #6 is the button\n"
      "Seat 6: Zed (€10 in chips)\n"
      "Seat 2: Ann Lee (€5.5 in CHIPS)\n"
      "Seat 4: Sleepy (€40 in chips) is sitting out\n"
      "Seat 6: Zed (€12 in chips)\n"
      "Seat 3:  odd name (x) (€7 in chips)\r\n";
  HeaderInfo h = HeaderParser(&POKERSTARS).parse(text);
  // Zed appears twice, with €10 and then €12: the later stack replaces the earlier one, but Zed
  // keeps the first place in the key order.
  EXPECT_EQ(h.player_stacks.keys(), (std::vector<std::string>{"Zed", "Ann Lee", "odd name (x)"}));
  EXPECT_DOUBLE_EQ(h.player_stacks.at("Zed"), 12);
  EXPECT_DOUBLE_EQ(h.player_stacks.at("Ann Lee"), 5.5);
  EXPECT_EQ(h.player_seats.at("odd name (x)"), 3);
  // Sleepy has a readable stack, but in this format the words "is sitting out" after it keep the
  // player out of the maps.
  EXPECT_FALSE(h.player_seats.contains("Sleepy"));
}

// The successful cases pass nullptr instead of a config, so the parser has to settle on the
// CoinPoker rules from the text. The error cases name the config directly.
TEST(HeaderParser, CoinPokerForms) {
  const std::string rest =
      "Table 'Jade 3' 6-max Seat #2 is the button\n"
      "Seat 1: kraken_88 (₮1,250.50 in chips)\n"
      "Seat 2: Hero (₮50 in chips) is sitting out\n";
  struct Case {
    const char* line;
    const char* game;
    const char* timestamp;
  };
  // The game name depends on the time when no words stand before the stakes: with a time it
  // becomes "SHORT DECK", without one it stays empty. Words that are present, such as "NLH 6+",
  // are kept either way.
  const Case cases[] = {
      {"CoinPoker Hand #52: SHORT DECK (₮0.50/₮0.25) - 2024/03/10 21:14:05 UTC", "SHORT DECK",
       "2024/03/10 21:14:05 UTC"},
      {"CoinPoker Hand #52:(₮0.50/₮0.25) 2024/03/10 21:14:05 +03", "SHORT DECK",
       "2024/03/10 21:14:05 +03"},
      {"CoinPoker Hand #52: (₮0.50/₮0.25)", "", ""},
      {"CoinPoker Hand #52: NLH 6+ (₮0.50/₮0.25)", "NLH 6+", ""},
  };
  for (const auto& c : cases) {
    HeaderInfo h = HeaderParser(nullptr).parse(std::string(c.line) + "\n" + rest);
    EXPECT_EQ(h.hand_id, "52");
    EXPECT_EQ(h.game_type, c.game) << c.line;
    EXPECT_EQ(h.timestamp, c.timestamp) << c.line;
    // Here the amounts have no labels, so order decides: in (₮0.50/₮0.25) the first is the button
    // blind and the second the ante.
    EXPECT_DOUBLE_EQ(h.button_blind, 0.5);
    EXPECT_DOUBLE_EQ(h.ante, 0.25);
    // CoinPoker seat lines are all read.
    EXPECT_EQ(h.player_stacks.keys(), (std::vector<std::string>{"kraken_88", "Hero"}));
    EXPECT_DOUBLE_EQ(h.player_stacks.at("kraken_88"), 1250.5);
  }
  struct Err {
    std::string text;
    const char* message;
  };
  const Err errors[] = {
      {"CoinPoker Hand #x: (₮1/₮1)\n" + rest, "CoinPoker hand_id not found in header text."},
      {"CoinPoker Hand #5: SHORT DECK\n" + rest, "Blinds not found in CoinPoker header."},
      {"CoinPoker Hand #5: (₮1/₮1)\nSeat #1 is the button\n",
       "Table info not found in CoinPoker header."},
      {"CoinPoker Hand #5: (₮1/₮1)\nTable 'x' 6-max\n",
       "Button seat not found in CoinPoker header."},
  };
  for (const auto& e : errors) {
    try {
      HeaderParser(&COINPOKER).parse(e.text);
      ADD_FAILURE() << "no error for " << e.text;
    } catch (const ValueError& err) {
      EXPECT_STREQ(err.what(), e.message);
    }
  }
}

// Lines that are not posts, such as the header, a seat or a fold, are passed over without an
// error. The word "the" is dropped, so "posts the ante" gives the type "ante".
TEST(HeaderParser, PostLines) {
  const std::vector<std::string_view> ps = {
      "PokerStars Hand #1: 6+ (Button Blind €1 - Ante €1 EUR)",
      "Seat 1: A (€5 in chips)",
      "A: posts the ante €0.25",
      "B: posts button blind €0.50 and is all-in",
      "C: posts big blind €1",
      "A: folds"};
  // B ends with "and is all-in" and still expects false for the last field; in the CoinPoker lines
  // below, ALLIN after the amount gives true.
  auto posts = HeaderParser(&POKERSTARS).parse_actions(ps);
  EXPECT_EQ(posts, (std::vector<HeaderPostAction>{{"A", "ante", 0.25, false},
                                                  {"B", "button blind", 0.5, false},
                                                  {"C", "big blind", 1.0, false}}));
  const std::vector<std::string_view> cp = {"CoinPoker Hand #1: (₮1/₮1)", "X: posts ante ₮1,000",
                                            "Y: posts BTB ₮0.20 ALLIN", "Z: posts BTB ₮0.50"};
  posts = HeaderParser(nullptr).parse_actions(cp);
  EXPECT_EQ(posts,
            (std::vector<HeaderPostAction>{
                {"X", "ante", 1000.0, false}, {"Y", "BTB", 0.2, true}, {"Z", "BTB", 0.5, false}}));
  // A line recognised as a post but with an unreadable amount must raise, not be skipped like the
  // fold above.
  const std::vector<std::string_view> bad = {"A: posts the ante €x"};
  EXPECT_THROW(HeaderParser(&POKERSTARS).parse_actions(bad), ValueError);
}

// assign_positions returns players starting at the button, so this reads the labels back in the
// order of the seat map, letting expected lists be written in seat order.
std::vector<std::string> positions_in_seat_order(const OrderedMap<std::string, int>& seats,
                                                 int button) {
  auto positions = assign_positions(seats, button);
  std::vector<std::string> out;
  for (const auto& [player, seat] : seats) out.push_back(positions.at(player));
  return out;
}

TEST(AssignPositions, ExamplesAndOtherCounts) {
  OrderedMap<std::string, int> six;
  for (int s = 1; s <= 6; ++s) six.insert_or_assign("p" + std::to_string(s), s);
  EXPECT_EQ(positions_in_seat_order(six, 6),
            (std::vector<std::string>{"UTG", "UTG+1", "MP", "HJ", "CO", "BTN"}));
  // With the button on seat 3 the clockwise order is b, c, a, labelled BTN, UTG, CO; read in seat
  // order a, b, c that becomes CO, BTN, UTG.
  EXPECT_EQ(positions_in_seat_order({{"a", 1}, {"b", 3}, {"c", 5}}, 3),
            (std::vector<std::string>{"CO", "BTN", "UTG"}));
  // Seven players have no named set of labels, so those after the button are numbered P1 to P6.
  OrderedMap<std::string, int> seven;
  for (int s = 1; s <= 7; ++s) seven.insert_or_assign("p" + std::to_string(s), s);
  EXPECT_EQ(positions_in_seat_order(seven, 1),
            (std::vector<std::string>{"BTN", "P1", "P2", "P3", "P4", "P5", "P6"}));
  EXPECT_EQ(positions_in_seat_order({{"solo", 4}}, 4), (std::vector<std::string>{"BTN"}));
  EXPECT_TRUE(assign_positions({}, 1).empty());
  // The result is ordered from the button.
  EXPECT_EQ(assign_positions({{"a", 1}, {"b", 3}, {"c", 5}}, 3).keys(),
            (std::vector<std::string>{"b", "c", "a"}));
}

TEST(AssignPositions, EveryTableSizeAndButtonSeat) {
  // Labels clockwise from the button, per number of players.
  const std::vector<std::vector<std::string>> labels = {
      {"BTN", "CO"},
      {"BTN", "UTG", "CO"},
      {"BTN", "UTG", "MP", "CO"},
      {"BTN", "UTG", "MP", "HJ", "CO"},
      {"BTN", "UTG", "UTG+1", "MP", "HJ", "CO"},
  };
  // Seats used: spread over a 6-max table, not consecutive for short tables.
  const std::vector<std::vector<int>> seat_sets = {
      {2, 5}, {1, 3, 6}, {1, 2, 4, 6}, {1, 2, 3, 5, 6}, {1, 2, 3, 4, 5, 6}};
  // Row k of labels and row k of seat_sets both describe k + 2 players, so the two tables must
  // grow together; an extra seat set alone would index past labels.
  for (std::size_t k = 0; k < seat_sets.size(); ++k) {
    const auto& seats = seat_sets[k];
    OrderedMap<std::string, int> map;
    for (int s : seats) map.insert_or_assign("s" + std::to_string(s), s);
    for (std::size_t b = 0; b < seats.size(); ++b) {
      auto positions = assign_positions(map, seats[b]);
      for (std::size_t i = 0; i < seats.size(); ++i) {
        // Walks clockwise from the button and wraps at the end. For seats {1, 3, 6} with b = 2 and
        // i = 1, (2 + 1) % 3 is 0, so seat 1 follows seat 6 and gets UTG.
        int seat = seats[(b + i) % seats.size()];
        EXPECT_EQ(positions.at("s" + std::to_string(seat)), labels[k][i])
            << seats.size() << " players, button " << seats[b] << ", seat " << seat;
      }
    }
  }
}

}  // namespace
}  // namespace velmarn
