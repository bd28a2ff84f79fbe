/*
 * Joins the per-street lists of statistic types into one ordered list of pointers, checks it for
 * duplicate ids and answers lookups by id, street and label from it. Each level is a
 * function-local static that calls the level below: the part lists feed the street lists, these
 * feed the full list, then the registry, and the street groups and flag conditions are derived
 * from the registry. That makes the build order follow the calls, whichever function is used
 * first. The pointers refer to elements of the part lists and own nothing.
 */
#include "stats_builder/stats_registry.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "shared/errors.h"
#include "stats_builder/flop_stats.h"
#include "stats_builder/flop_stats_extended.h"
#include "stats_builder/flop_stats_missed_cbet.h"
#include "stats_builder/flop_stats_post_bet.h"
#include "stats_builder/flop_stats_vs_missed_cbet.h"
#include "stats_builder/general_stats.h"
#include "stats_builder/lines_stats.h"
#include "stats_builder/preflop_stats.h"
#include "stats_builder/river_stats.h"
#include "stats_builder/river_stats_extended.h"
#include "stats_builder/river_stats_missed_cbet.h"
#include "stats_builder/river_stats_post_bet.h"
#include "stats_builder/river_stats_vs_missed_cbet.h"
#include "stats_builder/turn/missed_cbet_stats.h"
#include "stats_builder/turn/post_bet_stats.h"
#include "stats_builder/turn_stats.h"
#include "stats_builder/turn_stats_extended.h"
#include "stats_builder/turn_stats_vs_missed_cbet.h"

