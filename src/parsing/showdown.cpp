/*
 * Turns showdown text into entries line by line: short lines go to the scanning matchers, longer
 * ones to RE2, and both fill the same LineMatch of views, which is copied into owned strings.
 */
#include "parsing/showdown.h"

#include "parsing/regex_util.h"
#include "parsing/scan_lines.h"
#include "parsing/text_util.h"

namespace velmarn {

// The line matchers, with their reference patterns for long lines.
struct ShowdownParser::Patterns {
  std::unique_ptr<re2::RE2> shows = compile_pattern(scan::SHOWS_PATTERN);
  std::unique_ptr<re2::RE2> seat = compile_pattern(scan::SEAT_SHOWED_PATTERN);
};

// Keeps the address of config, which must therefore outlive the parser.
ShowdownParser::ShowdownParser(const PlatformConfig& config)
    : m_config(&config), m_patterns(std::make_unique<Patterns>()) {}

// Defined here because unique_ptr needs the complete Patterns type to delete it.
ShowdownParser::~ShowdownParser() = default;

std::vector<ShowdownInfo> ShowdownParser::parse(std::string_view showdown_text) const {
  std::vector<ShowdownInfo> entries;
  auto known = [&entries](std::string_view player) {
    for (const auto& e : entries)
      if (e.player == player) return true;
    return false;
  };
  for_each_line(showdown_text, [&](std::string_view line) {
    // Both patterns need a lower-case "show", so this cheap test drops no match.
    if (!contains(line, "show")) return;
    std::optional<scan::LineMatch> m;
    if (line.size() <= scan::MANUAL_LINE_LIMIT) {
      if (contains(line, ": show")) m = scan::shows(line);
      if (!m) m = scan::seat_showed(line);
    } else {
      const re2::StringPiece input = piece(line);
      re2::StringPiece name, cards, description;
      if (re2::RE2::PartialMatch(input, *m_patterns->shows, &name, &cards, &description) ||
          re2::RE2::PartialMatch(input, *m_patterns->seat, &name, &cards))
        m = scan::LineMatch{view(name), view(cards), view(description)};
    }
    if (!m) return;
    // The name is trimmed before known compares it; otherwise stray blanks would make one player
    // two.
    ShowdownInfo entry{std::string(trim(m->name)), split_words(m->second), std::string(m->third)};
    if (!known(entry.player)) entries.push_back(std::move(entry));
  });
  return entries;
}

}  // namespace velmarn
