#pragma once

// Card texts for engine tests, and the exact method written out plainly with
// the counting algorithm, as the yardstick for the engine's own paths.

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "oddsmill/oddsmill.h"

namespace oddsmill::testing {

// "Ah" -> {14, 2}; "2h" gives rank 2 (a card outside the deck, for odd inputs).
inline CCard card(std::string_view text) {
  static const std::string ranks = "23456789TJQKA";
  static const std::string suits = "cdhs";
  return CCard{static_cast<std::int32_t>(ranks.find(text[0])) + 2,
               static_cast<std::int32_t>(suits.find(text[1]))};
}

// "Ah Kd 7c" -> three cards.
inline std::vector<CCard> cards(std::string_view text) {
  std::vector<CCard> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(card(word));
  return out;
}

// "AhAd 7c6c" -> two hands.
inline std::vector<CCombo> combos(std::string_view text) {
  std::vector<CCombo> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;)
    out.push_back(CCombo{card(word.substr(0, 2)), card(word.substr(2, 2))});
  return out;
}

// Every completion of the board from the deck without the dead cards (rank by
// rank, suits within a rank), in lexicographic order, each hand scored by
// score(seven cards); wins and tie shares as the exact method counts them.
template <class Score>
std::vector<double> plain_enumeration(const std::vector<CCombo>& hands,
                                      const std::vector<CCard>& board, Score score) {
  std::vector<CCard> dead(board);
  for (const auto& h : hands) dead.insert(dead.end(), {h.card1, h.card2});
  std::vector<CCard> remaining;
  for (int rank = 6; rank <= 14; ++rank) {
    for (int suit = 0; suit < 4; ++suit) {
      const CCard c{rank, suit};
      const bool is_dead = std::any_of(dead.begin(), dead.end(), [&](const CCard& d) {
        return d.rank == c.rank && d.suit == c.suit;
      });
      if (!is_dead) remaining.push_back(c);
    }
  }
  const int z = 5 - static_cast<int>(board.size());
  const int rem = static_cast<int>(remaining.size());
  const std::size_t n = hands.size();
  std::vector<unsigned long long> wins(n, 0);
  std::vector<double> ties(n, 0.0);
  unsigned long long boards = 0;
  std::vector<int> idx(static_cast<std::size_t>(z));
  for (int j = 0; j < z; ++j) idx[j] = j;
  while (true) {
    std::vector<int> scores;
    for (const auto& h : hands) {
      std::vector<CCard> seven = {h.card1, h.card2};
      seven.insert(seven.end(), board.begin(), board.end());
      for (int j : idx) seven.push_back(remaining[j]);
      scores.push_back(score(seven));
    }
    const int best = *std::max_element(scores.begin(), scores.end());
    const auto k = std::count(scores.begin(), scores.end(), best);
    for (std::size_t i = 0; i < n; ++i) {
      if (scores[i] != best) continue;
      if (k == 1) {
        ++wins[i];
      } else {
        ties[i] += 1.0 / static_cast<double>(k);
      }
    }
    ++boards;
    int j = z - 1;
    while (j >= 0 && idx[j] >= rem - z + j) --j;
    if (j < 0) break;
    ++idx[j];
    for (int m = j + 1; m < z; ++m) idx[m] = idx[m - 1] + 1;
  }
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = (static_cast<double>(wins[i]) + ties[i]) / static_cast<double>(boards);
  }
  return out;
}

}  // namespace oddsmill::testing
