#include "preflop_analyzer/data/range_query_builder.h"

#include <functional>

#include "config/game_config.h"
#include "shared/cards_text.h"
#include "shared/errors.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

// Labels of the ids that are no statistic of the registry.
constexpr std::pair<std::string_view, std::string_view> OWN_LABELS[] = {
    {"limp_raise", "Limp-Raise"},
    {"open_shove", "Open Shove"},
    {"other", "Altro"},
};

// clang-format off

// A preflop word of the player that is an all-in raise: a raise word marked
// all-in, or CoinPoker's "allin" word (the chips it adds) when it takes the
// player's street total above the highest total before it. Totals: a blind
// or a raise (its raise-to amount) sets the player's total, a call or an
// "allin" adds its amount; antes are dead money.
constexpr std::string_view ALLIN_WORD_RAISES = R"SQL(EXISTS (
            SELECT 1
            FROM (
                SELECT t.action_order, t.total,
                       MAX(t.total) OVER (ORDER BY t.action_order
                                          ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS bet_before
                FROM (
                    SELECT g.action_order,
                           COALESCE(MAX(g.amount) FILTER (WHERE g.sets) OVER (PARTITION BY g.player, g.grp), 0)
                           + COALESCE(SUM(g.amount) FILTER (WHERE g.adds)
                                      OVER (PARTITION BY g.player, g.grp ORDER BY g.action_order), 0) AS total
                    FROM (
                        SELECT w.player, w.action_order, w.amount, w.sets, w.adds,
                               COUNT(*) FILTER (WHERE w.sets)
                                   OVER (PARTITION BY w.player ORDER BY w.action_order) AS grp
                        FROM (
                            SELECT h.player, h.action_order, COALESCE(h.amount, 0) AS amount,
                                   lower(h.action) IN ('button blind', 'btb', 'big blind', 'raise', 'raises',
                                                       'raise to', 'raises to') AS sets,
                                   lower(h.action) IN ('call', 'calls', 'allin') AS adds
                            FROM actions h
                            WHERE h.hand_id = a.hand_id AND h.street = 'preflop'
                        ) w
                    ) g
                ) t
            ) b
            WHERE b.action_order = a.action_order AND b.total > COALESCE(b.bet_before, 0)))SQL";

// The two preflop signals of a known hand's player, each a look at that
// player's actions of the hand, evaluated only where a rule asks for it.
// Aggregated scalar subqueries rather than EXISTS, which the planner may turn
// into one hashed pass over all actions per signal.
std::string signal(std::string_view condition) {
  return "COALESCE((\n        SELECT BOOL_OR(" + std::string(condition) + R"SQL()
        FROM actions a
        WHERE a.hand_id = k.hand_id AND a.player = k.player_name AND a.street = 'preflop'), false))SQL";
}

std::string call_signal() {
  return signal(R"SQL(lower(a.action) IN ('call', 'calls')
               OR (lower(a.action) = 'allin' AND NOT )SQL" + std::string(ALLIN_WORD_RAISES) + ")");
}

std::string allin_raise_signal() {
  return signal(R"SQL(a.is_allin
               AND (lower(a.action) IN ('raise', 'raises', 'raise to', 'raises to')
                    OR (lower(a.action) = 'allin' AND )SQL" + std::string(ALLIN_WORD_RAISES) + "))");
}

// The player's cards: the stored hole cards, else the bracketed cards of his
// "Dealt to" line in the raw text (his name matched literally).
constexpr std::string_view CARDS_EXPRESSION = R"SQL(BTRIM(COALESCE(NULLIF(BTRIM(hc.cards), ''), (
               SELECT CASE WHEN strpos(r.rest, ']') > 1 THEN left(r.rest, strpos(r.rest, ']') - 1) END
               FROM hand_histories hh
               CROSS JOIN LATERAL (SELECT 'Dealt to ' || f.player_name || ' [' AS marker) m
               CROSS JOIN LATERAL (
                   SELECT CASE WHEN strpos(hh.hand_history, m.marker) > 0
                               THEN substr(hh.hand_history, strpos(hh.hand_history, m.marker) + length(m.marker))
                          END AS rest) r
               WHERE hh.hand_id = f.hand_id))))SQL";

