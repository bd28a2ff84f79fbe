#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// Hand-written matchers for the hottest line patterns of the parsers. Each
// finds exactly what the pattern in its comment finds (leftmost match, the
// same groups) without the fixed cost of a regular-expression call; the rarer
// and more involved patterns stay RE2 patterns.
namespace velmarn::scan {

inline constexpr std::size_t NPOS = std::string_view::npos;

// RE2's \s: tab, line feed, form feed, carriage return, space.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// End of the run of digits from i.
std::size_t digits_end(std::string_view s, std::size_t i);
// End of [0-9][0-9,]*(?:\.[0-9]+)? from i, or NPOS when no digit stands at i.
std::size_t amount_end(std::string_view s, std::size_t i);
// End of a run of [\s\x{00A0}]* from i.
std::size_t blanks_end(std::string_view s, std::size_t i);

std::size_t find_nocase(std::string_view haystack, std::string_view needle, std::size_t from = 0);

struct Span {
  std::string_view a, b;
};

// Reference patterns of the matchers below (the tests and the fuzz target
// compare them); AMOUNT is [0-9][0-9,]*(?:\.[0-9]+)? and BLANKS [\s\x{00A0}]*.
inline constexpr const char* PS_HAND_ID_PATTERN = R"((?:PokerStars|Sisal) Hand #(\d+):)";
inline constexpr const char* CP_HAND_ID_PATTERN = R"(CoinPoker Hand #(\d+):)";
inline constexpr const char* PS_GAME_PATTERN = R"(:\s*([^(]+)\(Button Blind)";
inline constexpr const char* PS_STAKES_PATTERN =
    R"(Button Blind[\s\x{00A0}]*€([0-9][0-9,]*(?:\.[0-9]+)?)[\s\x{00A0}]*-[\s\x{00A0}]*Ante[\s\x{00A0}]*€([0-9][0-9,]*(?:\.[0-9]+)?))";
inline constexpr const char* PS_TIME_PATTERN = R"(-\s*([0-9/]+ [0-9:]+\s+[A-Z]{2,5}))";
inline constexpr const char* CP_STAKES_PATTERN =
    R"(\(₮([0-9][0-9,]*(?:\.[0-9]+)?)/₮([0-9][0-9,]*(?:\.[0-9]+)?)\))";
inline constexpr const char* TABLE_PATTERN = R"(Table '(.+?)' (\d+)-max)";
inline constexpr const char* BUTTON_PATTERN = R"(Seat #(\d+) is the button)";
inline constexpr const char* PS_SEAT_PATTERN =
    R"((?i)Seat (\d+): (.+?) \(€([0-9][0-9,]*(?:\.[0-9]+)?) in chips\))";
inline constexpr const char* CP_SEAT_PATTERN =
    R"((?i)Seat (\d+): (.+?) \(₮([0-9][0-9,]*(?:\.[0-9]+)?) in chips\))";
inline constexpr const char* PS_TOTAL_POT_PATTERN = R"(Total pot €?([0-9.,]+))";
inline constexpr const char* CP_TOTAL_POT_PATTERN = R"(Total pot ₮([0-9.,]+))";
inline constexpr const char* SIDE_POTS_PATTERN = R"(Side pot-(\d+) €?([0-9.,]+))";
inline constexpr const char* BOARD_PATTERN = R"(Board \[([^\]]+)\])";
inline constexpr const char* PS_WON_AMOUNT_PATTERN = R"((?i)and won \(€?([0-9.,]+)\))";
inline constexpr const char* CP_WON_AMOUNT_PATTERN = R"(and won \(₮([0-9.,]+)\))";
inline constexpr const char* WON_WITH_PATTERN = R"((?i).*and won \(€?[0-9.,]+\) with (.*)$)";
inline constexpr const char* SEAT_COLLECTED_PATTERN =
    R"((?i)Seat \d+: ([^()\n]+?)(?: ?\([^)]*\))? collected \(€?([0-9.,]+)\))";
inline constexpr const char* PS_FROM_POT_PATTERN =
    R"((?i)^([^:\n]+?) collected €?([0-9.,]+) from pot)";
inline constexpr const char* CP_FROM_POT_PATTERN =
    R"((?i)^([^:\n]+?) collected ₮([0-9.,]+) from pot)";

// One seat line match: seat, name, amount, and where it ends.
struct SeatStack {
  std::string_view seat, name, amount;
  std::size_t end = 0;
};
// PS_SEAT_PATTERN (cur "€") or CP_SEAT_PATTERN (cur "₮") in one line, at or
// after from.
std::optional<SeatStack> seat_stack(std::string_view line, std::size_t from, std::string_view cur);

// (?:PokerStars|Sisal) Hand #(\d+):
std::optional<std::string_view> pokerstars_hand_id(std::string_view text);
// CoinPoker Hand #(\d+):
std::optional<std::string_view> coinpoker_hand_id(std::string_view text);
// :\s*([^(]+)\(Button Blind
std::optional<std::string_view> pokerstars_game(std::string_view text);
// Button Blind[\s\x{00A0}]*€AMOUNT[\s\x{00A0}]*-[\s\x{00A0}]*Ante[\s\x{00A0}]*€AMOUNT
std::optional<Span> pokerstars_stakes(std::string_view text);
// -\s*([0-9/]+ [0-9:]+\s+[A-Z]{2,5})
std::optional<std::string_view> pokerstars_time(std::string_view text);
// \(₮AMOUNT/₮AMOUNT\)
std::optional<Span> coinpoker_stakes(std::string_view text);
// Table '(.+?)' (\d+)-max
std::optional<Span> table(std::string_view text);
// Seat #(\d+) is the button
std::optional<std::string_view> button(std::string_view text);

// <label><sign>?([0-9.,]+), or with the sign required: the first label whose
// amount reads. Used for "Total pot ", "Rake ", "Main pot " and their kin.
std::optional<std::string_view> amount_after(std::string_view text, std::string_view label,
                                             std::string_view sign, bool sign_required);
// Side pot-(\d+) €?([0-9.,]+), every match in order.
std::vector<Span> numbered_side_pots(std::string_view text);
// <lead>([^\]]+)\] with lead "Board [", the first one.
std::optional<std::string_view> bracket_after(std::string_view text, std::string_view lead);
// The amounts of every "and won (<sign>?[0-9.,]+)" in text (nocase: any letter case).
std::vector<std::string_view> won_amounts(std::string_view text, std::string_view sign,
                                          bool sign_required, bool nocase);
// (?i).*and won \(€?[0-9.,]+\) with (.*)$: the text after the last such part.
std::optional<std::string_view> last_won_with(std::string_view text);

// (?i)Seat \d+: ([^()\n]+?)(?: ?\([^)]*\))? collected \(€?([0-9.,]+)\)  (name, amount)
std::optional<Span> seat_collected(std::string_view line);
// (?i)^([^:\n]+?) collected <sign>?([0-9.,]+) from pot  (name, amount); sign optional
// or required
std::optional<Span> collected_from_pot(std::string_view line, std::string_view sign,
                                       bool sign_required);

}  // namespace velmarn::scan
