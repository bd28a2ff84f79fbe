#include "parsing/flop.h"

#include "parsing/text_util.h"

namespace velmarn {

namespace {

// The cards in the bracket right after "*** [FIRST |SECOND ]FLOP *** [".
std::vector<std::string> marker_cards(std::string_view line) {
  for (std::string_view marker :
       {"*** FLOP *** [", "*** FIRST FLOP *** [", "*** SECOND FLOP *** ["}) {
    auto pos = line.find(marker);
    if (pos == std::string_view::npos) continue;
    std::string_view rest = line.substr(pos + marker.size());
    auto close = rest.find(']');
    if (close == std::string_view::npos) continue;
    return split_words(rest.substr(0, close));
  }
  return {};
}

}  // namespace

FlopInfo FlopParser::parse(std::string_view flop_text) const {
  FlopInfo info;
  auto lines = split_lines(flop_text);
  std::size_t marker = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (contains(lines[i], "*** FLOP ***") || contains(lines[i], "*** FIRST FLOP ***") ||
        contains(lines[i], "*** SECOND FLOP ***")) {
      marker = i;
      break;
    }
  }
  if (marker == lines.size()) return info;
  info.cards = marker_cards(lines[marker]);
  for (std::size_t i = marker + 1; i < lines.size(); ++i) {
    if (trim(lines[i]).starts_with("***")) break;
    if (auto action = parse_action_line(lines[i])) info.actions.push_back(std::move(*action));
  }
  return info;
}

}  // namespace velmarn
