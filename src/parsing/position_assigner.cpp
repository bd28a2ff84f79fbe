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
  // Tables seat at most nine: keep the order on the stack for them.
  std::array<std::pair<int, const std::string*>, 10> small{};
  std::vector<std::pair<int, const std::string*>> large;
  const bool fits = seats.size() <= small.size();
  if (!fits) large.resize(seats.size());
  std::pair<int, const std::string*>* order = fits ? small.data() : large.data();
  std::size_t count = 0;
  for (const auto& [player, seat] : seats) {
    int d = (seat - button_seat) % 9;
    if (d < 0) d += 9;
    order[count++] = {d, &player};
  }
  // Insertion sort: stable, and tables are small.
  for (std::size_t i = 1; i < count; ++i)
    for (std::size_t j = i; j > 0 && order[j].first < order[j - 1].first; --j)
      std::swap(order[j], order[j - 1]);

  OrderedMap<std::string, std::string> positions;
  positions.reserve(count);
  const std::size_t n = count;
  for (std::size_t i = 0; i < n; ++i) {
    std::string label;
    if (n >= 2 && n < LABELS_BY_COUNT.size())
      label = LABELS_BY_COUNT[n][i];
    else
      label = i == 0 ? std::string("BTN") : std::string("P").append(std::to_string(i));
    // Seat names are distinct keys already.
    positions.insert(*order[i].second, std::move(label));
  }
  return positions;
}

}  // namespace velmarn
