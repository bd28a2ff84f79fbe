#pragma once

// The skipped-hand files of the import, in "logs" of the program root
// (whatever POKER_LOG_DIR says; in the logs' fallback folder of the user's
// home when the program root cannot be written): "skipped_hands.txt" keeps
// each hand that could not be imported with its error, "skipped_hands.log"
// one line per hand; both name the hand's file when it is known. Both are
// the owner's only: they hold whole hand texts.

#include <filesystem>
#include <string_view>

namespace velmarn {

// The folder of the skipped-hand files, created when missing.
std::filesystem::path skipped_hands_directory();

// Appends the hand to both files. A file that cannot be written is logged and
// otherwise ignored.
void log_skipped_hand(std::string_view hand_id, std::string_view hand_text, std::string_view error,
                      const std::filesystem::path* file = nullptr);

}  // namespace velmarn
