#include <gtest/gtest.h>

#include <fstream>

#include "config/paths.h"
#include "database/hand_splitter.h"
#include "database/log_utils.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

const std::string BOM = "\xEF\xBB\xBF";

class TempFolder {
 public:
  TempFolder() {
    m_path = fs::temp_directory_path() /
             ("velmarn_splitter_" + std::to_string(::getpid()) + "_" + std::to_string(++s_count));
    fs::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(m_path / "locked", fs::perms::owner_all, ec);
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }
  void write(const fs::path& relative, std::string_view text) const {
    fs::create_directories((m_path / relative).parent_path());
    std::ofstream(m_path / relative, std::ios::binary) << text;
  }

 private:
  static inline int s_count = 0;
  fs::path m_path;
};

TEST(HandSplitter, HeaderLinesStartHands) {
  struct Case {
    std::string line;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"PokerStars Hand #123: Hold'em No Limit", "123"},
      {"Sisal Hand #42: Hold'em", "42"},
      {"CoinPoker Hand #9001: SHORT DECK", "9001"},
      {BOM + "CoinPoker Hand #7: x", "7"},
      {" PokerStars Hand #1: leading blank", std::nullopt},
      {"PokerStars Hand #abc: no digits", std::nullopt},
      {"PokerStars Hand #12 no colon", std::nullopt},
      {"Seat 1: PokerStars Hand #5: in the middle", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto id = hand_start_id(c.line);
    EXPECT_EQ(id ? std::optional<std::string>(std::string(*id)) : std::nullopt, c.id) << c.line;
  }
}

TEST(HandSplitter, CutsAtHeadersKeepingLineEndsAndTheMark) {
  const std::string first = BOM + "PokerStars Hand #1: a\r\nline\r\n\r\n\r\n";
  const std::string second = "Sisal Hand #2: b\nline\n\n";
  const std::string third = "CoinPoker Hand #3: c\nlast line without end";
  const auto hands = split_hands_from_text("junk before\nmore junk\n" + first + second + third);
  ASSERT_EQ(hands.size(), 3u);
  EXPECT_EQ(hands[0], (RawHand{"1", first}));
  EXPECT_EQ(hands[1], (RawHand{"2", second}));
  EXPECT_EQ(hands[2], (RawHand{"3", third}));
  EXPECT_TRUE(split_hands_from_text("no hand here\n").empty());
}

TEST(HandSplitter, DropsBytesThatAreNotUtf8) {
  EXPECT_EQ(drop_invalid_utf8("plain €1.50 ₮"), "plain €1.50 ₮");
  EXPECT_EQ(drop_invalid_utf8("a\xFF"
                              "b\xC3"
                              "c\xE2\x82"
                              "d\xED\xA0\x80"
                              "e"),
            "abcde");
  TempFolder folder;
  folder.write("h.txt", "PokerStars Hand #5: \xFFok\xC0\nSeat 1: J\xE9r\xF4me\n");
  const auto hands = split_hands_from_file(folder.path() / "h.txt");
  ASSERT_EQ(hands.size(), 1u);
  EXPECT_EQ(hands[0].text, "PokerStars Hand #5: ok\nSeat 1: Jrme\n");
}

TEST(HandSplitter, ListsTextFilesAtAnyDepthAndSurvivesUnreadableFolders) {
  TempFolder folder;
  folder.write("b.txt", "x");
  folder.write("a/deep/c.txt", "x");
  folder.write("a/notes.TXT", "x");
  folder.write("a/data.json", "x");
  folder.write("locked/d.txt", "x");
  fs::create_directory_symlink(folder.path() / "a", folder.path() / "link");
  const bool root = ::geteuid() == 0;
  fs::permissions(folder.path() / "locked", fs::perms::none);

  const auto list = list_hand_history_files(folder.path());
  std::vector<std::string> names;
  for (const auto& f : list.files) names.push_back(fs::relative(f, folder.path()).string());
  std::vector<std::string> want{"a/deep/c.txt", "b.txt"};
  if (root) want.push_back("locked/d.txt");  // root reads every folder
  EXPECT_EQ(names, want);
  EXPECT_EQ(list.unreadable_folders.size(), root ? 0u : 1u);

  EXPECT_THROW(list_hand_history_files(folder.path() / "missing"), ValueError);
  EXPECT_THROW(split_hands_from_file(folder.path() / "missing.txt"), std::runtime_error);
}

TEST(SkippedHands, BothFilesGetTheHand) {
  TempFolder folder;
  const fs::path previous = program_root();
  set_program_root(folder.path());
  log_skipped_hand("77", "\n  PokerStars Hand #77: x\nline\n\n", "bad amount");
  log_skipped_hand("78", "CoinPoker Hand #78: y", "other");
  set_program_root(previous);

  std::ifstream txt(folder.path() / "logs" / "skipped_hands.txt");
  const std::string text((std::istreambuf_iterator<char>(txt)), {});
  const std::string block_head = "# Errore EV: bad amount\n# Hand ID: 77\n# Timestamp: ";
  ASSERT_TRUE(text.starts_with(block_head)) << text;
  const std::size_t body = text.find('\n', block_head.size()) + 1;
  EXPECT_EQ(text.substr(body, text.find("# Errore EV: other") - body),
            "PokerStars Hand #77: x\nline\n\n---\n\n");

  std::ifstream log(folder.path() / "logs" / "skipped_hands.log");
  std::string line;
  std::getline(log, line);
  EXPECT_TRUE(line.starts_with("[")) << line;
  EXPECT_TRUE(line.ends_with("] Hand 77 skipped: bad amount")) << line;
  EXPECT_EQ(line.size(), std::string("[2026-01-01 00:00:00] Hand 77 skipped: bad amount").size());
  std::getline(log, line);
  EXPECT_TRUE(line.ends_with("] Hand 78 skipped: other")) << line;
}

}  // namespace
}  // namespace velmarn
