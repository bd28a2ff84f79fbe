#pragma once

#include <string>

#include "shared/ordered_map.h"

namespace velmarn {

// Position labels from the seats and the button, in seating order from the
// button: 2 players BTN, CO; 3 BTN, UTG, CO; 4 adds MP; 5 adds HJ; 6 adds
// UTG+1; any other count BTN, P1, P2, ...
OrderedMap<std::string, std::string> assign_positions(const OrderedMap<std::string, int>& seats,
                                                      int button_seat);

}  // namespace velmarn
