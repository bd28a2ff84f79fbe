#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "parsing/hand_parser.h"
#include "player_commit/commitment_tracker.h"
#include "shared/ordered_map.h"

namespace velmarn {

// Player -> all-in adjusted EV (table currency, not rounded).
using EVMap = OrderedMap<std::string, double>;

// Player -> the two hole-card texts the player showed or mucked.
using CardedPlayers = OrderedMap<std::string, std::vector<std::string>>;

// One slice of the pot: the chips of every player who reached that level.
struct PotLayer {
  double amount = 0.0;
  std::vector<std::string> players;  // carded or not, in commitment order
};

// Street index (preflop, flop, turn, river) -> board cards dealt by then.
inline constexpr std::array<int, 4> MAX_STREET_CARDS = {0, 3, 4, 5};

inline constexpr const char* MINIMUM_PLAYERS_ERROR = "MINIMUM_PLAYERS_ERROR";

// The main pot and the side pots cut at the distinct commitment levels.
std::vector<PotLayer> build_pot_layers(const CommitmentMap& commitments);

// Values an all-in hand by pot layers: each layer is shared among the carded
// players who reached it, by their equity on the board dealt when the layer's
// earliest all-in happened, net of the layer's part of the rake. A layer that
// only one carded player reached is that player's; a layer no carded player
// reached fails the hand with ValueError "MINIMUM_PLAYERS_ERROR", logged to the
// error file first. commitments: only amounts above 0. One result per carded
// player.
EVMap calculate_multiway_ev(const HandHistoryInfo& parsed, const CardedPlayers& carded,
                            const CommitmentMap& commitments, const std::vector<std::string>& board,
                            int iterations = 100000, double rake = 0.0,
                            const std::optional<std::string>& hand_id = std::nullopt,
                            std::optional<int> seed = std::nullopt);

// Adds {"hand_id", "error_type"} to "equity_errors.json" in the program root
// unless an equal element is there. Safe when several threads or processes
// append at once; a broken file is replaced. Throws when the file exists but
// cannot be read.
void log_equity_error(const std::optional<std::string>& hand_id, const std::string& error_type);

}  // namespace velmarn
