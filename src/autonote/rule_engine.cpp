/*
 * Matches active rules against the cells of statistic breakdowns and turns matches into note hits.
 * NoteBreakdown keeps its cells in groups from most to least detailed, and eval_rule walks them in
 * that order so that a match silences the coarser cells containing it. eval_player first checks
 * that every statistic of a rule has data, which eval_rule relies on, and then caps the hits per
 * statistic, so the order of the rules decides which hits survive.
 */
#include "autonote/rule_engine.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "autonote/note_template.h"
#include "config/logging_config.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("autonote.rule_engine");
  return logger;
}

constexpr const char* ALL_POSITION = "ALL";

// A threshold as a number: a JSON number, or text that reads wholly as one.
double threshold_value(const NoteRule& rule, const char* key) {
  // A missing key, another JSON type and unreadable text all end in the throw below.
  const auto it = rule.conditions.find(key);
  if (it != rule.conditions.end()) {
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
      const std::string text = it->get<std::string>();
      double v = 0.0;
      const char* first = text.data();
      const char* last = text.data() + text.size();
      while (first < last && *first == ' ') ++first;
      while (last > first && last[-1] == ' ') --last;
      // from_chars ignores the locale and stops at the first character it cannot use, so comparing
      // `end` with `last` rejects "12abc" while " 12.5 " passes once trimmed.
      const auto [end, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && end == last && first != last) return v;
    }
  }
  throw ValueError("Regola " + rule.rule_name + ": " + key + " non numerico");
}

// An unknown operator matches nothing. "between" includes both ends and reads threshold_max only
// when v reaches the lower one.
bool condition_holds(const NoteRule& rule, const std::string& op, double v) {
  if (op == ">=" || op == "sum_of") return v >= threshold_value(rule, "threshold");
  if (op == "<=") return v <= threshold_value(rule, "threshold");
  if (op == "between") {
    return threshold_value(rule, "threshold") <= v && v <= threshold_value(rule, "threshold_max");
  }
  return false;
}

// A matched cell refines `cell` when it agrees in every dimension `cell` sets.
bool refines(const NoteCell& matched, const NoteCell& cell) {
  // A match for one position with 6 players refines that position's plain cell, but not its cell
  // for 5 players. An "ALL" cell sets no dimension, so any earlier match refines it.
  if (cell.position != ALL_POSITION && matched.position != cell.position) return false;
  if (cell.player_count && matched.player_count != cell.player_count) return false;
  if (cell.stack_range && matched.stack_range != cell.stack_range) return false;
  return true;
}

bool passes_filters(const NoteRule& rule, const NoteCell& cell) {
  if (rule.filter_position && cell.position != *rule.filter_position) return false;
  // A cell that aggregates over the dimension has no value there and fails a filter that is set.
  if (rule.filter_stack_range && cell.stack_range != rule.filter_stack_range) return false;
  if (rule.filter_player_count && cell.player_count != rule.filter_player_count) return false;
  return true;
}

}  // namespace

void NoteBreakdown::add(std::string position, std::optional<int> player_count,
                        std::optional<std::string> stack_range, std::optional<double> value,
                        std::int64_t sample) {
  NoteCell cell{std::move(position), player_count, std::move(stack_range), 0, value, sample};
  // Group 4 is the overall cell at depth 0. Groups 0 to 3 hold all three dimensions, position with
  // players, position with stack, and position alone.
  std::size_t kind = 4;
  if (cell.position != ALL_POSITION) {
    if (cell.player_count && cell.stack_range) {
      kind = 0, cell.depth = 3;
    } else if (cell.player_count) {
      kind = 1, cell.depth = 2;
    } else if (cell.stack_range) {
      kind = 2, cell.depth = 2;
    } else {
      kind = 3, cell.depth = 1;
    }
  } else {
    // Keeps depth 0 true to its meaning even if the caller passed more dimensions.
    cell.player_count.reset();
    cell.stack_range.reset();
  }
  m_kinds[kind].push_back(std::move(cell));
}

// The pointers lead into the groups, so a later add() can invalidate them.
std::vector<const NoteCell*> NoteBreakdown::cells() const {
  std::vector<const NoteCell*> out;
  for (const auto& kind : m_kinds) {
    for (const auto& cell : kind) out.push_back(&cell);
  }
  return out;
}

