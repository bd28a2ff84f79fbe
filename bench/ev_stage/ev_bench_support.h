#pragma once

// Shared by the EV benchmarks: reading hand-history folders into single hands
// and making fresh deals of a hand (every card relabelled through one random
// permutation of the deck), so repeated runs cannot live off the preflop cache.

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn::bench {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool is_header_line(std::string_view line) {
  return line.find("PokerStars Hand #") != std::string_view::npos ||
         line.find("Sisal Hand #") != std::string_view::npos ||
         line.find("CoinPoker Hand #") != std::string_view::npos;
}

// Every hand of every *.txt file under folder, cut at the header lines.
inline std::vector<std::string> read_hands(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> hands;
  for (const auto& f : files) {
    const std::string text = read_file(f);
    std::size_t pos = 0, start = std::string::npos;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      if (is_header_line(std::string_view(text).substr(pos, nl - pos))) {
        if (start != std::string::npos) hands.push_back(text.substr(start, pos - start));
        start = pos;
      }
      pos = nl + 1;
    }
    if (start != std::string::npos) hands.push_back(text.substr(start));
  }
  return hands;
}

// The hand with every card inside brackets relabelled by one random
// permutation of the 36 cards: the same deal up to the names of the cards.
inline std::string fresh_deal(const std::string& hand, std::mt19937& rng) {
  static const std::string RANKS = "6789TJQKA", SUITS = "cdhs";
  std::array<int, 36> perm;
  for (int i = 0; i < 36; ++i) perm[static_cast<std::size_t>(i)] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  auto index = [&](char r, char s) -> int {
    const auto ri = RANKS.find(r), si = SUITS.find(s);
    return ri == std::string::npos || si == std::string::npos ? -1 : static_cast<int>(ri * 4 + si);
  };
  std::string out = hand;
  bool in_bracket = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '[')
      in_bracket = true;
    else if (out[i] == ']')
      in_bracket = false;
    else if (in_bracket && i + 1 < out.size()) {
      const int c = index(out[i], out[i + 1]);
      const bool starts = i == 0 || out[i - 1] == '[' || out[i - 1] == ' ';
      if (c >= 0 && starts) {
        const int n = perm[static_cast<std::size_t>(c)];
        out[i] = RANKS[static_cast<std::size_t>(n / 4)];
        out[i + 1] = SUITS[static_cast<std::size_t>(n % 4)];
        ++i;
      }
    }
  }
  return out;
}

}  // namespace velmarn::bench