namespace velmarn {
namespace {

// A text as a quoted literal, the way ids are listed in messages.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // The backslash is escaped as well as the quote, so the two stay distinguishable: it's becomes
    // 'it\'s'.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// Stores addresses, not copies, so the source has to outlive the result and must not grow
// afterwards. Passing a temporary list would leave dangling pointers.
void append(std::vector<const StatType*>& out, const std::vector<StatType>& types) {
  for (const auto& t : types) out.push_back(&t);
}

bool is_ascii_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Duplicates are counted before the index is filled, because emplace keeps the first entry for a
// key and would silently drop later ones. The ordered map lists the repeated ids in ascending
// order, each once however often it occurs: ids b, a, b, a, b give {'a', 'b'}.
StatRegistry::StatRegistry(std::vector<const StatType*> types) : m_types(std::move(types)) {
  std::map<std::string, int> seen;
  for (const auto* t : m_types) ++seen[t->stat_id];
  std::string dupes;
  for (const auto& [id, n] : seen) {
    if (n < 2) continue;
    if (!dupes.empty()) dupes += ", ";
    dupes += quoted(id);
  }
  if (!dupes.empty()) throw ValueError("Duplicate stat_id values in registry: {" + dupes + "}");
  for (const auto* t : m_types) m_by_id.emplace(t->stat_id, t);
}

const StatType* StatRegistry::find(std::string_view stat_id) const {
  // The map is keyed by std::string without a transparent hash, so the view has to be copied into
  // a string for the lookup.
  auto it = m_by_id.find(std::string(stat_id));
  return it == m_by_id.end() ? nullptr : it->second;
}

// A type whose street matches none of STREET_GROUPS lands in no group, though the registry still
// finds it by id. A new street therefore needs an entry there too.
StatsByStreet::StatsByStreet(const std::vector<const StatType*>& types) {
  for (const char* street : STREET_GROUPS) {
    std::vector<const StatType*> group;
    for (const auto* t : types) {
      if (t->street == street) group.push_back(t);
    }
    // Added even when the group is empty, so find returns an empty list for a known street and
    // nullptr only for an unknown one.
    m_groups.emplace_back(street, std::move(group));
  }
}

const std::vector<const StatType*>* StatsByStreet::find(std::string_view street) const {
  for (const auto& [key, group] : m_groups) {
    if (key == street) return &group;
  }
  return nullptr;
}

const std::vector<const StatType*>& flop_stats() {
  static const std::vector<const StatType*> types = [] {
    std::vector<const StatType*> v;
    append(v, flop_stats_part1());
    append(v, flop_stats_part2());
    append(v, flop_stats_part3());
    append(v, flop_stats_part4());
    append(v, flop_stats_part5());
    return v;
  }();
  return types;
}

const std::vector<const StatType*>& turn_stats() {
  static const std::vector<const StatType*> types = [] {
    std::vector<const StatType*> v;
    append(v, turn_stats_part1());
    append(v, turn_stats_part2());
    append(v, turn_stats_part3());
    append(v, turn_stats_part4());
    append(v, turn_stats_part5());
    return v;
  }();
  return types;
}

const std::vector<const StatType*>& river_stats() {
  static const std::vector<const StatType*> types = [] {
    std::vector<const StatType*> v;
    append(v, river_stats_part1());
    append(v, river_stats_part2());
    append(v, river_stats_part3());
    append(v, river_stats_part4());
    append(v, river_stats_part5());
    return v;
  }();
  return types;
}

// Registry order is fixed here: preflop, flop, turn, river, lines, general, and within a street
// the order of its parts.
const std::vector<const StatType*>& all_stats() {
  static const std::vector<const StatType*> types = [] {
    std::vector<const StatType*> v;
    append(v, preflop_stats());
    // The braces hold pointers to the street lists, which avoids copying the vectors into the
    // initializer list.
    for (const auto* group : {&flop_stats(), &turn_stats(), &river_stats()}) {
      v.insert(v.end(), group->begin(), group->end());
    }
    append(v, lines_stats());
    append(v, general_stats());
    return v;
  }();
  return types;
}

const StatRegistry& stat_registry() {
  static const StatRegistry registry(all_stats());
  return registry;
}

const StatsByStreet& stats_by_street() {
  // Reading the types back through the registry means the duplicate check has passed before any
  // group is built.
  static const StatsByStreet groups(stat_registry().types());
  return groups;
}

const std::vector<FlagStatAggregates>& flag_stat_aggregates() {
  static const std::vector<FlagStatAggregates> aggregates = [] {
    std::vector<FlagStatAggregates> v;
    for (const auto* t : stat_registry()) {
      if (t->kind != StatKind::Flag) continue;
      const auto [num, den] = folded_conditions(breakdown_counts(t->flag));
      // A subquery is recognised by its text, and the search is case-sensitive: a condition
      // written with a lower-case select would be reported as not reading other tables.
      const bool reads =
          num.find("SELECT") != std::string::npos || den.find("SELECT") != std::string::npos;
      v.push_back({t->stat_id, num, den, reads});
    }
    return v;
  }();
  return aggregates;
}

std::unique_ptr<BaseStatistic> get_stat(std::string_view stat_id) {
  const StatType* t = stat_registry().find(stat_id);
  return t ? t->create() : nullptr;
}

std::vector<std::unique_ptr<BaseStatistic>> get_stats_by_street(std::string_view street) {
  std::vector<std::unique_ptr<BaseStatistic>> out;
  if (const auto* group = stats_by_street().find(street)) {
    for (const auto* t : *group) out.push_back(t->create());
  }
  return out;
}

std::vector<std::string> list_all_stat_ids() {
  std::vector<std::string> ids;
  for (const auto* t : stat_registry()) ids.push_back(t->stat_id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// An empty registered name is treated like an unknown id and falls through to the title-casing.
// There, a letter is upper-cased unless it follows another letter, and a digit does not count as
// one: 3bet_river becomes 3Bet River, and aBC becomes Abc.
std::string get_label(std::string_view stat_id) {
  if (const StatType* t = stat_registry().find(stat_id); t && !t->name.empty()) return t->name;
  std::string out(stat_id);
  bool after_letter = false;
  for (char& ch : out) {
    if (ch == '_') ch = ' ';
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_letter(c)) {
      ch = after_letter ? static_cast<char>(std::tolower(c)) : static_cast<char>(std::toupper(c));
      after_letter = true;
    } else {
      // Bytes of a multi-byte character count as letters, left as they are.
      after_letter = c >= 0x80;
    }
  }
  return out;
}

// Returning a set drops repeats and sorts the ids, which keeps the error text built from it
// stable.
std::set<std::string> unknown_stat_ids(const std::vector<std::string>& stat_ids) {
  std::set<std::string> unknown;
  for (const auto& id : stat_ids) {
    if (!stat_registry().contains(id)) unknown.insert(id);
  }
  return unknown;
}

// For two unregistered ids given as zz, aa, zz with context api, the message ends in [api]: ['aa',
// 'zz']. An empty context leaves out the bracketed part along with its leading blank.
void assert_known_stats(const std::vector<std::string>& stat_ids, const std::string& context) {
  const auto unknown = unknown_stat_ids(stat_ids);
  if (unknown.empty()) return;
  std::string list;
  for (const auto& id : unknown) {
    if (!list.empty()) list += ", ";
    list += quoted(id);
  }
  const std::string where = context.empty() ? "" : " [" + context + "]";
  throw ValueError("Stat ID non registrati" + where + ": [" + list + "]");
}

}  // namespace velmarn
