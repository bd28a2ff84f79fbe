#include "database/transition_builder.h"

#include <unordered_map>
#include <unordered_set>

#include "config/logging_config.h"
#include "database/copy_format.h"
#include "database/hand_inserter.h"
#include "database/pg_connection.h"

namespace velmarn {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = get_logger("transition_builder");
  return logger;
}

}  // namespace

// The transition's board filter key from the flop texture row b: the first
// class that holds, in this order. One text for the three statements below.
#define VELMARN_BOARD_FILTER_KEY                                                 \
  "CASE WHEN b.flop_is_monotone THEN 'flop_monotone'"                            \
  " WHEN b.flop_is_paired THEN 'flop_paired' WHEN b.flop_is_dry THEN 'flop_dry'" \
  " WHEN b.flop_has_flush_draw THEN 'flop_flush_draw'"                           \
  " WHEN b.flop_is_broadway THEN 'flop_broadway'"                                \
  " WHEN b.flop_is_rainbow THEN 'flop_rainbow' END AS board_filter_key"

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
           )SQL" VELMARN_BOARD_FILTER_KEY R"SQL(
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

// The rows come as parallel arrays; the board key of each hand is read
// through the key of board_type_extended, hand by hand (the table grows with
// every batch and its statistics predate the import).
const std::string_view SQL_INSERT_TRANSITION_ROWS = R"SQL(
WITH t AS MATERIALIZED (
    SELECT *
    FROM unnest($1::text[], $2::integer[], $3::integer[], $4::text[], $5::text[],
                $6::text[], $7::text[], $8::text[], $9::text[], $10::text[])
      AS t(hand_id, trigger_order, response_order, trigger_player, response_player,
           trigger_street, response_street, trigger_sizing, response_action,
           response_sizing)
),
board_keys AS MATERIALIZED (
    SELECT ids.hand_id, k.board_filter_key
    FROM (SELECT DISTINCT hand_id FROM t) ids
    CROSS JOIN LATERAL (
        SELECT )SQL" VELMARN_BOARD_FILTER_KEY R"SQL(
        FROM board_type_extended b
        WHERE b.hand_id = ids.hand_id
        OFFSET 0
    ) k
)
INSERT INTO action_transitions (
    hand_id, trigger_order, response_order, trigger_player, response_player,
    trigger_street, response_street, trigger_sizing, response_action,
    response_sizing, board_filter_key)
SELECT t.hand_id, t.trigger_order, t.response_order, t.trigger_player, t.response_player,
       t.trigger_street, t.response_street, t.trigger_sizing, t.response_action,
       t.response_sizing, k.board_filter_key
FROM t
LEFT JOIN board_keys k ON k.hand_id = t.hand_id
ON CONFLICT (hand_id, trigger_order) DO NOTHING
)SQL";

std::vector<TransitionRow> transition_rows_from_actions(std::span<const ActionRow> actions) {
  std::vector<TransitionRow> out;
  std::size_t first = 0;
  while (first < actions.size()) {
    // One hand's rows, in action order.
    std::size_t last = first + 1;
    while (last < actions.size() && actions[last].hand_id == actions[first].hand_id) ++last;
    for (std::size_t i = first; i < last; ++i) {
      const ActionRow& t = actions[i];
      if (!t.sizing_category && !t.is_allin) continue;
      TransitionRow row;
      row.hand_id = t.hand_id;
      row.trigger_order = t.action_order;
      row.trigger_player = t.player;
      row.trigger_street = t.street;
      row.trigger_sizing = t.sizing_category;
      // The answer: the first later action on the street by another player.
      for (std::size_t j = i + 1; j < last; ++j) {
        const ActionRow& r = actions[j];
        if (r.street != t.street || r.player == t.player) continue;
        row.response_order = r.action_order;
        row.response_player = r.player;
        row.response_street = r.street;
        row.response_action = r.action;
        row.response_sizing = r.sizing_category;
        break;
      }
      out.push_back(std::move(row));
    }
    first = last;
  }
  return out;
}

namespace {

// For the hands of a batch: how many already have transitions, and the board
// key of every hand that has one (each read through the tables' keys).
const std::string_view SQL_HANDS_WITH_TRANSITIONS = R"SQL(
SELECT count(*)
FROM unnest($1::text[]) AS ids(hand_id)
CROSS JOIN LATERAL (
    SELECT 1 FROM action_transitions x WHERE x.hand_id = ids.hand_id LIMIT 1
) s
)SQL";

const std::string_view SQL_BOARD_KEYS = R"SQL(
SELECT ids.hand_id, k.board_filter_key
FROM unnest($1::text[]) AS ids(hand_id)
CROSS JOIN LATERAL (
    SELECT )SQL" VELMARN_BOARD_FILTER_KEY R"SQL(
    FROM board_type_extended b
    WHERE b.hand_id = ids.hand_id
    OFFSET 0
) k
WHERE k.board_filter_key IS NOT NULL
)SQL";
#undef VELMARN_BOARD_FILTER_KEY

