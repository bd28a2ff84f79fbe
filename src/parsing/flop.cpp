/*
 * Turns the text of a flop section into its cards and actions. Lines before the flop marker are
 * skipped, the marker line gives the cards, and each later line goes to parse_action_line until
 * one starting with "***" ends the street.
 */
#include "parsing/flop.h"

#include "parsing/text_util.h"

namespace velmarn {

namespace {

// The cards in the bracket right after "*** [FIRST |SECOND ]FLOP *** [".
std::vector<std::string> marker_cards(std::string_view line) {
  for (std::string_view marker :
       {"*** FLOP *** [", "*** FIRST FLOP *** [", "*** SECOND FLOP *** ["}) {
    auto pos = find_text(line, marker);
    if (pos == std::string_view::npos) continue;
    std::string_view rest = line.substr(pos + marker.size());
    auto close = find_char(rest, ']');
    if (close == std::string_view::npos) continue;
    return split_words(rest.substr(0, close));
  }
  return {};
}

}  // namespace

FlopInfo FlopParser::parse(std::string_view flop_text) const {
  FlopInfo info;
  info.actions.reserve(4);
  bool marker = false;
  bool done = false;
  for_each_line(flop_text, [&](std::string_view line) {
    // A return leaves only this callback, not the walk over the lines, so the flag makes the
    // remaining lines do nothing.
    if (done) return;
    if (!marker) {
      if (contains(line, "*** FLOP ***") || contains(line, "*** FIRST FLOP ***") ||
          contains(line, "*** SECOND FLOP ***")) {
        marker = true;
        info.cards = marker_cards(line);
      }
      return;
    }
    if (trim(line).starts_with("***")) {
      done = true;
      return;
    }
    if (auto action = parse_action_line(line)) info.actions.push_back(std::move(*action));
  });
  return info;
}

}  // namespace velmarn
