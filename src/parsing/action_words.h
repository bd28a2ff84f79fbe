#pragma once

#include <string_view>

namespace velmarn {

// Which of the words the action recognisers look for stand anywhere in an
// action text, found in one pass instead of one search per word.
struct ActionWords {
  bool cur = false;         // the currency sign
  bool calls = false;       // "calls"
  bool calls_sp = false;    // "calls "
  bool calls_cur = false;   // "calls " + currency sign
  bool raises_cur = false;  // "raises " + currency sign
  bool to_cur = false;      // " to " + currency sign
  bool bets_sp = false;     // "bets "
  bool checks = false;      // "checks"
  bool folds = false;       // "folds"
  bool all_in = false;      // "all-in", any letter case
};

inline ActionWords scan_action_words(std::string_view text, std::string_view cur) {
  ActionWords w;
  const std::size_t n = text.size();
  auto at = [&](std::size_t i, std::string_view lit) { return text.substr(i, lit.size()) == lit; };
  auto at_cur = [&](std::size_t i) { return i <= n && text.substr(i, cur.size()) == cur; };
  for (std::size_t i = 0; i < n; ++i) {
    switch (text[i]) {
      case 'c':
        if (at(i, "calls")) {
          w.calls = true;
          if (at(i + 5, " ")) {
            w.calls_sp = true;
            if (at_cur(i + 6)) w.calls_cur = true;
          }
        } else if (at(i, "checks")) {
          w.checks = true;
        }
        break;
      case 'r':
        if (at(i, "raises ") && at_cur(i + 7)) w.raises_cur = true;
        break;
      case ' ':
        if (at(i, " to ") && at_cur(i + 4)) w.to_cur = true;
        break;
      case 'b':
        if (at(i, "bets ")) w.bets_sp = true;
        break;
      case 'f':
        if (at(i, "folds")) w.folds = true;
        break;
      case 'a':
      case 'A':
        if (i + 6 <= n) {
          const std::string_view s = text.substr(i, 6);
          auto lo = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
          };
          if (lo(s[1]) == 'l' && lo(s[2]) == 'l' && s[3] == '-' && lo(s[4]) == 'i' &&
              lo(s[5]) == 'n')
            w.all_in = true;
        }
        break;
      default:
        if (!cur.empty() && text[i] == cur[0] && at_cur(i)) w.cur = true;
        break;
    }
  }
  return w;
}

}  // namespace velmarn
