#pragma once

#include <nlohmann/json.hpp>

#include "parsing/hand_parser.h"

namespace velmarn::testing {

// A parsed hand as ordered JSON, every field, for golden-record comparison.
nlohmann::ordered_json hand_to_json(const HandHistoryInfo& hand);

}  // namespace velmarn::testing
