#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/connection_pool.h"
#include "database/hand_history_export.h"
#include "database/hand_history_filter.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

HandHistoryFilter range(const char* from, const char* to, std::optional<std::string> stake = {}) {
  HandHistoryFilter f;
  f.stake = std::move(stake);
  f.date_from = from;
  f.date_to = to;
  return f;
}

// Five hands: 101-103 and 105 on 1-3 March 2024, 104 without a date; 105 at
// 0.10, the others at 0.25; 103 has no stored text.
class HandExportTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    auto conn = get_postgres_connection();
    const struct {
      const char* id;
      const char* date;
      const char* stake;
      const char* text;
    } hands[] = {
        {"101", "2024-03-01 10:00:00", "0.25", "PokerStars Hand #101: \u20ac1\nline two\n\n\n"},
        {"102", "2024-03-02 23:59:59", "0.25", "Hand 102\nno final break"},
        {"103", "2024-03-03 00:00:00", "0.25", nullptr},
        {"104", nullptr, "0.25", "late\r\n"},
        {"105", "2024-03-02 08:00:00", "0.10", "other stake\n"},
    };
    for (const auto& h : hands) {
      conn->exec("INSERT INTO hands (hand_id, date, stake) VALUES ($1, $2::timestamp, $3::numeric)",
                 h.id, h.date ? std::optional<std::string>(h.date) : std::nullopt, h.stake);
      if (h.text) {
        conn->exec("INSERT INTO hand_histories (hand_id, hand_history) VALUES ($1, $2)", h.id,
                   h.text);
      }
    }
    conn->commit();
    m_folder = fs::temp_directory_path() / ("velmarn_export_" + database_name());
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    fs::remove_all(m_folder);
    DatabaseTest::TearDown();
  }
  fs::path m_folder;
};

TEST_F(HandExportTest, FilterByStakeAndInclusiveCalendarDays) {
  const struct {
    HandHistoryFilter filter;
    std::int64_t expected;
  } cases[] = {
      {{}, 5},
      {{"0.1", {}, {}}, 1},  // 0.10 is stored: compared as an amount
      {{"0.25", {}, {}}, 4},
      {range("2024-03-02", "2024-03-02"), 2},  // the last second of the day included
      {range("2024-03-01", "2024-03-03"), 4},  // no date: outside every range
      {range("2024-03-03", "2024-03-01"), 0},  // reversed: nothing
      {range("2024-03-01", "2024-03-03", "0.25"), 3},
  };
  auto conn = get_postgres_connection();
  for (const auto& c : cases) {
    EXPECT_EQ(count_filtered_hands(*conn, c.filter), c.expected)
        << c.filter.stake.value_or("-") << " " << c.filter.date_from.value_or("-");
    EXPECT_EQ(static_cast<std::int64_t>(collect_hand_ids(*conn, c.filter).size()), c.expected);
  }
}

TEST_F(HandExportTest, ThreeHandsGiveTheExactBytesOldestFirst) {
  const fs::path path = m_folder / export_file_name("20240304");
  EXPECT_EQ(path.filename(), "hand_history_download_20240304.txt");
  std::int64_t counted = -1;
  std::int64_t last_progress = 0;
  HandExportCallbacks cb;
  cb.counted = [&](std::int64_t total) { counted = total; };
  cb.progress = [&](std::int64_t done, std::int64_t) { last_progress = done; };
  EXPECT_EQ(export_hand_histories(range("2024-03-01", "2024-03-03", "0.25"), path.string(), cb), 3);
  EXPECT_EQ(counted, 3);
  EXPECT_EQ(last_progress, 3);
  // UTF-8 without a byte-order mark, CR LF everywhere, a final break only
  // where the text lacks one, the placeholder between empty lines.
  EXPECT_EQ(read_file(path),
            "PokerStars Hand #101: \u20ac1\r\nline two\r\n\r\n\r\n"
            "Hand 102\r\nno final break\r\n"
            "\r\n--- Hand #103 (no raw history available) ---\r\n\r\n");

  // Everything at that stake: the hand without a date comes last, its CR LF kept single.
  EXPECT_EQ(export_hand_histories({"0.25", {}, {}}, path.string()), 4);
  const std::string all = read_file(path);
  EXPECT_TRUE(all.ends_with("---\r\n\r\nlate\r\n")) << all;
}

TEST_F(HandExportTest, AFailedOrStoppedExportLeavesNoHalfFile) {
  const fs::path path = m_folder / "out.txt";
  {
    std::ofstream(path, std::ios::binary) << "earlier export";
  }
  HandExportCallbacks stop_after_one;
  int rows = 0;
  stop_after_one.stop = [&] { return ++rows > 1; };
  EXPECT_THROW(export_hand_histories({}, path.string(), stop_after_one), std::runtime_error);
  EXPECT_EQ(read_file(path), "earlier export");

  const fs::path missing = m_folder / "no_such_folder" / "out.txt";
  EXPECT_THROW(export_hand_histories({}, missing.string()), std::runtime_error);
  EXPECT_FALSE(fs::exists(missing.parent_path()));

  // Nothing to export: no file is written.
  const fs::path empty = m_folder / "empty.txt";
  EXPECT_EQ(export_hand_histories(range("2030-01-01", "2030-01-02"), empty.string()), 0);
  EXPECT_FALSE(fs::exists(empty));
  // Only the file itself was ever in the folder: no temporary file stayed.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_folder)) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace velmarn
