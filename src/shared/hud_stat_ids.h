#pragma once

// The statistic ids by which HUD panels load in two phases: preflop and
// general statistics first, postflop ones second. They only order the
// loading; they select nothing to compute.

#include <string>
#include <vector>

namespace velmarn {

// Both lists are checked against the registry (and for overlap) on first
// use, which happens while the program loads: an unknown id stops it there
// with the registry's error.
const std::vector<std::string>& preflop_phase_ids();
const std::vector<std::string>& postflop_phase_ids();

inline const std::vector<std::string>& PREFLOP_PHASE_IDS = preflop_phase_ids();
inline const std::vector<std::string>& POSTFLOP_PHASE_IDS = postflop_phase_ids();

// Raises ValueError for an id the registry lacks, or
// "PREFLOP_PHASE_IDS e POSTFLOP_PHASE_IDS devono essere disgiunti".
void validate_phase_ids(const std::vector<std::string>& preflop,
                        const std::vector<std::string>& postflop);

}  // namespace velmarn
