#pragma once

// Cutting hand-history files into hands: a hand starts at a line that begins
// (after a byte-order mark) with "PokerStars Hand #", "Sisal Hand #" or
// "CoinPoker Hand #" followed by digits and ":"; it runs to the next such line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

// One hand as cut from its file: the id of its header line and its text
// (header line to the next header line, line ends and trailing blank lines
// kept; the first hand of a file with a byte-order mark keeps it).
struct RawHand {
  std::string hand_id;
  std::string text;
  bool operator==(const RawHand&) const = default;
};

// The hand id when the line starts a hand, else nullopt.
std::optional<std::string_view> hand_start_id(std::string_view line);

// The hands of a text, in order; lines before the first header are dropped.
std::vector<RawHand> split_hands_from_text(std::string_view text);

// Reads a file as UTF-8, dropping bytes that do not decode, and cuts it.
// Throws std::runtime_error when the file cannot be read.
std::vector<RawHand> split_hands_from_file(const std::filesystem::path& path);

// The text with every byte that is not part of a well-formed UTF-8 sequence
// removed (returns the input unchanged in the usual, valid case).
std::string drop_invalid_utf8(std::string text);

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