// clang-format on

std::vector<std::string> non_empty(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (!name.empty()) out.push_back(name);
  }
  if (out.empty()) throw ValueError("player_names vuoto");
  return out;
}

// A further condition on the known hands, binding its own parameters.
using ExtraCondition = std::function<std::string(pg::Params&)>;

std::string placeholder(const pg::Params& params) {
  return "$" + std::to_string(params.size());
}

// The known hands of the names under the filters (materialised, so the card
// lookup runs once per row), then their classification.
std::string classified_ctes(const std::vector<std::string>& names, const RangeFilters& filters,
                            const std::vector<std::string>& positions, pg::Params& params,
                            const ExtraCondition& extra_known_condition = {}) {
  std::string where = "f.player_name IN (";
  for (std::size_t i = 0; i < names.size(); ++i) {
    params.add(names[i]);
    where += (i ? ", " : "") + placeholder(params);
  }
  where += ")";
  if (filters.player_count) {
    if (const int* count = PLAYER_COUNT_VALUES.find(*filters.player_count)) {
      params.add(*count);
      where += " AND f.player_count = " + placeholder(params);
    }
  }
  if (!positions.empty()) {
    where += " AND f.position IN (";
    for (std::size_t i = 0; i < positions.size(); ++i) {
      params.add(positions[i]);
      where += (i ? ", " : "") + placeholder(params);
    }
    where += ")";
  } else if (filters.position) {
    params.add(*filters.position);
    where += " AND f.position = " + placeholder(params);
  }
  if (filters.stack_range) {
    params.add(*filters.stack_range);
    where += " AND f.stack_range = " + placeholder(params);
  }

  // hole_cards and hand_histories have one row per key, so the joins add no
  // duplicate rows.
  std::string sql = R"SQL(WITH known AS MATERIALIZED (
    SELECT f.hand_id, f.player_name, f.position,
           f.is_first_pfr, f.is_isolated_pot, f.is_isolator, f.is_limper, f.is_three_bettor,
           f.is_3bet_pot, f.faces_first_raise, f.did_limp_call, f.did_limp_raise_nai, f.did_limp_jam,
           )SQL";
  sql += CARDS_EXPRESSION;
  sql += R"SQL( AS cards
    FROM hand_action_flags f
    LEFT JOIN hole_cards hc ON hc.hand_id = f.hand_id AND hc.player = f.player_name
    WHERE )SQL";
  sql += where;
  sql += R"SQL(
),
classified AS MATERIALIZED (
    SELECT k.hand_id, k.player_name, k.position, k.cards,
           CASE WHEN k.did_limp_jam THEN 'limp_jam'
                WHEN k.did_limp_raise_nai THEN 'limp_raise'
                WHEN k.did_limp_call THEN 'limp_call'
                WHEN k.is_isolator AND )SQL";
  sql += allin_raise_signal();
  sql += R"SQL( THEN 'iso_ai'
                WHEN k.is_isolator THEN 'iso_nai'
                WHEN k.is_three_bettor THEN 'three_bet'
                WHEN k.faces_first_raise AND NOT k.is_limper AND NOT k.is_isolated_pot
                     AND NOT k.is_first_pfr AND )SQL";
  sql += call_signal();
  sql += R"SQL( THEN 'call_vs_or'
                WHEN k.is_first_pfr AND k.is_3bet_pot AND )SQL";
  sql += call_signal();
  sql += R"SQL( THEN 'call_vs_3bet'
                WHEN k.is_first_pfr AND NOT k.is_isolated_pot AND NOT k.is_3bet_pot AND )SQL";
  sql += allin_raise_signal();
  sql += R"SQL( THEN 'open_shove'
                WHEN k.is_first_pfr AND NOT k.is_isolated_pot AND NOT k.is_3bet_pot THEN 'open_raise'
                WHEN k.is_limper THEN 'limp'
                ELSE 'other'
           END AS action
    FROM known k
    WHERE k.cards IS NOT NULL AND k.cards <> '')SQL";
  if (extra_known_condition) sql += extra_known_condition(params);
  sql += "\n)\n";
  return sql;
}

