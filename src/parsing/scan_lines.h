#pragma once

#include <optional>
#include <string_view>

// Hand-written matchers for the summary and showdown line patterns, each
// giving exactly what its reference pattern gives on one line (no line feed):
// the leftmost match and the same groups. Lines longer than
// MANUAL_LINE_LIMIT go to the reference patterns instead, which keeps every
// matcher's worst case small. The tests and the fuzz target compare both.
namespace velmarn::scan {

inline constexpr std::size_t MANUAL_LINE_LIMIT = 1024;

// Reference patterns.
inline constexpr const char* SHOWED_WON_PATTERN =
    R"((?i)Seat \d+: (.+?)(?: ?\([^)]*\))? showed \[[^\]]*\](.*and won \(.*)$)";
inline constexpr const char* LOST_WITH_PATTERN =
    R"((?i)Seat \d+: ([^(:]+) showed ?\[?[^\]]*\]? and lost with (.*)$)";
inline constexpr const char* ROLE_LOST_PATTERN =
    R"((?i)Seat \d+: ([^(]+?)\s*\([^)]*\)\s*showed \[[^\]]*\] and lost(?: with (.*))?)";
inline constexpr const char* MUCKED_PATTERN =
    R"((?i)Seat \d+: (.+?)\s*(?:\([^)]*\)\s*)?mucked \[[^\]]*\])";
inline constexpr const char* SHOWS_PATTERN = R"(([^:]+): shows? \[([^\]]*)\](?:\s*\(([^)]*)\))?)";
inline constexpr const char* SEAT_SHOWED_PATTERN = R"(Seat \d+: (.+?) showed \[([^\]]*)\])";

// CoinPoker summary patterns.
inline constexpr const char* CP_RUN_PATTERN = R"(Hand was run (\w+) times?)";
inline constexpr const char* CP_GAME_ENDED_PATTERN = R"(Game ended: ([^\n]*))";
inline constexpr const char* CP_FIRST_BOARD_PATTERN = R"(FIRST Board \[\s*(.+?)\s*\])";
inline constexpr const char* CP_SECOND_BOARD_PATTERN = R"(SECOND Board \[\s*(.+?)\s*\])";
inline constexpr const char* CP_BOARD_PATTERN = R"((?m)^Board \[\s*(.+?)\s*\])";
inline constexpr const char* CP_SHOWED_PATTERN = R"(Seat \d+: (.+?) showed \[[^\]]*\](.*)$)";
inline constexpr const char* CP_SHOWED_ANY_PATTERN = R"((?i)showed\s*\[)";
inline constexpr const char* CP_WON_PATTERN =
    R"((?i)(Seat \d+: )([^(\n]+?)(?: ?\([^)]*\))? won \(₮([0-9.,]+)\))";
inline constexpr const char* CP_LOST_PATTERN =
    R"((?i)Seat \d+: ([^(]+?) showed ?\[[^\]]*\] and lost(?: with ([^,\n]*))?)";
inline constexpr const char* TRAILING_ROLE_PATTERN = R"(^(.*?)\s*\([^()]*\)$)";

struct LineMatch {
  std::string_view name;
  std::string_view second;  // the pattern's next group, empty when it did not take part
  std::string_view third;
};

// SHOWED_WON_PATTERN: name, rest.
std::optional<LineMatch> showed_won(std::string_view line);
// LOST_WITH_PATTERN: name, description.
std::optional<LineMatch> lost_with(std::string_view line);
// ROLE_LOST_PATTERN: name, description.
std::optional<LineMatch> role_lost(std::string_view line);
// MUCKED_PATTERN: name.
std::optional<LineMatch> mucked(std::string_view line);
// SHOWS_PATTERN: name, cards, description.
std::optional<LineMatch> shows(std::string_view line);
// SEAT_SHOWED_PATTERN: name, cards.
std::optional<LineMatch> seat_showed(std::string_view line);

// Over a whole summary text; a matcher that would work too long on odd text
// answers "undecided" (nullopt outer) and the caller asks the reference pattern.
using Decided = std::optional<std::optional<std::string_view>>;
// CP_RUN_PATTERN: the word.
std::optional<std::string_view> cp_run_word(std::string_view text);
// CP_GAME_ENDED_PATTERN: the rest of the line.
std::optional<std::string_view> cp_game_ended(std::string_view text);
// "<lead>\s*(.+?)\s*\]" after each lead (CP_FIRST_BOARD, CP_SECOND_BOARD; with
// line_start, CP_BOARD at line starts only).
Decided cp_board(std::string_view text, std::string_view lead, bool line_start);

// CoinPoker header items.
inline constexpr const char* CP_GAME_PATTERN = R"(CoinPoker Hand #\d+:\s*(.+?)\s*\(₮)";
inline constexpr const char* CP_TIME_PATTERN = R"((\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [+-]?\w+))";
// CP_GAME_PATTERN (undecided when it would take too long).
Decided cp_game(std::string_view text);
// CP_TIME_PATTERN.
std::optional<std::string_view> cp_time(std::string_view text);

// Per line (no line feed):
// CP_SHOWED_PATTERN: name, rest.
std::optional<LineMatch> cp_showed(std::string_view line);
// CP_SHOWED_ANY_PATTERN: whether it matches.
bool cp_showed_any(std::string_view text);
// CP_WON_PATTERN: name, amount, and in third the text after "Seat N: ".
std::optional<LineMatch> cp_won(std::string_view line);
// CP_LOST_PATTERN: name, description.
std::optional<LineMatch> cp_lost(std::string_view line);
// TRAILING_ROLE_PATTERN matched against the whole name: the part before the role.
std::optional<std::string_view> without_trailing_role(std::string_view name);

}  // namespace velmarn::scan
