/*
 * Implements the rounding, the case-blind name lookup and the per-street changes of the maps that
 * hold each player's chips.
 */
#include "player_commit/commitment_tracker.h"

#include <algorithm>

#include "parsing/text_util.h"

namespace velmarn {
namespace {

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

CommitmentMap rounded(const CommitmentMap& map) {
  CommitmentMap out;
  out.reserve(map.size());
  for (const auto& [player, amount] : map) out.insert_or_assign(player, round2(amount));
  return out;
}

// The first match in map order wins. The pointer refers to the key inside `map`, so it must not be
// used after that entry is gone.
const std::string* find_name_nocase(const CommitmentMap& map, std::string_view name) {
  for (const auto& [player, amount] : map) {
    if (equal_nocase(player, name)) return &player;
  }
  return nullptr;
}

void StreetCommitmentTracker::add(const std::string& player, double amount) {
  double& v = m_map[player];
  v = round2(v + amount);
}

// Taking off more than is there leaves 0: 5.00 minus 7.50 gives 0, and the missing 2.50 isn't
// carried over.
void StreetCommitmentTracker::subtract(const std::string& player, double amount) {
  double& v = m_map[player];
  v = std::max(0.0, round2(v - amount));
}

}  // namespace velmarn
