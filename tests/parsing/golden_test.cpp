/*
 * Parses stored hand histories and compares each result, turned into JSON, with the record kept
 * beside it. Each name in the list at the end stands for a .txt and .json pair, so a new case
 * needs both files and an entry there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "parsing/hand_json.h"
#include "parsing/hand_parser.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Binary mode keeps carriage returns and byte order marks as they are in the file. A file that
// cannot be opened gives an empty string, which the test rejects for fixtures.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class GoldenCorpus : public ::testing::TestWithParam<const char*> {};

// Every fixture is parsed with the format given and with detection; both must
// give the record stored beside it. VELMARN_UPDATE_GOLDEN=1 rewrites the records
// (review the diff before committing).
TEST_P(GoldenCorpus, MatchesRecordFieldByField) {
  const fs::path dir = fs::path(VELMARN_TEST_DATA_DIR) / "parsing";
  const std::string name = GetParam();
  const std::string text = read_file(dir / (name + ".txt"));
  ASSERT_FALSE(text.empty()) << name;

  HandHistoryParser detecting;
  HandHistoryParser fixed(&detect_platform(text));
  const ordered_json actual = testing::hand_to_json(detecting.parse(text));
  EXPECT_EQ(actual, testing::hand_to_json(fixed.parse(text)));

  const fs::path golden = dir / (name + ".json");
  if (std::getenv("VELMARN_UPDATE_GOLDEN")) {
    std::ofstream(golden) << actual.dump(2, ' ', false) << "\n";
    GTEST_SKIP() << "rewrote " << golden;
  }
  const ordered_json expected = ordered_json::parse(read_file(golden));
  // The diff lists only the changes that turn the record into the actual result, so a failure
  // names the fields that differ.
  const auto diff = ordered_json::diff(expected, actual);
  EXPECT_TRUE(diff.empty()) << name << ": " << diff.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Parsing, GoldenCorpus,
                         ::testing::Values("ps_showdown", "sisal_foldout", "ps_sidepots",
                                           "ps_missing_turn", "ps_cashout", "ps_bom_crlf",
                                           "cp_single", "cp_run_twice", "cp_run_twice_turn"));

}  // namespace
}  // namespace velmarn
