#pragma once

// Stores the raw texts of the hands found directly in a folder into
// hand_histories, without parsing them (a debug import of hand texts).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarn {

// The hand texts of one file's text: cut at every blank line directly followed
// by "PokerStars Hand" or "Sisal Hand" (the blank line is dropped), and before
// every line that begins with "CoinPoker Hand #". Pieces are returned as cut,
// untrimmed.
std::vector<std::string> split_hand_texts(std::string_view text);

// The digits of the first "Hand #<digits>:" of the text.
std::optional<std::string> extract_hand_id_from_history(std::string_view text);

// Inserts or replaces the text of that hand; true when stored. Never throws
// on a database error (logged).
bool save_hand_history_to_db(const std::string& hand_id, const std::string& text);

// (saved, errors) for one file.
std::pair<int, int> process_hand_history_file(const std::filesystem::path& path);

// (saved, errors) over every file directly in the folder whose name ends in
// ".txt" (letter case counts; sub-folders are not entered).
std::pair<int, int> process_directory(const std::filesystem::path& folder);

}  // namespace velmarn
