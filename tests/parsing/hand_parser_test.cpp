/*
 * Tests the hand history parser from the inside out: first the splitting of text into sections,
 * then whole hands. Most hands are built from one shared header, to which a case adds streets,
 * actions and a summary. Warnings are checked by attaching a sink to the parser's logger for the
 * length of one case.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "config/logging_config.h"
#include "parsing/hand_parser.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

// A SectionMap is indexed by position in SECTION_KEYS, so the name is looked up there first. An
// unknown name fails the test, so a misspelt key cannot pass as an empty section.
std::string section(const SectionMap& m, std::string_view key) {
  for (std::size_t i = 0; i < SECTION_KEYS.size(); ++i)
    if (SECTION_KEYS[i] == key) return m[i];
  ADD_FAILURE() << "no section " << key;
  return {};
}

TEST(SplitSections, MarkersOpenSectionsInOnePass) {
  // Mixes the awkward inputs: byte order marks, junk before the header, a CRLF line, a second flop
  // before the first, and no newline at the end.
  const std::string text =
      "\xEF\xBB\xBF\n"
      "junk before the header\n"
      "\xEF\xBB\xBF"
      "CoinPoker Hand #5: (₮1/₮1)\n"
      "Seat 1: A (₮5 in chips)\n"
      "*** HOLE CARDS ***\n"
      "A: folds\r\n"
      "*** SECOND FLOP *** [Ah Td 6h]\n"
      "*** FIRST FLOP *** [9s 8s 7d]\n"
      "*** FIRST SHOWDOWN ***\n"
      "A: shows [Ah Ad]\n"
      "*** SECOND SHOWDOWN ***\n"
      "*** SHOWDOWN ***\n"
      "B: shows [Kh Kd]\n"
      "*** SUMMARY ***\n"
      "Total pot ₮2 | Rake ₮0\n"
      "Seat 1: A won (₮2)";
  // The second argument is the wording of the plain showdown marker, which differs between
  // platforms; the call without markers below passes "SHOW DOWN".
  SectionMap m = split_sections(text, "SHOWDOWN");
  EXPECT_EQ(section(m, "header"),
            "\xEF\xBB\xBF"
            "CoinPoker Hand #5: (₮1/₮1)\nSeat 1: A (₮5 in chips)\n");
  EXPECT_EQ(section(m, "preflop"), "*** HOLE CARDS ***\nA: folds\r\n");
  EXPECT_EQ(section(m, "second_flop"), "*** SECOND FLOP *** [Ah Td 6h]\n");
  EXPECT_EQ(section(m, "first_flop"), "*** FIRST FLOP *** [9s 8s 7d]\n");
  EXPECT_EQ(section(m, "flop"), "");
  // The first and the plain showdown collect into one section, in text order.
  EXPECT_EQ(section(m, "showdown"),
            "*** FIRST SHOWDOWN ***\nA: shows [Ah Ad]\n*** SHOWDOWN ***\nB: shows [Kh Kd]\n*** "
            "SUMMARY ***\n");
  // A marker line opens its own section, even an empty one. The summary marker is the exception:
  // it closes the showdown text, and the summary begins on the next line.
  EXPECT_EQ(section(m, "second_showdown"), "*** SECOND SHOWDOWN ***\n");
  // The last line gains a newline that the input does not have.
  EXPECT_EQ(section(m, "summary"), "Total pot ₮2 | Rake ₮0\nSeat 1: A won (₮2)\n");
  EXPECT_EQ(split_sections("no markers at all\n", "SHOW DOWN"), SectionMap{});
}

// Stores the bare text of each message, without time or level. The base class holds its mutex
// around sink_it_, so the vector needs no lock of its own while logging.
class CapturingSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload is only a view into the logger's buffer, so it has to be copied before the call
    // returns.
    lines.emplace_back(msg.payload.begin(), msg.payload.end());
  }
  void flush_() override {}
};

// Adds the sink for the lifetime of the object. The destructor removes whichever sink is last, so
// captures must end in reverse order and nothing else may add a sink in between.
struct WarningCapture {
  std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
  std::shared_ptr<spdlog::logger> log = get_logger("HandHistoryParser");
  WarningCapture() { log->sinks().push_back(sink); }
  ~WarningCapture() { log->sinks().pop_back(); }
};

// Ends inside the preflop section, so a test can append further preflop actions or go straight on
// to a street marker.
const std::string HEADER =
    "PokerStars Hand #77: 6+ Hold'em No Limit (Button Blind €1 - Ante €1 EUR) - 2021/03/02 "
    "9:05:41 CET\n"
    "Table 'T' 6-max Seat #1 is the button\n"
    "Seat 1: Hero (€100 in chips)\n"
    "Seat 2: Vill (€100 in chips)\n"
    "Hero: posts the ante €1\n"
    "Vill: posts the ante €1\n"
    "Hero: posts button blind €1\n"
    "*** HOLE CARDS ***\n"
    "Vill: calls €1\n"
    "Hero: checks\n";

// The board line in the summary is the reference for all streets. The flop is compared without
// regard to order: Kd Ah 7c agrees with Ah Kd 7c and stays as parsed, whereas Qs Ah 7c is replaced
// by the board's first three cards.
TEST(HandHistoryParser, ReconcilesStreetsWithTheSummaryBoard) {
  struct Case {
    std::string streets;
    std::vector<std::string> flop;
    std::string turn, river;
    std::vector<std::string> warnings;
  };
  const std::string summary =
      "*** SUMMARY ***\nTotal pot €4 | Rake €0\nBoard [Ah Kd 7c 9h 6s]\n"
      "Seat 1: Hero (button blind) collected (€4)\n";
  const Case cases[] = {
      // Same cards in another order: the parsed order stays, no warning.
      {"*** FLOP *** [Kd Ah 7c]\n*** TURN *** [Kd Ah 7c] [9h]\n*** RIVER *** [Kd Ah 7c 9h] [6s]\n",
       {"Kd", "Ah", "7c"},
       "9h",
       "6s",
       {}},
      // Missing street markers: taken from the board without a warning.
      {"*** FLOP *** [Kd Ah 7c]\n", {"Kd", "Ah", "7c"}, "9h", "6s", {}},
      {"*** FLOP ***\n*** TURN ***\n", {"Ah", "Kd", "7c"}, "9h", "6s", {}},
      // Different cards: the board wins, with warnings.
      {"*** FLOP *** [Qs Ah 7c]\n*** TURN *** [Qs Ah 7c] [Js]\n*** RIVER *** [Qs Ah 7c Js] [8s]\n",
       {"Ah", "Kd", "7c"},
       "9h",
       "6s",
       {"hand 77: flop cards mismatch [Qs, Ah, 7c] -> [Ah, Kd, 7c] (using summary board)",
        "hand 77: turn card mismatch 'Js' -> '9h' (using summary board)",
        "hand 77: river card mismatch '8s' -> '6s' (using summary board)"}},
  };
  HandHistoryParser parser(&POKERSTARS);
  for (const auto& c : cases) {
    WarningCapture capture;
    HandHistoryInfo h = parser.parse(HEADER + c.streets + summary);
    // Stops before the optionals are read, since reading an empty one is undefined.
    ASSERT_TRUE(h.flop_info && h.turn_info && h.river_info) << c.streets;
    EXPECT_EQ(h.flop_info->cards, c.flop) << c.streets;
    EXPECT_EQ(h.turn_info->card, c.turn) << c.streets;
    EXPECT_EQ(h.river_info->card, c.river) << c.streets;
    // Comparing the whole list also catches surplus warnings, so the quiet cases prove that
    // nothing was logged.
    EXPECT_EQ(capture.sink->lines, c.warnings) << c.streets;
  }
}

TEST(HandHistoryParser, HandsWithoutStreetsOrSummary) {
  HandHistoryParser parser;
  // This summary has no board line, so there is nothing to fill the streets from and they stay
  // empty.
  HandHistoryInfo h = parser.parse(HEADER +
                                   "Vill: folds\n*** SUMMARY ***\nTotal pot €3 | Rake €0\n"
                                   "Seat 1: Hero (button blind) collected (€3)\n");
  EXPECT_FALSE(h.flop_info || h.turn_info || h.river_info);
  EXPECT_TRUE(h.showdown_info.empty());
  ASSERT_NE(h.summary(), nullptr);
  EXPECT_EQ(h.coinpoker_summary(), nullptr);
  EXPECT_EQ(h.run_count, 1);

  // Without a summary the flop comes from its marker alone, and no turn is made up.
  h = parser.parse(HEADER + "*** FLOP *** [Ah Kd 7c]\n");
  EXPECT_FALSE(h.summary_info.has_value());
  EXPECT_EQ(h.flop_info->cards.size(), 3u);
  EXPECT_FALSE(h.turn_info.has_value());
}

TEST(HandHistoryParser, ErrorsReachTheCaller) {
  HandHistoryParser parser;
  struct Case {
    std::string text;
    const char* message;
  };
  // Text that matches no platform, even an empty one, is handled as PokerStars, hence that name in
  // the first two messages. For a raise, the amount in the error is the one after "to", without
  // its currency sign.
  const Case cases[] = {
      {"Seat 1: Hero (€100 in chips)\n", "PokerStars hand_id not found in header text."},
      {"", "PokerStars hand_id not found in header text."},
      {"CoinPoker Hand #x\n", "CoinPoker hand_id not found in header text."},
      {HEADER + "Vill: raises €x to €y\n", "Unable to parse amount from 'y'"},
      // An amount is read whole: not its leading digits alone.
      {HEADER + "Vill: raises €4 to €1e300\n", "Unable to parse amount from '1e300'"},
  };
  for (const auto& c : cases) {
    try {
      parser.parse(c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The id is readable here, so it is the game that is refused: ordinary Hold'em with two blinds,
  // not the 6+ game of the shared header.
  EXPECT_THROW(parser.parse("PokerStars Hand #5: Hold'em No Limit (€0.01/€0.02 EUR)\n"),
               UnsupportedGameError);
}

}  // namespace
}  // namespace velmarn
