/*
 * Builds SQL text that reduces a stored action to one verb. The all-in expression is a correlated
 * subquery that replays the street up to the row in question, and the verb expression embeds it as
 * one branch of its CASE. The aliased row must expose hand_id, street, action_order and action.
 */
#include "database/action_words_sql.h"

#include <fmt/format.h>

namespace velmarn {

// With blinds of 1 and 2 and a raise to 6, an all-in of 5 by the small blind totals 1 + 5 = 6, not
// above the 6 before it, so it is a call; an all-in of 20 totals 21 and is a raise. After checks
// alone the highest earlier total is 0, so the all-in is a bet.
std::string allin_kind_sql(std::string_view alias) {
  // Totals per player along the street: a "sets" row starts a new group whose
  // base is its amount, "adds" rows add to it. Only the rows up to the all-in
  // matter.
  return fmt::format(R"SQL((SELECT CASE WHEN k.total <= COALESCE(k.bet_before, 0) THEN 'call'
             WHEN COALESCE(k.bet_before, 0) = 0 THEN 'bet'
             ELSE 'raise' END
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
                    SELECT x.player, x.action_order, COALESCE(x.amount, 0) AS amount,
                           lower(x.action) IN ('button blind', 'btb', 'big blind', 'small blind',
                                               'raise', 'raises', 'raise to', 'raises to') AS sets,
                           lower(x.action) IN ('call', 'calls', 'bet', 'bets', 'allin') AS adds
                    FROM actions x
                    WHERE x.hand_id = {0}.hand_id AND x.street = {0}.street
                      AND x.action_order <= {0}.action_order
                ) w
            ) g
        ) t
    ) k
    WHERE k.action_order = {0}.action_order))SQL",
                     alias);
}

std::string action_verb_sql(std::string_view alias) {
  // The embedded all-in text already carries the alias, and fmt does not scan inserted arguments
  // for placeholders again.
  return fmt::format(
      "(CASE WHEN {0}.action IN ('raise', 'raises', 'raise to', 'raises to') THEN 'raise'"
      " WHEN {0}.action IN ('bet', 'bets') THEN 'bet'"
      " WHEN {0}.action IN ('call', 'calls') THEN 'call'"
      " WHEN {0}.action IN ('check', 'checks') THEN 'check'"
      " WHEN {0}.action IN ('fold', 'folds') THEN 'fold'"
      " WHEN {0}.action = 'allin' THEN {1}"
      " ELSE {0}.action END)",
      alias, allin_kind_sql(alias));
}

}  // namespace velmarn
