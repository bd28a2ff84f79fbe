/*
 * Cuts hand history text into hands and checks each hand's id, exact bytes and damage flag. Small
 * inputs go straight to the splitting functions; files are written to a temporary folder and read
 * back in blocks of several sizes, since the result must not depend on where a block ends. The
 * rest covers the folder listing and the skipped-hand files, which are written under the program
 * root, a process-wide setting that the test puts back afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/paths.h"
#include "database/hand_splitter.h"
#include "database/log_utils.h"
#include "shared/errors.h"

namespace velmarn {

// Readable failures: the id, the flag and the text with its NUL bytes shown.
void PrintTo(const RawHand& hand, std::ostream* os) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so the function has to stay in
  // RawHand's namespace and outside the unnamed one below.
  std::string text;
  for (char c : hand.text) text += c == '\0' ? std::string("\\0") : std::string(1, c);
  *os << "{" << hand.hand_id << (hand.nul_in_header ? ", NUL in header" : "") << ", \"" << text
      << "\"}";
}

namespace {

namespace fs = std::filesystem;

// A std::string rather than a bare literal, so that it can be joined to literals with +.
const std::string BOM = "\xEF\xBB\xBF";

// Owns a folder for the length of a test and removes it with its contents at the end.
class TempFolder {
 public:
  TempFolder() {
    // The process id keeps test programs running at the same time apart, the counter keeps the
    // folders of one process apart.
    m_path = fs::temp_directory_path() /
             ("velmarn_splitter_" + std::to_string(::getpid()) + "_" + std::to_string(++s_count));
    fs::create_directories(m_path);
  }
  ~TempFolder() {
    // The error_code overloads do not throw. An exception leaving a destructor would end the
    // program.
    std::error_code ec;
    // A folder without permissions cannot be emptied, so they come back before the removal. In
    // tests without a "locked" folder the error is ignored.
    fs::permissions(m_path / "locked", fs::perms::owner_all, ec);
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }
  // Creates the parent folders as needed and replaces an existing file, which lets a loop reuse
  // one name. Binary mode keeps line ends and NUL bytes as given.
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

TEST(HandSplitter, CutsAtHeadersKeepingLineEndsWithoutTheMark) {
  // Blank lines and the kind of line end belong to the hand before the next header, so the
  // expected texts are compared byte for byte.
  const std::string first = "PokerStars Hand #1: a\r\nline\r\n\r\n\r\n";
  const std::string second = "Sisal Hand #2: b\nline\n\n";
  const std::string third = "CoinPoker Hand #3: c\nlast line without end";
  // A byte-order mark before a header line (a file's, or one of files joined
  // together) is not part of the hand.
  const auto hands = split_hands_from_text(BOM + "junk before\nmore junk\n" + BOM + first +
                                           second + BOM + third);
  ASSERT_EQ(hands.size(), 3u);
  EXPECT_EQ(hands[0], (RawHand{"1", first}));
  EXPECT_EQ(hands[1], (RawHand{"2", second}));
  EXPECT_EQ(hands[2], (RawHand{"3", third}));
  EXPECT_TRUE(split_hands_from_text("no hand here\n").empty());
}

TEST(HandSplitter, DropsBytesThatAreNotUtf8) {
  EXPECT_EQ(drop_invalid_utf8("plain €1.50 ₮"), "plain €1.50 ₮");
  // The literal is cut into pieces because a hex escape takes in all hex digits that follow:
  // "\xFF" directly before b would read as one escape. The bad bytes are one that UTF-8 does not
  // use, two sequences broken off early and an encoded surrogate.
  EXPECT_EQ(drop_invalid_utf8("a\xFF"
                              "b\xC3"
                              "c\xE2\x82"
                              "d\xED\xA0\x80"
                              "e"),
            "abcde");
  TempFolder folder;
  // Bytes of a single-byte encoding are dropped, not converted: the accented letters vanish and
  // the name becomes "Jrme".
  folder.write("h.txt", "PokerStars Hand #5: \xFFok\xC0\nSeat 1: J\xE9r\xF4me\n");
  const auto hands = split_hands_from_file(folder.path() / "h.txt");
  ASSERT_EQ(hands.size(), 1u);
  EXPECT_EQ(hands[0].text, "PokerStars Hand #5: ok\nSeat 1: Jrme\n");
}

// UTF-16 of an ASCII-and-BMP text (no surrogates needed), with its mark.
std::string utf16(std::u16string_view text, bool little) {
  std::string out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
  // Splits each unit into two bytes in the asked order: € is 0x20AC, so AC 20 in little-endian and
  // 20 AC in big-endian.
  for (char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  }
  return out;
}

// Drains a reader with the given block size. The reader signals the end with an empty optional.
std::vector<RawHand> read_in_blocks(const fs::path& path, std::size_t block) {
  HandFileReader reader(path, block);
  std::vector<RawHand> hands;
  while (auto h = reader.next()) hands.push_back(std::move(*h));
  return hands;
}

TEST(HandSplitter, NulPaddingUtf16AndBlockEdgesGiveTheSameHands) {
  // Built from a count, because a string made from a literal would end at its first NUL.
  const std::string nul(3, '\0');
  const std::string one_nul(1, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<RawHand> hands;
  };
  // The expected texts show three rules for NUL bytes. A run in front of a header or in blank
  // lines goes away, a run inside a hand shrinks to one, and digits on both sides of a run are
  // joined for the id: "#3", three NULs and "4:" give hand 34.
  const std::vector<Case> cases = {
      // A crashed client's padding: the header behind it still starts a
      // hand, at a line's start or behind a line cut by the crash, and the
      // padding in the blank tail of the earlier hand is not part of it.
      {"padding between hands",
       "PokerStars Hand #1: a\nx\n\n" + nul + "\n" + nul + "PokerStars Hand #2: b\nSeat 1: cu" +
           nul + "PokerStars Hand #3: c\n" + nul,
       {{"1", "PokerStars Hand #1: a\nx\n\n\n"},
        {"2", "PokerStars Hand #2: b\nSeat 1: cu"},
        {"3", "PokerStars Hand #3: c\n"}}},
      // Inside a hand a run of NUL bytes stays, as one; in its header line it
      // marks the hand damaged.
      {"NUL inside the text", "PokerStars Hand #1: a" + nul + "b\n" + nul + "c\n",
       {{"1", "PokerStars Hand #1: a" + one_nul + "b\n" + one_nul + "c\n", nullptr, true}}},
      // A NUL byte inside the words of a header line no longer glues its hand
      // onto the one before.
      {"NUL inside a header's words",
       "PokerStars Hand #1: a\nx\nPokerSt" + one_nul + "ars Hand #2: b\ny\nSisal Hand #3" + nul +
           "4: c\nx" + one_nul + "PokerStars Ha" + one_nul + "nd #5: d\n",
       {{"1", "PokerStars Hand #1: a\nx\n"},
        {"2", "PokerSt" + one_nul + "ars Hand #2: b\ny\n", nullptr, true},
        {"34", "Sisal Hand #3" + one_nul + "4: c\nx", nullptr, true},
        {"5", "PokerStars Ha" + one_nul + "nd #5: d\n", nullptr, true}}},
      {"UTF-16 LE", utf16(u"junk\r\nPokerStars Hand #7: €5 ₮\r\nSeat 1\r\n", true),
       {{"7", "PokerStars Hand #7: €5 ₮\r\nSeat 1\r\n"}}},
      {"UTF-16 BE at the first line",
       utf16(u"CoinPoker Hand #8: ₮1\nSisal Hand #9: €2\n", false),
       {{"8", "CoinPoker Hand #8: ₮1\n"}, {"9", "Sisal Hand #9: €2\n"}}},
      {"UTF-8 cut inside sequences", "PokerStars Hand #3: €€ \xE2\x82 ₮\xFF\nSeat 1: J\xC3\xA9r\n",
       {{"3", "PokerStars Hand #3: €€  ₮\nSeat 1: Jér\n"}}},
      {"no hand at all", std::string("\x00\x01\xFF\xFEgarbage\n\x89PNG", 17), {}},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    folder.write("f.txt", c.bytes);
    // A block of one byte splits each multi-byte character, mark and header across reads, while 1
    // << 20 takes a whole case in one read. Both must give the same hands.
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                              std::size_t{7}, std::size_t{1} << 20}) {
      EXPECT_EQ(read_in_blocks(folder.path() / "f.txt", block), c.hands)
          << c.name << ", blocks of " << block;
    }
  }
  // The surrogate case: the unpaired half goes, the pair becomes one character.
  folder.write("s.txt", utf16(u"PokerStars Hand #4: ", true) + std::string("\x3D\xD8\x00\xDE", 4) +
                            std::string("\x00\xD8", 2) + std::string("x\0\n\0", 4));
  // 0xD83D 0xDE00 combine to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is F0 9F 98 80 in
  // UTF-8. The lone 0xD800 after it leaves nothing behind.
  const auto surrogate = split_hands_from_file(folder.path() / "s.txt");
  ASSERT_EQ(surrogate.size(), 1u);
  EXPECT_EQ(surrogate[0].text, "PokerStars Hand #4: \xF0\x9F\x98\x80x\n");
}

TEST(HandSplitter, OverlongLinesAndHandsStayBounded) {
  TempFolder folder;
  // 8 MiB without a line feed before the first header, then a NUL run that
  // the header follows on the same line: one hand, read in bounded memory.
  folder.write("a.txt", std::string(8 << 20, 'x') + "\n" + std::string(3 << 20, '\0') +
                            "PokerStars Hand #1: a\nend\n");
  const auto a = read_in_blocks(folder.path() / "a.txt", 1 << 16);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], (RawHand{"1", "PokerStars Hand #1: a\nend\n"}));
  // A hand that never ends is cut after MAX_HAND_TEXT_BYTES; the next hand
  // is found.
  std::string body;
  // 35 bytes times 150000 lines is 5,250,000 bytes, enough to pass the limit.
  for (int i = 0; i < 150000; ++i) body += "Seat 1: filler line of some length\n";
  folder.write("b.txt", "PokerStars Hand #2: a\n" + body + "PokerStars Hand #3: b\n");
  const auto b = read_in_blocks(folder.path() / "b.txt", 1 << 16);
  ASSERT_EQ(b.size(), 2u);
  // The text may run past the limit by at most 64 bytes, which leaves room to finish a line of 35.
  EXPECT_LE(b[0].text.size(), MAX_HAND_TEXT_BYTES + 64);
  EXPECT_GT(b[0].text.size(), MAX_HAND_TEXT_BYTES);
  EXPECT_EQ(b[1], (RawHand{"3", "PokerStars Hand #3: b\n"}));
}

TEST(HandSplitter, ListsTextFilesAtAnyDepthAndSurvivesUnreadableFolders) {
  TempFolder folder;
  folder.write("b.txt", "x");
  folder.write("a/deep/c.txt", "x");
  folder.write("a/notes.TXT", "x");
  folder.write("a/data.json", "x");
  folder.write("locked/d.txt", "x");
  // The link leads back to "a". If the listing followed it, c.txt would appear a second time under
  // "link".
  fs::create_directory_symlink(folder.path() / "a", folder.path() / "link");
  const bool root = ::geteuid() == 0;
  fs::permissions(folder.path() / "locked", fs::perms::none);

  const auto list = list_hand_history_files(folder.path());
  std::vector<std::string> names;
  for (const auto& f : list.files) names.push_back(fs::relative(f, folder.path()).string());
  // Sorted by path. The extension is matched with its case, so notes.TXT is left out like
  // data.json.
  std::vector<std::string> want{"a/deep/c.txt", "b.txt"};
  if (root) want.push_back("locked/d.txt");  // root reads every folder
  EXPECT_EQ(names, want);
  EXPECT_EQ(list.unreadable_folders.size(), root ? 0u : 1u);

  EXPECT_THROW(list_hand_history_files(folder.path() / "missing"), ValueError);
  EXPECT_THROW(split_hands_from_file(folder.path() / "missing.txt"), std::runtime_error);
}

TEST(SkippedHands, BothFilesGetTheHand) {
  TempFolder folder;
  // The root applies to the whole process, so it is kept and put back before the checks, where a
  // failed assertion could leave the test early.
  const fs::path previous = program_root();
  set_program_root(folder.path());
  log_skipped_hand("77", "\n  PokerStars Hand #77: x\nline\n\n", "bad amount");
  log_skipped_hand("78", "CoinPoker Hand #78: y", "other");
  set_program_root(previous);

  std::ifstream txt(folder.path() / "logs" / "skipped_hands.txt");
  const std::string text((std::istreambuf_iterator<char>(txt)), {});
  const std::string block_head = "# Errore EV: bad amount\n# Hand ID: 77\n# Timestamp: ";
  ASSERT_TRUE(text.starts_with(block_head)) << text;
  // The time differs from run to run, so the search starts behind the fixed head and skips to the
  // end of that line. The hand text begins one byte later.
  const std::size_t body = text.find('\n', block_head.size()) + 1;
  // The blank lines around the text are trimmed, then one line end and a separator follow up to
  // the next block.
  EXPECT_EQ(text.substr(body, text.find("# Errore EV: other") - body),
            "PokerStars Hand #77: x\nline\n\n---\n\n");

  std::ifstream log(folder.path() / "logs" / "skipped_hands.log");
  std::string line;
  std::getline(log, line);
  EXPECT_TRUE(line.starts_with("[")) << line;
  EXPECT_TRUE(line.ends_with("] Hand 77 skipped: bad amount")) << line;
  // Comparing the length with a sample line checks the form of the time without knowing its value.
  EXPECT_EQ(line.size(), std::string("[2026-01-01 00:00:00] Hand 77 skipped: bad amount").size());
  std::getline(log, line);
  EXPECT_TRUE(line.ends_with("] Hand 78 skipped: other")) << line;

  // Whole hand texts: the owner's only.
  EXPECT_EQ(fs::status(folder.path() / "logs").permissions(), fs::perms::owner_all);
  for (const char* file : {"skipped_hands.txt", "skipped_hands.log"}) {
    EXPECT_EQ(fs::status(folder.path() / "logs" / file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write)
        << file;
  }
}

}  // namespace
}  // namespace velmarn
