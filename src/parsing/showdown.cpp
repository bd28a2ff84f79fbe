#include "parsing/showdown.h"

#include "parsing/regex_util.h"
#include "parsing/text_util.h"

namespace velmarn {

struct ShowdownParser::Patterns {
  std::unique_ptr<re2::RE2> shows =
      compile_pattern(R"(([^:]+): shows? \[([^\]]*)\](?:\s*\(([^)]*)\))?)");
  std::unique_ptr<re2::RE2> seat = compile_pattern(R"(Seat \d+: (.+?) showed \[([^\]]*)\])");
};

ShowdownParser::ShowdownParser(const PlatformConfig& config)
    : m_config(&config), m_patterns(std::make_unique<Patterns>()) {}

ShowdownParser::~ShowdownParser() = default;

std::vector<ShowdownInfo> ShowdownParser::parse(std::string_view showdown_text) const {
  std::vector<ShowdownInfo> entries;
  auto known = [&entries](std::string_view player) {
    for (const auto& e : entries)
      if (e.player == player) return true;
    return false;
  };
  re2::StringPiece name, cards, description;
  for (std::string_view line : split_lines(showdown_text)) {
    if (!contains(line, "show")) continue;
    const re2::StringPiece input = piece(line);
    ShowdownInfo entry;
    if (contains(line, ": show") &&
        re2::RE2::PartialMatch(input, *m_patterns->shows, &name, &cards, &description)) {
      entry = {std::string(trim(view(name))), split_words(view(cards)),
               std::string(view(description))};
    } else if (re2::RE2::PartialMatch(input, *m_patterns->seat, &name, &cards)) {
      entry = {std::string(trim(view(name))), split_words(view(cards)), {}};
    } else {
      continue;
    }
    if (!known(entry.player)) entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace velmarn
