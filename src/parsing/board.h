#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

// Board cards of a whole hand text, from the street marker lines and the
// summary's "Board [" line. Missing parts are empty lists.
struct ParsedBoard {
  std::vector<std::string> flop;        // three cards or empty
  std::vector<std::string> turn;        // one card or empty
  std::vector<std::string> river;       // one card or empty
  std::vector<std::string> all;         // the (first) summary board
  std::vector<std::string> first_all;   // always empty
  std::vector<std::string> second_all;  // always empty

  bool operator==(const ParsedBoard&) const = default;
};

class BoardParser {
 public:
  explicit BoardParser(std::string text) : m_text(std::move(text)) {}
  ParsedBoard parse() const;

 private:
  std::string m_text;
};

}  // namespace velmarn
