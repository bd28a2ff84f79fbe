/*
 * Pins down how population criteria are validated and normalised, using JSON text in and exact
 * text out. Bad input must raise ValueError with a given message, which is compared in full.
 * Accepted input comes back with five members in a fixed order, with defaults filled in.
 */
#include <gtest/gtest.h>

#include "database/population_storage.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;

TEST(PopulationCriteria, RejectsWithTheExactMessage) {
  // Types are checked strictly: 1.0 and true are not integers, and "10" is not a number. The range
  // case uses 30.5 against 30, so bounds must be compared without truncation.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "I criteri della popolazione devono essere un oggetto (dict)."},
      {R"({"version": 1.0})", "Il campo 'version' deve essere un intero."},
      {R"({"version": true})", "Il campo 'version' deve essere un intero."},
      {R"({"min_hands": -1})", "Il campo 'min_hands' deve essere un intero non negativo."},
      {R"({"min_hands": "5"})", "Il campo 'min_hands' deve essere un intero non negativo."},
      {R"({"stat_ranges": []})", "Il campo 'stat_ranges' deve essere un oggetto (dict)."},
      {R"({"stat_ranges": {"vpip": {}, "wtsd": {}}})",
       "Stat 'wtsd' non ammessa nei range popolazione."},
      {R"({"stat_ranges": {"pfr": [1, 2]}})", "I bounds di 'pfr' devono essere un dict."},
      {R"({"stat_ranges": {"vpip": {"min": "10"}}})",
       "Il min di 'vpip' deve essere numerico o null."},
      {R"({"stat_ranges": {"vpip": {"min": 1, "max": false}}})",
       "Il max di 'vpip' deve essere numerico o null."},
      {R"({"stat_ranges": {"limp": {"min": 30.5, "max": 30}}})",
       "Range non valido per 'limp': min > max."},
      {R"({"include_names": ["a", 1]})",
       "Il campo 'include_names' deve essere una lista di stringhe."},
      {R"({"exclude_names": "a"})", "Il campo 'exclude_names' deve essere una lista di stringhe."},
  };
  for (const auto& [input, message] : cases) {
    try {
      normalize_population_criteria(ordered_json::parse(input));
      // Reached only when nothing was thrown; without it, wrongly accepted input would pass
      // silently.
      ADD_FAILURE() << "accepted: " << input;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), message) << input;
    }
  }
}

TEST(PopulationCriteria, KeepsTheFiveMembersWithDefaults) {
  EXPECT_EQ(
      normalize_population_criteria(ordered_json::object()).dump(),
      R"({"version":1,"min_hands":0,"stat_ranges":{},"include_names":[],"exclude_names":[]})");
  const auto in = ordered_json::parse(
      R"({"note": "x", "exclude_names": ["b", "b"], "stat_ranges": {"cbet_flop": {"min": 30, "max": 30, "k": 1},
          "vpip": {"min": null}}, "min_hands": 50, "version": 2})");
  // Comparing dumped text also checks member order. The unknown "note" is dropped, but the extra
  // "k" inside a range, the null bound and the repeated "b" survive. Equal bounds of 30 and 30 are
  // allowed.
  EXPECT_EQ(normalize_population_criteria(in).dump(),
            R"({"version":2,"min_hands":50,"stat_ranges":{"cbet_flop":{"min":30,"max":30,"k":1},)"
            R"("vpip":{"min":null}},"include_names":[],"exclude_names":["b","b"]})");
}

}  // namespace
}  // namespace velmarn
