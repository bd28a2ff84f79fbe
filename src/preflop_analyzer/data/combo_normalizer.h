#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Starting hands in the notation of the 9x9 Short Deck matrix: "AA", "AKs", "AKo".
namespace velmarn {

// The rows and columns of the starting-hand matrix, highest first.
inline constexpr std::array<char, 9> MATRIX_RANKS = {'A', 'K', 'Q', 'J', 'T', '9', '8', '7', '6'};

// The combo of two cards, higher rank first. Throws ValueError for a rank
// outside A K Q J T 9 8 7 6 5 4 3 2 or a card text shorter than two characters.
std::string normalize_combo(std::string_view card1, std::string_view card2);

// The combo of "Ah Kd" or "AhKd" (blanks around allowed); none for an empty
// text or any other shape. Errors of normalize_combo pass on.
std::optional<std::string> normalize_combo_from_string(std::string_view text);

}  // namespace velmarn
