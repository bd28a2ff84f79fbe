/*
 * Cuts a text into lines and gathers the cards that matching lines name, in a small list searched
 * by player. A plain substring test drops lines before any regex runs; the rest try the two
 * showing patterns first and the mucked one last, so a line is counted under one pattern only.
 */
#include "parsing/hole_cards.h"

#include "parsing/regex_util.h"
#include "parsing/text_util.h"

namespace velmarn {

namespace {

struct HoleCardPatterns {
  std::unique_ptr<re2::RE2> seat_showed =
      compile_pattern(R"(Seat \d+: ([^(]+?)\s*(?:\([^)]*\))?\s*showed \[([^\]]*)\])");
  std::unique_ptr<re2::RE2> shows = compile_pattern(R"(^([^:]+): shows? \[([^\]]*)\])");
  std::unique_ptr<re2::RE2> mucked =
      compile_pattern(R"(Seat \d+: (.+?)\s*(?:\([^)]*\))?\s*mucked \[([^\]]*)\])");
};

const HoleCardPatterns& patterns() {
  // A function-local static: the first call compiles the patterns, and later calls from any parser
  // share them.
  static const HoleCardPatterns p;
  return p;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::string>>> HoleCardsParser::parse() const {
  const HoleCardPatterns& p = patterns();
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  auto put = [&out](std::string player, std::vector<std::string> cards) {
    for (auto& [name, held] : out) {
      if (name == player) {
        held = std::move(cards);
        return;
      }
    }
    out.emplace_back(std::move(player), std::move(cards));
  };

  // Lines are cut at any line break.
  std::string_view text = m_text;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Steps over one break byte, so "\r\n" yields an extra empty line, which the word test below
    // drops. After the last line start is size() + 1, which ends the loop.
    start = end + 1;
    if (!contains(line, "show") && !contains(line, "mucked")) continue;
    const re2::StringPiece input = piece(line);
    re2::StringPiece name, cards;
    if (re2::RE2::PartialMatch(input, *p.seat_showed, &name, &cards) ||
        re2::RE2::PartialMatch(input, *p.shows, &name, &cards)) {
      put(std::string(trim(view(name))), split_words(view(cards)));
    } else if (re2::RE2::PartialMatch(input, *p.mucked, &name, &cards)) {
      auto list = split_words(view(cards));
      // A comma left on a word is cut: "Ah," becomes "Ah".
      for (auto& card : list)
        if (!card.empty() && card.back() == ',') card.pop_back();
      put(std::string(trim(view(name))), std::move(list));
    }
  }
  return out;
}

}  // namespace velmarn