const std::vector<std::string> TRANSITION_COLUMNS = {
    "hand_id",         "trigger_order",   "response_order",  "trigger_player",
    "response_player", "trigger_street",  "response_street", "trigger_sizing",
    "response_action", "response_sizing", "board_filter_key"};

// The insert that skips rows already stored, from parallel arrays.
std::int64_t insert_skipping_stored(pg::Connection& cursor, std::vector<TransitionRow>& rows) {
  const std::size_t n = rows.size();
  std::vector<std::string> hand(n), trigger_player(n), trigger_street(n);
  std::vector<int> trigger_order(n);
  std::vector<std::optional<int>> response_order(n);
  std::vector<std::optional<std::string>> response_player(n), response_street(n), trigger_sizing(n),
      response_action(n), response_sizing(n);
  for (std::size_t i = 0; i < n; ++i) {
    TransitionRow& r = rows[i];
    hand[i] = std::move(r.hand_id);
    trigger_order[i] = r.trigger_order;
    response_order[i] = r.response_order;
    trigger_player[i] = std::move(r.trigger_player);
    response_player[i] = std::move(r.response_player);
    trigger_street[i] = std::move(r.trigger_street);
    response_street[i] = std::move(r.response_street);
    trigger_sizing[i] = std::move(r.trigger_sizing);
    response_action[i] = std::move(r.response_action);
    response_sizing[i] = std::move(r.response_sizing);
  }
  pg::Params params;
  params.add(hand)
      .add(trigger_order)
      .add(response_order)
      .add(trigger_player)
      .add(response_player)
      .add(trigger_street)
      .add(response_street)
      .add(trigger_sizing)
      .add(response_action)
      .add(response_sizing);
  return cursor.exec_params(SQL_INSERT_TRANSITION_ROWS, params).affected_rows();
}

// A plain COPY, when none of the batch's hands has a stored transition yet
// (the import's case: its hands are new): no conflict can arise, and the
// bulk path costs a fraction of a row-by-row insert that checks for each.
std::int64_t copy_new_rows(pg::Connection& cursor, const std::vector<std::string>& trigger_hands,
                           const std::vector<TransitionRow>& rows) {
  std::unordered_map<std::string, std::string> keys;
  for (const auto& r : cursor.exec(SQL_BOARD_KEYS, trigger_hands)) {
    keys.emplace(r.get<std::string>(0), r.get<std::string>(1));
  }
  pg::BinaryCopyBuffer buffer;
  for (const TransitionRow& r : rows) {
    buffer.begin_row(11).text(r.hand_id).int4(r.trigger_order);
    if (r.response_order) {
      buffer.int4(*r.response_order);
    } else {
      buffer.null();
    }
    buffer.text(r.trigger_player).optional_text(r.response_player).text(r.trigger_street);
    buffer.optional_text(r.response_street).optional_text(r.trigger_sizing);
    buffer.optional_text(r.response_action).optional_text(r.response_sizing);
    const auto key = keys.find(r.hand_id);
    if (key != keys.end()) {
      buffer.text(key->second);
    } else {
      buffer.null();
    }
  }
  return cursor.copy_binary_from_stdin("action_transitions", TRANSITION_COLUMNS, buffer.data());
}

}  // namespace

std::int64_t build_transitions_from_rows(pg::Connection& cursor,
                                         const std::vector<std::string>& hand_ids,
                                         std::span<const ActionRow> actions) {
  if (hand_ids.empty()) return 0;
  const std::unordered_set<std::string_view> listed(hand_ids.begin(), hand_ids.end());
  std::vector<TransitionRow> rows;
  for (auto& row : transition_rows_from_actions(actions)) {
    if (listed.contains(row.hand_id)) rows.push_back(std::move(row));
  }
  std::int64_t inserted = 0;
  if (!rows.empty()) {
    std::vector<std::string> trigger_hands;
    for (const TransitionRow& r : rows) {
      if (trigger_hands.empty() || trigger_hands.back() != r.hand_id) {
        trigger_hands.push_back(r.hand_id);
      }
    }
    const auto stored =
        cursor.exec(SQL_HANDS_WITH_TRANSITIONS, trigger_hands).scalar<std::int64_t>();
    inserted = stored == 0 ? copy_new_rows(cursor, trigger_hands, rows)
                           : insert_skipping_stored(cursor, rows);
  }
  VLOG_INFO(log(), "build_transitions: {} transizioni per {} mani", inserted, hand_ids.size());
  return inserted;
}

}  // namespace velmarn
