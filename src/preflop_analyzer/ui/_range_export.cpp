/*
 * Turns the action counts of loaded charts into comma-separated range text. range_export_line asks
 * range_text for the text of a chart; that rounds the cells' shares to weights, gathers the combos
 * of equal weight and lets compress_combos shorten them. Runs are found by comparing neighbours,
 * so compress_combos sorts by rank before it calls append_runs.
 */
#include "preflop_analyzer/ui/_range_export.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "preflop_analyzer/data/combo_normalizer.h"

namespace velmarn {
namespace {

constexpr std::size_t UNKNOWN_RANK = MATRIX_RANKS.size();

// Place of a rank in A K Q J T 9 8 7 6; any other rank after them.
std::size_t rank_index(char rank) {
  const auto it = std::find(MATRIX_RANKS.begin(), MATRIX_RANKS.end(), rank);
  return it == MATRIX_RANKS.end() ? UNKNOWN_RANK
                                  : static_cast<std::size_t>(it - MATRIX_RANKS.begin());
}

// Order of ranks: the matrix ranks first, others after them by their letter.
bool rank_before(char a, char b) {
  const auto ia = rank_index(a);
  const auto ib = rank_index(b);
  if (ia != ib) return ia < ib;
  return a < b;
}

// Both ranks must be matrix ranks: UNKNOWN_RANK is one past the last index, so without the test
// the last matrix rank and an unknown one would pass as neighbours.
bool consecutive(char higher, char lower) {
  const auto ih = rank_index(higher);
  const auto il = rank_index(lower);
  return ih != UNKNOWN_RANK && il != UNKNOWN_RANK && il == ih + 1;
}

// Items in order; each run of items whose key ranks follow one another is
// written "first-last".
void append_runs(std::vector<std::string>& out, const std::vector<std::string>& items,
                 std::size_t rank_at) {
  // Expects items sorted by the rank at rank_at. For AA, KK, QQ, 99 the first run stops at QQ and
  // gives "AA-QQ"; i then moves to 99, which is written alone.
  for (std::size_t i = 0; i < items.size();) {
    std::size_t j = i;
    while (j + 1 < items.size() && consecutive(items[j][rank_at], items[j + 1][rank_at])) ++j;
    out.push_back(j > i ? items[i] + "-" + items[j] : items[i]);
    i = j + 1;
  }
}

}  // namespace

std::string range_weight_text(int count, int hands) {
  const double weight = hands > 0 ? static_cast<double>(count) / hands * 100.0 : 0.0;
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, weight, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

std::string compress_combos(const std::vector<std::string>& combos) {
  std::vector<std::string> pairs;
  // Keyed by first rank, since a run varies only the second one. The comparator is a function
  // pointer and has to be passed in, as a default-constructed one would be null.
  std::map<char, std::vector<std::string>, decltype(&rank_before)> suited(&rank_before);
  std::map<char, std::vector<std::string>, decltype(&rank_before)> offsuit(&rank_before);
  std::set<std::string> seen;
  for (const auto& combo : combos) {
    if (combo.size() < 2 || !seen.insert(combo).second) continue;
    if (combo.size() == 2 && combo[0] == combo[1]) {
      pairs.push_back(combo);
    } else if (combo.size() == 3 && combo[2] == 's') {
      suited[combo[0]].push_back(combo);
    } else {
      // Takes whatever is neither a pair nor marked 's', so an unpaired two-letter text lands here
      // too.
      offsuit[combo[0]].push_back(combo);
    }
  }
  const auto by_rank = [](std::size_t at) {
    return [at](const std::string& a, const std::string& b) { return rank_before(a[at], b[at]); };
  };
  std::vector<std::string> parts;
  std::sort(pairs.begin(), pairs.end(), by_rank(0));
  append_runs(parts, pairs, 0);
  for (auto* groups : {&suited, &offsuit}) {
    for (auto& [first, group] : *groups) {
      std::sort(group.begin(), group.end(), by_rank(1));
      append_runs(parts, group, 1);
    }
  }
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
  return out;
}

std::string range_text(const RangeMatrix& chart, std::string_view action_id) {
  // Weight text -> combos, highest weight first.
  std::map<double, std::pair<std::string, std::vector<std::string>>, std::greater<>> groups;
  for (const auto& [combo, cell] : chart.cells) {
    if (!cell.has_data()) continue;
    const int count = cell.action_count(action_id);
    if (count <= 0) continue;
    const std::string weight = range_weight_text(count, cell.total_observed());
    // The key is the rounded weight, not the exact share, so 2 of 3 and 667 of 1000 meet in the
    // group 66.7.
    double value = 0.0;  // from_chars: the same in every locale
    std::from_chars(weight.data(), weight.data() + weight.size(), value);
    // A share that rounds to nothing is left out, such as 1 of 3000 (0.03).
    if (value == 0.0) continue;
    auto& group = groups[value];
    group.first = weight;
    group.second.push_back(combo);
  }
  std::string out;
  for (const auto& [value, group] : groups) {
    const std::string combos = compress_combos(group.second);
    // Compares the rounded text, so 2999 of 3000 (99.97) is also written without a weight.
    const std::string part = group.first == "100.0"
                                 ? combos
                                 : "[" + group.first + "]" + combos + "[/" + group.first + "]";
    out += (out.empty() ? "" : ",") + part;
  }
  return out;
}

// Charts are joined, not merged: a combo found in two of them appears twice in the line.
std::string range_export_line(const std::vector<RangeMatrix>& charts, std::string_view action_id) {
  std::string line;
  for (const auto& chart : charts) {
    if (!chart.has_data()) continue;
    const std::string text = range_text(chart, action_id);
    if (!text.empty()) line += (line.empty() ? "" : ",") + text;
  }
  return line;
}

}  // namespace velmarn