// Unset dimensions must be unset in the cell too; among duplicates the first one added wins.
const NoteCell* NoteBreakdown::find(const std::string& position, std::optional<int> player_count,
                                    const std::optional<std::string>& stack_range) const {
  for (const auto& kind : m_kinds) {
    for (const auto& cell : kind) {
      if (cell.position == position && cell.player_count == player_count &&
          cell.stack_range == stack_range) {
        return &cell;
      }
    }
  }
  return nullptr;
}

bool NoteBreakdown::empty() const {
  return std::all_of(m_kinds.begin(), m_kinds.end(), [](const auto& k) { return k.empty(); });
}

RuleEngine::RuleEngine(std::vector<NoteRule> rules) {
  for (auto& r : rules) {
    if (r.active) m_rules.push_back(std::move(r));
  }
  sort_rules(m_rules);
}

NoteHits RuleEngine::eval_rule(const NoteRule& rule, const NoteBreakdowns& breakdowns) const {
  NoteHits hits;
  const std::vector<std::string> ids = rule.stat_ids();
  if (ids.empty()) return hits;
  // The first statistic supplies the cells and sample sizes, also for sums.
  const NoteBreakdown* primary = breakdowns.get(ids.front());
  const std::string op = rule.op();
  const bool combined = op == "sum_of";
  std::vector<const NoteCell*> matched;
  for (const NoteCell* cell : primary->cells()) {
    const bool refined = std::any_of(matched.begin(), matched.end(),
                                     [&](const NoteCell* m) { return refines(*m, *cell); });
    if (refined || !passes_filters(rule, *cell)) continue;
    // The sample must reach both the rule's own minimum and the one for the cell's depth.
    if (cell->sample < rule.min_sample_size ||
        cell->sample < NOTE_MIN_SAMPLE_BY_DEPTH[static_cast<std::size_t>(cell->depth)]) {
      continue;
    }
    std::optional<double> value;
    if (combined) {
      for (const auto& id : ids) {
        const NoteCell* same =
            breakdowns.get(id)->find(cell->position, cell->player_count, cell->stack_range);
        // Statistics without a value are skipped: 12.5, none and 7 give 19.5. If none has a value,
        // the sum stays empty and the cell cannot match.
        if (same && same->value) value = value.value_or(0.0) + *same->value;
      }
    } else {
      value = cell->value;
    }
    if (!value || !condition_holds(rule, op, *value)) continue;
    // Only real matches are recorded, so a detailed cell that fails leaves the coarser ones open.
    matched.push_back(cell);
    NoteHit hit;
    hit.rule_name = rule.rule_name;
    hit.stat_id = combined ? COMBINED_STAT_ID : ids.front();
    hit.value = *value;
    hit.sample_size = cell->sample;
    if (cell->depth > 0) hit.position = cell->position;
    hit.stack_range = cell->stack_range;
    hit.player_count = cell->player_count;
    hit.dimension_depth = cell->depth;
    hit.note_text = fill_note_template(
        rule.template_text,
        NoteTemplateValues{*value, cell->sample, cell->position, rule.rule_name});
    hits.push_back(std::move(hit));
  }
  return hits;
}

NoteHits RuleEngine::eval_player(const std::string& player_name,
                                 const NoteBreakdowns& breakdowns) const {
  NoteHits kept;
  // Counts across all rules; "sum_of" hits share one id and therefore one quota.
  std::unordered_map<std::string, int> per_stat;
  for (const auto& rule : m_rules) {
    const auto ids = rule.stat_ids();
    // One statistic without data is enough to skip a whole "sum_of" rule.
    const bool missing = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
      const NoteBreakdown* b = breakdowns.get(id);
      return b == nullptr || b->empty();
    });
    if (ids.empty() || missing) continue;
    for (auto& hit : eval_rule(rule, breakdowns)) {
      int& count = per_stat[hit.stat_id];
      if (count >= MAX_HITS_PER_STAT) continue;
      ++count;
      kept.push_back(std::move(hit));
    }
  }
  VLOG_DEBUG(log(), "AutoNote: {} hit per {}", kept.size(), player_name);
  return kept;
}

}  // namespace velmarn