bool is_rank(char c) {
  return RANK_ORDER.find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::size_t> observed_action_index(std::string_view action_id) {
  for (std::size_t i = 0; i < OBSERVED_ACTIONS.size(); ++i) {
    if (OBSERVED_ACTIONS[i] == action_id) return i;
  }
  return std::nullopt;
}

const ObservedActionLabels& observed_action_labels() {
  static const ObservedActionLabels labels = [] {
    ObservedActionLabels out;
    for (std::string_view id : OBSERVED_ACTIONS) {
      std::string label;
      for (const auto& [own_id, own_label] : OWN_LABELS) {
        if (own_id == id) label = own_label;
      }
      out.emplace_back(std::string(id), label.empty() ? get_label(id) : label);
    }
    return out;
  }();
  return labels;
}

std::string observed_action_label(std::string_view action_id) {
  for (const auto& [id, label] : observed_action_labels()) {
    if (id == action_id) return label;
  }
  return std::string(action_id);
}

BuiltQuery build_observed_range_query(const std::vector<std::string>& player_names,
                                      const RangeFilters& filters,
                                      const std::vector<std::string>& positions) {
  BuiltQuery query;
  query.sql = classified_ctes(non_empty(player_names), filters, positions, query.params);
  query.sql += "SELECT position, cards, COUNT(*) AS total";
  for (std::string_view id : OBSERVED_ACTIONS) {
    query.sql += ",\n       COUNT(*) FILTER (WHERE action = '" + std::string(id) + "') AS " +
                 std::string(id) + "_count";
  }
  query.sql += "\nFROM classified\nGROUP BY position, cards\nORDER BY position, cards";
  return query;
}

BuiltQuery build_observed_hands_query(const std::vector<std::string>& player_names,
                                      std::string_view combo, std::string_view action_id,
                                      const RangeFilters& filters) {
  const auto names = non_empty(player_names);
  const bool pair = combo.size() == 2 && combo[0] == combo[1];
  const bool suited = combo.size() == 3 && combo[2] == 's';
  const bool offsuit = combo.size() == 3 && combo[2] == 'o';
  if (combo.size() < 2 || !is_rank(combo[0]) || !is_rank(combo[1]) ||
      !(pair || ((suited || offsuit) && combo[0] != combo[1]))) {
    throw ValueError("combo non valida: '" + std::string(combo) + "'");
  }
  if (!observed_action_index(action_id)) {
    throw ValueError("azione non valida: '" + std::string(action_id) + "'");
  }

  BuiltQuery query;
  // The combo is tested on the known hands' compacted card text, before the
  // classification, so only the hands of that combo are classified. Its
  // ranks are bound after the names and filters.
  const auto combo_condition = [&](pg::Params& params) {
    const std::string compact = "regexp_replace(k.cards, '\\s', '', 'g')";
    const auto part = [&](const char* fn, int at) {
      return std::string(fn) + "(substr(" + compact + ", " + std::to_string(at) + ", 1))";
    };
    const std::string x(1, combo[0]);
    const std::string y(1, combo[1]);
    const auto rank_test = [&](const std::string& first, const std::string& second) {
      params.add(first);
      std::string test = part("upper", 1) + " = " + placeholder(params);
      params.add(second);
      return test + " AND " + part("upper", 3) + " = " + placeholder(params);
    };
    if (pair) return "\n      AND " + rank_test(x, x);
    const std::string high_first = rank_test(x, y);
    const std::string low_first = rank_test(y, x);
    return "\n      AND ((" + high_first + ") OR (" + low_first + "))\n      AND " +
           part("lower", 2) + (suited ? " = " : " <> ") + part("lower", 4);
  };
  pg::Params& params = query.params;
  query.sql = classified_ctes(names, filters, {}, params, combo_condition);
  params.add(std::string(action_id));
  query.sql += "SELECT hand_id, player_name, cards, action\nFROM classified\nWHERE action = " +
               placeholder(params) + "\nORDER BY hand_id DESC\nLIMIT " +
               std::to_string(OBSERVED_HANDS_LIMIT);
  return query;
}

}  // namespace velmarn
