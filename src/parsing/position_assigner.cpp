#include "parsing/position_assigner.h"

#include <algorithm>
#include <array>
#include <vector>

namespace velmarn {

namespace {

const std::array<std::vector<const char*>, 7> LABELS_BY_COUNT = {{
    {},
    {},
    {"BTN", "CO"},
    {"BTN", "UTG", "CO"},
    {"BTN", "UTG", "MP", "CO"},
    {"BTN", "UTG", "MP", "HJ", "CO"},
    {"BTN", "UTG", "UTG+1", "MP", "HJ", "CO"},
}};

}  // namespace

OrderedMap<std::string, std::string> assign_positions(const OrderedMap<std::string, int>& seats,
                                                      int button_seat) {
  // Distance from the button, always modulo 9 (the seat numbering of the
  // clients), so the button comes first and the order wraps past seat 9.
  std::vector<std::pair<int, const std::string*>> order;
  order.reserve(seats.size());
  for (const auto& [player, seat] : seats) {
    int d = (seat - button_seat) % 9;
    if (d < 0) d += 9;
    order.emplace_back(d, &player);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  OrderedMap<std::string, std::string> positions;
  positions.reserve(order.size());
  const std::size_t n = order.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::string label;
    if (n >= 2 && n < LABELS_BY_COUNT.size())
      label = LABELS_BY_COUNT[n][i];
    else
      label = i == 0 ? "BTN" : "P" + std::to_string(i);
    positions.insert_or_assign(*order[i].second, std::move(label));
  }
  return positions;
}

}  // namespace velmarn
