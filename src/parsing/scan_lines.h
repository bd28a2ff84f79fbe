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

}  // namespace velmarn::scan
