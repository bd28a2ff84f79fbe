#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarn {

// Cards that players showed or mucked anywhere in a text (seat lines of the
// summary, shows lines of the showdown).
class HoleCardsParser {
 public:
  explicit HoleCardsParser(std::string text) : m_text(std::move(text)) {}
  // (player, cards), players in order of first appearance; a later match
  // replaces the cards.
  std::vector<std::pair<std::string, std::vector<std::string>>> parse() const;

 private:
  std::string m_text;
};

}  // namespace velmarn
