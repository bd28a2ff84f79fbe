#pragma once

// One automatic note produced by a rule for one breakdown cell.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmarn {

// stat_id of the hits of "sum_of" rules and of rules without a statistic.
inline constexpr const char* COMBINED_STAT_ID = "_combined";

struct NoteHit {
  std::string rule_name;
  std::string stat_id;
  std::string note_text;
  double value = 0.0;  // the value that met the condition, unrounded
  std::int64_t sample_size = 0;
  // None where the cell aggregates over the dimension (all of them at depth 0).
  std::optional<std::string> position;
  std::optional<std::string> stack_range;
  std::optional<int> player_count;
  int dimension_depth = 0;  // 0 all hands, 1 position, 2 position and one more, 3 all three

  bool operator==(const NoteHit&) const = default;
};

using NoteHits = std::vector<NoteHit>;

}  // namespace velmarn
