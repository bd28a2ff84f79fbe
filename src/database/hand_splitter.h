#pragma once

// Cutting hand-history files into hands: a hand starts at a line that begins
// (after a byte-order mark) with "PokerStars Hand #", "Sisal Hand #" or
// "CoinPoker Hand #" followed by digits and ":"; it runs to the next such line.
//
// Files are read as UTF-8 (bytes that do not decode are dropped), or as
// UTF-16 when they begin with its byte-order mark. A crashed client leaves
// runs of NUL bytes: a header line behind such a run still starts a hand,
// and NUL bytes in the blank tail of a hand are not part of it; a header
// line with NUL bytes inside it starts a hand marked damaged.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

// One hand as cut from its file: the id of its header line and its text
// (header line to the next header line, line ends and trailing blank lines
// kept; a byte-order mark before the header line is not part of it).
struct RawHand {
  std::string hand_id;
  std::string text;
  // The file it was cut from, for the messages about it; points into the
  // caller's file list (nullptr when the text did not come from a file).
  const std::filesystem::path* file = nullptr;
  // Its header line holds a NUL byte: the hand was damaged while written.
  bool nul_in_header = false;
  bool operator==(const RawHand& other) const {
    return hand_id == other.hand_id && text == other.text && nul_in_header == other.nul_in_header;
  }
};

// Longest hand text kept; a longer one is cut there (no client writes one:
// it is what a binary file with a header line in it gives).
inline constexpr std::size_t MAX_HAND_TEXT_BYTES = std::size_t{4} << 20;

// The hand id when the line starts a hand, else nullopt.
std::optional<std::string_view> hand_start_id(std::string_view line);

// The hands of a text, in order; lines before the first header are dropped.
std::vector<RawHand> split_hands_from_text(std::string_view text);

// Reads a file as described above and cuts it.
// Throws std::runtime_error when the file cannot be read.
std::vector<RawHand> split_hands_from_file(const std::filesystem::path& path);

class HandCutter;

// Reads one file a block at a time and gives its hands in file order, so a
// file of any size costs only its current hand and one block of memory.
class HandFileReader {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  explicit HandFileReader(const std::filesystem::path& path,
                          std::size_t block_bytes = std::size_t{1} << 20);
  ~HandFileReader();
  HandFileReader(const HandFileReader&) = delete;
  HandFileReader& operator=(const HandFileReader&) = delete;

  // The next hand, or nullopt after the last one; its `file` points to this
  // reader's path. Throws std::runtime_error when reading fails.
  std::optional<RawHand> next();

 private:
  enum class Encoding { UNKNOWN, UTF8, UTF16LE, UTF16BE };
  bool fill();
  void decode(std::string_view bytes, bool last);

  std::filesystem::path m_path;
  std::ifstream m_in;
  std::size_t m_block_bytes;
  Encoding m_encoding = Encoding::UNKNOWN;
  std::string m_undecoded;   // bytes of a sequence cut by the block's end
  std::uint32_t m_high = 0;  // UTF-16 high surrogate waiting for its pair
  std::unique_ptr<HandCutter> m_cutter;
  bool m_eof = false;
};

// The text with every byte that is not part of a well-formed UTF-8 sequence
// removed (returns the input unchanged in the usual, valid case).
std::string drop_invalid_utf8(std::string text);

// Whether the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Result of listing a folder for hand-history files.
struct HandHistoryFileList {
  std::vector<std::filesystem::path> files;     // sorted by path
  std::vector<std::string> unreadable_folders;  // "path: reason", each logged
};

// Every regular file whose name ends in ".txt" (letter case as the file
// system compares it), at any depth. Folders that cannot be listed are logged
// and reported, never fatal; linked folders are not followed (no cycles).
// Throws ValueError when root is not an existing folder.
HandHistoryFileList list_hand_history_files(const std::filesystem::path& root);
std::vector<std::filesystem::path> iter_hand_history_files(const std::filesystem::path& root);

}  // namespace velmarn
