#include "database/transition_builder.h"

#include "config/logging_config.h"
#include "database/pg_connection.h"

namespace velmarn {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = get_logger("transition_builder");
  return logger;
}

}  // namespace

// The batch's actions are read once, hand by hand through the primary key
// (the lateral subquery with OFFSET 0 keeps the planner from trading the key
// lookups for a scan of the whole table, which it would do while the table's
// statistics still predate the import).
//
// The answer to a trigger is the first later action on its street by another
// player. Numbering the runs of consecutive actions by one player on each
// street makes it the first action of the trigger's run plus one: one window
// pass and an equality join, where pairing every trigger with every later
// action of its street and ranking the pairs grows with the square of the
// street's length. Partitions compare bytes: their order carries no meaning.
extern const std::string_view SQL_BUILD_TRANSITIONS = R"SQL(
WITH batch_actions AS MATERIALIZED (
    SELECT a.*,
           CASE WHEN a.player IS DISTINCT FROM lag(a.player) OVER street_order
                THEN 1 ELSE 0 END AS run_start
    FROM unnest($1::text[]) AS ids(hand_id)
    CROSS JOIN LATERAL (
        SELECT x.hand_id, x.action_order, x.player, x.street, x.action, x.is_allin,
               x.sizing_category
        FROM actions x
        WHERE x.hand_id = ids.hand_id
        OFFSET 0
    ) a
    WINDOW street_order AS (PARTITION BY a.hand_id COLLATE "C", a.street COLLATE "C"
                           ORDER BY a.action_order)
),
numbered AS (
    SELECT b.*,
           sum(b.run_start) OVER (PARTITION BY b.hand_id COLLATE "C", b.street COLLATE "C"
                                  ORDER BY b.action_order) AS run
    FROM batch_actions b
),
run_heads AS (
    SELECT hand_id, street, run, action_order, player, action, sizing_category
    FROM numbered
    WHERE run_start = 1
),
board_keys AS (
    SELECT b.hand_id,
           CASE WHEN b.flop_is_monotone THEN 'flop_monotone'
                WHEN b.flop_is_paired THEN 'flop_paired'
                WHEN b.flop_is_dry THEN 'flop_dry'
                WHEN b.flop_has_flush_draw THEN 'flop_flush_draw'
                WHEN b.flop_is_broadway THEN 'flop_broadway'
                WHEN b.flop_is_rainbow THEN 'flop_rainbow'
           END AS board_filter_key
    FROM board_type_extended b
    WHERE b.hand_id = ANY($1::text[])
)
INSERT INTO action_transitions (
    hand_id, trigger_order, response_order, trigger_player, response_player,
    trigger_street, response_street, trigger_sizing, response_action,
    response_sizing, board_filter_key)
SELECT t.hand_id, t.action_order, r.action_order, t.player, r.player,
       t.street, r.street, t.sizing_category, r.action,
       r.sizing_category, k.board_filter_key
FROM numbered t
LEFT JOIN run_heads r
  ON r.hand_id = t.hand_id AND r.street = t.street AND r.run = t.run + 1
LEFT JOIN board_keys k ON k.hand_id = t.hand_id
WHERE t.sizing_category IS NOT NULL OR t.is_allin
ON CONFLICT (hand_id, trigger_order) DO NOTHING
)SQL";

std::int64_t build_transitions(pg::Connection& cursor, const std::vector<std::string>& hand_ids) {
  if (hand_ids.empty()) return 0;
  const auto result = cursor.exec(SQL_BUILD_TRANSITIONS, hand_ids);
  const std::int64_t inserted = result.affected_rows();
  VLOG_INFO(log(), "build_transitions: {} transizioni per {} mani", inserted, hand_ids.size());
  return inserted;
}

}  // namespace velmarn
