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

// Responses are ranked with a window function over the joined candidates:
// one correlated lookup per trigger gets slow once a batch holds thousands.
extern const std::string_view SQL_BUILD_TRANSITIONS = R"SQL(
WITH triggers AS (
    SELECT a.hand_id, a.action_order, a.player, a.street, a.sizing_category
    FROM actions a
    WHERE a.hand_id = ANY($1::text[])
      AND (a.sizing_category IS NOT NULL OR a.is_allin)
),
responses AS (
    SELECT t.hand_id, t.action_order AS trigger_order,
           r.action_order, r.player, r.street, r.action, r.sizing_category,
           ROW_NUMBER() OVER (PARTITION BY t.hand_id, t.action_order
                              ORDER BY r.action_order) AS rank
    FROM triggers t
    JOIN actions r
      ON r.hand_id = t.hand_id
     AND r.street = t.street
     AND r.action_order > t.action_order
     AND r.player <> t.player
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
FROM triggers t
LEFT JOIN responses r
  ON r.hand_id = t.hand_id AND r.trigger_order = t.action_order AND r.rank = 1
LEFT JOIN board_keys k ON k.hand_id = t.hand_id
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
