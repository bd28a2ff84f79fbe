#include "database/hand_action_flags.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <QThreadPool>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/pg_connection.h"

namespace velmarn {

namespace hand_action_flags {

// clang-format off
extern const std::string_view SQL_CREATE_TABLE = R"SQL(CREATE TABLE IF NOT EXISTS hand_action_flags (
    hand_id                          VARCHAR NOT NULL,
    player_name                      VARCHAR NOT NULL,
    position                         VARCHAR,
    stack                            REAL,
    stake                            NUMERIC,
    stack_range                      VARCHAR,
    player_count                     INTEGER,
    is_raised_pot                    BOOLEAN NOT NULL DEFAULT FALSE,
    is_limped_pot                    BOOLEAN NOT NULL DEFAULT FALSE,
    last_pfr                         VARCHAR,
    is_last_pfr                      BOOLEAN NOT NULL DEFAULT FALSE,
    first_pfr                        VARCHAR,
    first_pfr_position_order         SMALLINT,
    is_first_pfr                     BOOLEAN NOT NULL DEFAULT FALSE,
    is_3bet_pot                      BOOLEAN NOT NULL DEFAULT FALSE,
    three_bettor                     VARCHAR,
    is_three_bettor                  BOOLEAN NOT NULL DEFAULT FALSE,
    is_4bet_plus_pot                 BOOLEAN NOT NULL DEFAULT FALSE,
    faces_first_raise                BOOLEAN NOT NULL DEFAULT FALSE,
    faces_3bet                       BOOLEAN NOT NULL DEFAULT FALSE,
    three_bet_is_allin               BOOLEAN NOT NULL DEFAULT FALSE,
    three_bet_resp_action            VARCHAR,
    three_bet_resp_is_allin          BOOLEAN,
    is_isolated_pot                  BOOLEAN NOT NULL DEFAULT FALSE,
    isolator                         VARCHAR,
    isolator_position_order          SMALLINT,
    is_isolator                      BOOLEAN NOT NULL DEFAULT FALSE,
    is_limper                        BOOLEAN NOT NULL DEFAULT FALSE,
    limp_faced_raise                 BOOLEAN NOT NULL DEFAULT FALSE,
    limp_response_action             VARCHAR,
    limp_response_is_allin           BOOLEAN,
    did_limp_fold                    BOOLEAN NOT NULL DEFAULT FALSE,
    did_limp_call                    BOOLEAN NOT NULL DEFAULT FALSE,
    did_limp_raise_nai               BOOLEAN NOT NULL DEFAULT FALSE,
    did_limp_jam                     BOOLEAN NOT NULL DEFAULT FALSE,
    iso_raise_is_nai                 BOOLEAN NOT NULL DEFAULT FALSE,
    iso_raise_is_ai                  BOOLEAN NOT NULL DEFAULT FALSE,
    did_limp_fold_vs_iso_nai         BOOLEAN NOT NULL DEFAULT FALSE,
    did_limp_fold_vs_iso_ai          BOOLEAN NOT NULL DEFAULT FALSE,
    did_limp_call_vs_iso_nai         BOOLEAN NOT NULL DEFAULT FALSE,
    did_limp_call_vs_iso_ai          BOOLEAN NOT NULL DEFAULT FALSE,
    iso_is_nai                       BOOLEAN NOT NULL DEFAULT FALSE,
    iso_to_limper_fold               BOOLEAN NOT NULL DEFAULT FALSE,
    iso_faced_3bet                   BOOLEAN NOT NULL DEFAULT FALSE,
    iso_resp_action                  VARCHAR,
    iso_resp_is_allin                BOOLEAN,
    position_order                   SMALLINT,
    is_ip_postflop                   BOOLEAN NOT NULL DEFAULT FALSE,
    is_ip_vs_first_pfr               BOOLEAN NOT NULL DEFAULT FALSE,
    first_pfr_is_ip                  BOOLEAN NOT NULL DEFAULT FALSE,
    is_ip_vs_isolator                BOOLEAN NOT NULL DEFAULT FALSE,
    isolator_is_ip                   BOOLEAN NOT NULL DEFAULT FALSE,
    is_ip_vs_flop_aggressor          BOOLEAN NOT NULL DEFAULT FALSE,
    is_ip_vs_turn_aggressor          BOOLEAN NOT NULL DEFAULT FALSE,
    flop_aggressor_is_ip             BOOLEAN NOT NULL DEFAULT FALSE,
    turn_aggressor_is_ip             BOOLEAN NOT NULL DEFAULT FALSE,
    reaches_flop                     BOOLEAN NOT NULL DEFAULT FALSE,
    hand_reaches_turn                BOOLEAN NOT NULL DEFAULT FALSE,
    hand_reaches_river               BOOLEAN NOT NULL DEFAULT FALSE,
    first_flop_bettor                VARCHAR,
    first_flop_bet_order             INTEGER,
    last_flop_aggressor              VARCHAR,
    is_cbet_flop                     BOOLEAN NOT NULL DEFAULT FALSE,
    is_donk_bet_flop                 BOOLEAN NOT NULL DEFAULT FALSE,
    is_limp_bet                      BOOLEAN NOT NULL DEFAULT FALSE,
    flop_resp_action                 VARCHAR,
    flop_resp_is_allin               BOOLEAN,
    faces_flop_bet                   BOOLEAN NOT NULL DEFAULT FALSE,
    flop_resp_targets_cbettor        BOOLEAN NOT NULL DEFAULT FALSE,
    player_checked_flop              BOOLEAN NOT NULL DEFAULT FALSE,
    pfr_checked_flop                 BOOLEAN NOT NULL DEFAULT FALSE,
    flop_check_resp_action           VARCHAR,
    flop_check_resp_is_allin         BOOLEAN,
    check_and_faced_flop_bet         BOOLEAN NOT NULL DEFAULT FALSE,
    player_bet_flop                  BOOLEAN NOT NULL DEFAULT FALSE,
    bet_and_faced_raise_flop         BOOLEAN NOT NULL DEFAULT FALSE,
    fold_after_bet_raise_flop        BOOLEAN NOT NULL DEFAULT FALSE,
    post_bet_raise_flop_action       VARCHAR,
    post_bet_raise_flop_is_allin     BOOLEAN,
    reaches_turn                     BOOLEAN NOT NULL DEFAULT FALSE,
    first_turn_bettor                VARCHAR,
    first_turn_bet_order             INTEGER,
    last_turn_aggressor              VARCHAR,
    is_cbet_turn                     BOOLEAN NOT NULL DEFAULT FALSE,
    is_donk_bet_turn                 BOOLEAN NOT NULL DEFAULT FALSE,
    is_delayed_cbet                  BOOLEAN NOT NULL DEFAULT FALSE,
    is_probe_bet_turn                BOOLEAN NOT NULL DEFAULT FALSE,
    is_double_barrel_limp            BOOLEAN NOT NULL DEFAULT FALSE,
    double_barrel_exists             BOOLEAN NOT NULL DEFAULT FALSE,
    delayed_cbet_exists              BOOLEAN NOT NULL DEFAULT FALSE,
    probe_bet_exists                 BOOLEAN NOT NULL DEFAULT FALSE,
    double_barrel_limp_exists        BOOLEAN NOT NULL DEFAULT FALSE,
    turn_resp_action                 VARCHAR,
    turn_resp_is_allin               BOOLEAN,
    faces_turn_bet                   BOOLEAN NOT NULL DEFAULT FALSE,
    player_checked_turn              BOOLEAN NOT NULL DEFAULT FALSE,
    turn_check_resp_action           VARCHAR,
    turn_check_resp_is_allin         BOOLEAN,
    check_and_faced_turn_bet         BOOLEAN NOT NULL DEFAULT FALSE,
    bet_and_faced_raise_turn         BOOLEAN NOT NULL DEFAULT FALSE,
    post_bet_raise_turn_action       VARCHAR,
    post_bet_raise_turn_is_allin     BOOLEAN,
    react_vs_dbarrel_action          VARCHAR,
    react_vs_dbarrel_allin           BOOLEAN,
    faces_double_barrel              BOOLEAN NOT NULL DEFAULT FALSE,
    check_and_faces_dbarrel          BOOLEAN NOT NULL DEFAULT FALSE,
    react_vs_delayed_cbet_action     VARCHAR,
    react_vs_delayed_cbet_allin      BOOLEAN,
    faces_delayed_cbet               BOOLEAN NOT NULL DEFAULT FALSE,
    check_and_faces_delayed_cbet     BOOLEAN NOT NULL DEFAULT FALSE,
    react_vs_probe_action            VARCHAR,
    react_vs_probe_allin             BOOLEAN,
    faces_probe_bet                  BOOLEAN NOT NULL DEFAULT FALSE,
    check_and_faces_probe_bet        BOOLEAN NOT NULL DEFAULT FALSE,
    check_faces_dbl_limp_bet         BOOLEAN NOT NULL DEFAULT FALSE,
    flop_aggressor                   VARCHAR,
    flop_agg_checks_turn             BOOLEAN NOT NULL DEFAULT FALSE,
    turn_agg_checks_river            BOOLEAN NOT NULL DEFAULT FALSE,
    probe_bet_opportunity            BOOLEAN NOT NULL DEFAULT FALSE,
    reaches_river                    BOOLEAN NOT NULL DEFAULT FALSE,
    hand_went_to_showdown            BOOLEAN NOT NULL DEFAULT FALSE,
    first_river_bettor               VARCHAR,
    first_river_bet_order            INTEGER,
    is_cbet_river                    BOOLEAN NOT NULL DEFAULT FALSE,
    is_donk_bet_river                BOOLEAN NOT NULL DEFAULT FALSE,
    is_triple_barrel_limp            BOOLEAN NOT NULL DEFAULT FALSE,
    triple_barrel_exists             BOOLEAN NOT NULL DEFAULT FALSE,
    triple_barrel_limp_exists        BOOLEAN NOT NULL DEFAULT FALSE,
    donk_bet_river_exists            BOOLEAN NOT NULL DEFAULT FALSE,
    river_resp_action                VARCHAR,
    river_resp_is_allin              BOOLEAN,
    faces_river_bet                  BOOLEAN NOT NULL DEFAULT FALSE,
    player_checked_river             BOOLEAN NOT NULL DEFAULT FALSE,
    river_check_resp_action          VARCHAR,
    river_check_resp_is_allin        BOOLEAN,
    check_and_faced_river_bet        BOOLEAN NOT NULL DEFAULT FALSE,
    bet_and_faced_raise_river        BOOLEAN NOT NULL DEFAULT FALSE,
    post_bet_raise_river_action      VARCHAR,
    post_bet_raise_river_is_allin    BOOLEAN,
    check_faces_triple_barrel        BOOLEAN NOT NULL DEFAULT FALSE,
    react_vs_tblb_action             VARCHAR,
    react_vs_tblb_allin              BOOLEAN,
    faces_triple_barrel_limp         BOOLEAN NOT NULL DEFAULT FALSE,
    check_and_faces_tblb             BOOLEAN NOT NULL DEFAULT FALSE,
    triple_barrel_limp_opportunity   BOOLEAN NOT NULL DEFAULT FALSE,
    cbet_flop_success                BOOLEAN NOT NULL DEFAULT FALSE,
    cbet_turn_success                BOOLEAN NOT NULL DEFAULT FALSE,
    cbet_river_success               BOOLEAN NOT NULL DEFAULT FALSE,
    bet_vs_missed_cbet_flop_opp      BOOLEAN NOT NULL DEFAULT FALSE,
    bet_vs_missed_cbet_flop          BOOLEAN NOT NULL DEFAULT FALSE,
    bet_vs_missed_cbet_flop_success  BOOLEAN NOT NULL DEFAULT FALSE,
    bet_vs_missed_cbet_turn_opp      BOOLEAN NOT NULL DEFAULT FALSE,
    bet_vs_missed_cbet_turn          BOOLEAN NOT NULL DEFAULT FALSE,
    bet_vs_missed_cbet_turn_success  BOOLEAN NOT NULL DEFAULT FALSE,
    bet_vs_missed_cbet_river_opp     BOOLEAN NOT NULL DEFAULT FALSE,
    bet_vs_missed_cbet_river         BOOLEAN NOT NULL DEFAULT FALSE,
    bet_vs_missed_cbet_river_success BOOLEAN NOT NULL DEFAULT FALSE,
    PRIMARY KEY (hand_id, player_name)
))SQL";

extern const std::string_view SQL_CREATE_INDEXES = R"SQL(CREATE INDEX IF NOT EXISTS idx_haf_player_name ON hand_action_flags (player_name);
CREATE INDEX IF NOT EXISTS idx_haf_cbet_flop ON hand_action_flags (player_name) WHERE is_cbet_flop = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_cbet_turn ON hand_action_flags (player_name) WHERE is_cbet_turn = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_cbet_river ON hand_action_flags (player_name) WHERE is_cbet_river = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_faces_cbet ON hand_action_flags (player_name) WHERE is_cbet_flop = TRUE AND faces_flop_bet = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_faces_dbarrel ON hand_action_flags (player_name) WHERE faces_double_barrel = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_limp_bet ON hand_action_flags (player_name) WHERE is_limp_bet = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_double_barrel_limp ON hand_action_flags (player_name) WHERE is_double_barrel_limp = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_triple_barrel_limp ON hand_action_flags (player_name) WHERE is_triple_barrel_limp = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_3bet_pot ON hand_action_flags (player_name) WHERE is_3bet_pot = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_faces_3bet ON hand_action_flags (player_name) WHERE faces_3bet = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_isolated_pot ON hand_action_flags (player_name) WHERE is_isolated_pot = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_limp_faced_raise ON hand_action_flags (player_name) WHERE limp_faced_raise = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_ip_postflop ON hand_action_flags (player_name, position_order) WHERE is_ip_postflop = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_first_pfr_ip ON hand_action_flags (player_name) WHERE is_first_pfr = TRUE AND reaches_flop = TRUE;
CREATE INDEX IF NOT EXISTS idx_haf_dimensions ON hand_action_flags (player_name, position, stack_range, player_count))SQL";

extern const std::string_view SQL_CREATE_BATCH_PLAYERS = R"SQL(DROP TABLE IF EXISTS batch_players;
CREATE TEMP TABLE batch_players AS
    SELECT hand_id, name, position, stack FROM players WITH NO DATA)SQL";

extern const std::string_view SQL_FILL_BATCH_PLAYERS = R"SQL(INSERT INTO batch_players (hand_id, name, position, stack)
SELECT hand_id, name, position, stack FROM players WHERE hand_id = ANY ($1::text[]))SQL";

extern const std::string_view SQL_INDEX_BATCH_PLAYERS = R"SQL(CREATE INDEX ON batch_players (hand_id, name);
ANALYZE batch_players)SQL";

extern const std::string_view SQL_CREATE_BATCH_ACTIONS = R"SQL(DROP TABLE IF EXISTS batch_actions;
CREATE TEMP TABLE batch_actions AS
    SELECT hand_id, street, player, action, action_order, is_allin FROM actions WITH NO DATA)SQL";

extern const std::string_view SQL_FILL_BATCH_ACTIONS = R"SQL(INSERT INTO batch_actions (hand_id, street, player, action, action_order, is_allin)
SELECT hand_id, street, player, action, action_order, is_allin FROM actions WHERE hand_id = ANY ($1::text[]))SQL";

extern const std::string_view SQL_INDEX_BATCH_ACTIONS = R"SQL(CREATE INDEX ON batch_actions (hand_id, street, action_order);
CREATE INDEX ON batch_actions (hand_id, player, action_order);
ANALYZE batch_actions)SQL";

extern const std::string_view SQL_INSERT_BASE = R"SQL(INSERT INTO hand_action_flags (
    hand_id, player_name, position, stack, stake, stack_range, player_count, position_order,
    is_raised_pot, is_limped_pot, last_pfr, is_last_pfr,
    first_pfr, first_pfr_position_order, is_first_pfr, is_3bet_pot, three_bettor, is_three_bettor,
    is_4bet_plus_pot, faces_first_raise, faces_3bet, three_bet_is_allin, three_bet_resp_action,
    three_bet_resp_is_allin,
    is_isolated_pot, isolator, is_isolator, is_limper,
    limp_faced_raise, limp_response_action, limp_response_is_allin, iso_raise_is_nai, iso_raise_is_ai,
    iso_is_nai, iso_to_limper_fold, iso_faced_3bet, iso_resp_action, iso_resp_is_allin,
    reaches_flop, first_flop_bettor, first_flop_bet_order, last_flop_aggressor,
    flop_resp_action, flop_resp_is_allin, faces_flop_bet, player_checked_flop, player_bet_flop,
    reaches_turn, first_turn_bettor, first_turn_bet_order, last_turn_aggressor,
    turn_resp_action, turn_resp_is_allin, faces_turn_bet, player_checked_turn,
    flop_aggressor, flop_agg_checks_turn,
    reaches_river, first_river_bettor, first_river_bet_order,
    river_resp_action, river_resp_is_allin, faces_river_bet, player_checked_river
)
-- Every derived set below is one grouped pass over the analysed batch tables,
-- so each is about as large as the planner expects and all joins stay
-- batch-sized hash joins. The rows are driven by batch_players, whose size
-- the planner knows; hands that get no rows are dropped only at the end.
WITH
-- The batch's hands that get rows, found through the key of hands (never a
-- scan of the whole table).
batch_hands AS (
    SELECT h.hand_id, h.stake
    FROM hands h
    WHERE h.hand_id = ANY (ARRAY(SELECT DISTINCT hand_id FROM batch_players))
      AND h.game_type NOT ILIKE '%SHORT%'
),
-- Preflop actions, each numbered within its kind (raises, calls, the rest)
-- in hand order, with the previous action of the same player.
preflop_rows AS (
    SELECT hand_id, player, action, action_order, is_allin,
           CASE WHEN action IN ('raise', 'raises') THEN 'r' WHEN action = 'call' THEN 'c' ELSE 'o' END AS kind,
           ROW_NUMBER() OVER by_kind AS kind_rank,
           COUNT(*) OVER (PARTITION BY hand_id,
                          CASE WHEN action IN ('raise', 'raises') THEN 'r' WHEN action = 'call' THEN 'c' ELSE 'o' END)
               AS kind_count,
           FIRST_VALUE(player) OVER by_kind AS kind_first_player,
           LAG(action_order) OVER (PARTITION BY hand_id, player ORDER BY action_order) AS previous_order
    FROM batch_actions
    WHERE street = 'preflop'
    WINDOW by_kind AS (PARTITION BY hand_id,
                       CASE WHEN action IN ('raise', 'raises') THEN 'r' WHEN action = 'call' THEN 'c' ELSE 'o' END
                       ORDER BY action_order)
),
-- Per hand, preflop: first, second and last raise, the first raise by another
-- player after the first one, and the first call. A call before the first
-- raise is a limp, so the first call is the first limp exactly when it comes
-- before the first raise.
preflop AS (
    SELECT hand_id,
           COUNT(*) FILTER (WHERE kind = 'r') AS raise_count,
           MAX(player) FILTER (WHERE kind = 'r' AND kind_rank = 1) AS first_pfr,
           MAX(action_order) FILTER (WHERE kind = 'r' AND kind_rank = 1) AS first_raise_order,
           BOOL_OR(is_allin) FILTER (WHERE kind = 'r' AND kind_rank = 1) AS first_raise_allin,
           MAX(player) FILTER (WHERE kind = 'r' AND kind_rank = 2) AS three_bettor,
           MAX(action_order) FILTER (WHERE kind = 'r' AND kind_rank = 2) AS second_raise_order,
           BOOL_OR(is_allin) FILTER (WHERE kind = 'r' AND kind_rank = 2) AS second_raise_allin,
           MAX(player) FILTER (WHERE kind = 'r' AND kind_rank = kind_count) AS last_pfr,
           MIN(action_order) FILTER (WHERE kind = 'r' AND kind_rank > 1 AND player <> kind_first_player)
               AS reraise_order,
           CASE WHEN MIN(action_order) FILTER (WHERE kind = 'c')
                     < COALESCE(MIN(action_order) FILTER (WHERE kind = 'r'), 2147483647)
                THEN MAX(player) FILTER (WHERE kind = 'c' AND kind_rank = 1) END AS first_limper
    FROM preflop_rows
    GROUP BY hand_id
),
-- Per player, preflop: whether he limped, his last action, and his first
-- action after the first raise, after the second raise and after the
-- re-raise of the first raiser (the one action past the mark whose previous
-- action by the same player is not).
player_preflop AS (
    SELECT a.hand_id, a.player,
           BOOL_OR(a.kind = 'c' AND a.action_order < COALESCE(p.first_raise_order, 2147483647)) AS is_limper,
           MAX(a.action_order) AS last_order,
           MAX(a.action) FILTER (WHERE a.action_order > p.first_raise_order
                                   AND COALESCE(a.previous_order <= p.first_raise_order, TRUE))
               AS after_first_raise,
           BOOL_OR(a.is_allin) FILTER (WHERE a.action_order > p.first_raise_order
                                         AND COALESCE(a.previous_order <= p.first_raise_order, TRUE))
               AS after_first_raise_allin,
           MAX(a.action) FILTER (WHERE a.action_order > p.second_raise_order
                                   AND COALESCE(a.previous_order <= p.second_raise_order, TRUE))
               AS after_second_raise,
           BOOL_OR(a.is_allin) FILTER (WHERE a.action_order > p.second_raise_order
                                         AND COALESCE(a.previous_order <= p.second_raise_order, TRUE))
               AS after_second_raise_allin,
           MAX(a.action) FILTER (WHERE a.action_order > p.reraise_order
                                   AND COALESCE(a.previous_order <= p.reraise_order, TRUE))
               AS after_reraise,
           BOOL_OR(a.is_allin) FILTER (WHERE a.action_order > p.reraise_order
                                         AND COALESCE(a.previous_order <= p.reraise_order, TRUE))
               AS after_reraise_allin
    FROM preflop_rows a
    JOIN preflop p ON p.hand_id = a.hand_id
    GROUP BY a.hand_id, a.player
),
-- Actions after the flop, numbered per player and street, among the street's
-- bets in order, and backwards among its aggressive actions.
street_rows AS (
    SELECT hand_id, street, player, action, action_order, is_allin,
           ROW_NUMBER() OVER (PARTITION BY hand_id, street, player ORDER BY action_order) AS player_rank,
           CASE WHEN action IN ('bet', 'bets') THEN
               ROW_NUMBER() OVER (PARTITION BY hand_id, street, action IN ('bet', 'bets') ORDER BY action_order)
           END AS bet_rank,
           CASE WHEN action IN ('bet', 'bets', 'raise', 'raises') THEN
               ROW_NUMBER() OVER (PARTITION BY hand_id, street, action IN ('bet', 'bets', 'raise', 'raises')
                                  ORDER BY action_order DESC)
           END AS aggression_rank_from_last
    FROM batch_actions
    WHERE street IN ('flop', 'turn', 'river')
),
-- Per hand: each street's first bet (order and bettor) and last aggressor.
hand_streets AS (
    SELECT hand_id,
           MAX(action_order) FILTER (WHERE street = 'flop' AND bet_rank = 1) AS flop_bet_order,
           MAX(player) FILTER (WHERE street = 'flop' AND bet_rank = 1) AS flop_bettor,
           MAX(player) FILTER (WHERE street = 'flop' AND aggression_rank_from_last = 1) AS flop_aggressor,
           MAX(action_order) FILTER (WHERE street = 'turn' AND bet_rank = 1) AS turn_bet_order,
           MAX(player) FILTER (WHERE street = 'turn' AND bet_rank = 1) AS turn_bettor,
           MAX(player) FILTER (WHERE street = 'turn' AND aggression_rank_from_last = 1) AS turn_aggressor,
           MAX(action_order) FILTER (WHERE street = 'river' AND bet_rank = 1) AS river_bet_order,
           MAX(player) FILTER (WHERE street = 'river' AND bet_rank = 1) AS river_bettor
    FROM street_rows
    GROUP BY hand_id
),
-- Per player: his first action on each street and whether he bets the flop.
player_streets AS (
    SELECT hand_id, player,
           MAX(action) FILTER (WHERE street = 'flop' AND player_rank = 1) AS flop_action,
           MAX(action_order) FILTER (WHERE street = 'flop' AND player_rank = 1) AS flop_order,
           BOOL_OR(is_allin) FILTER (WHERE street = 'flop' AND player_rank = 1) AS flop_allin,
           BOOL_OR(street = 'flop' AND action IN ('bet', 'bets')) AS bets_flop,
           MAX(action) FILTER (WHERE street = 'turn' AND player_rank = 1) AS turn_action,
           MAX(action_order) FILTER (WHERE street = 'turn' AND player_rank = 1) AS turn_order,
           BOOL_OR(is_allin) FILTER (WHERE street = 'turn' AND player_rank = 1) AS turn_allin,
           MAX(action) FILTER (WHERE street = 'river' AND player_rank = 1) AS river_action,
           MAX(action_order) FILTER (WHERE street = 'river' AND player_rank = 1) AS river_order,
           BOOL_OR(is_allin) FILTER (WHERE street = 'river' AND player_rank = 1) AS river_allin
    FROM street_rows
    GROUP BY hand_id, player
),
rows_joined AS (
    SELECT bp.hand_id, bp.name, bp.position, bp.stack, h.stake,
           h.hand_id IS NOT NULL AS eligible,
           COUNT(*) OVER w AS player_count,
           CASE bp.position
               WHEN 'UTG' THEN 1 WHEN 'UTG+1' THEN 2 WHEN 'MP' THEN 3
               WHEN 'HJ' THEN 4 WHEN 'CO' THEN 5 WHEN 'BTN' THEN 6 ELSE 0
           END AS position_order,
           pf.raise_count, pf.first_pfr, pf.first_raise_order, pf.first_raise_allin,
           pf.three_bettor, pf.second_raise_allin, pf.last_pfr, pf.first_limper, pf.reraise_order,
           pp.is_limper, pp.last_order, pp.after_first_raise, pp.after_first_raise_allin,
           pp.after_reraise, pp.after_reraise_allin,
           -- values of the hand that stand on one particular player's row
           MAX(pp.after_second_raise) FILTER (WHERE bp.name = pf.first_pfr) OVER w AS three_bet_response,
           BOOL_OR(pp.after_second_raise_allin) FILTER (WHERE bp.name = pf.first_pfr) OVER w
               AS three_bet_response_allin,
           BOOL_OR(pp.after_first_raise IN ('fold', 'folds')) FILTER (WHERE bp.name = pf.first_limper) OVER w
               AS first_limper_folds,
           BOOL_OR(ps.turn_action IN ('check', 'checks')) FILTER (WHERE bp.name = hs.flop_aggressor) OVER w
               AS flop_aggressor_checks_turn,
           hs.flop_bet_order, hs.flop_bettor, hs.flop_aggressor,
           hs.turn_bet_order, hs.turn_bettor, hs.turn_aggressor,
           hs.river_bet_order, hs.river_bettor,
           ps.flop_action, ps.flop_order, ps.flop_allin, ps.bets_flop,
           ps.turn_action, ps.turn_order, ps.turn_allin,
           ps.river_action, ps.river_order, ps.river_allin
    FROM batch_players bp
    LEFT JOIN batch_hands h ON h.hand_id = bp.hand_id
    LEFT JOIN preflop pf ON pf.hand_id = bp.hand_id
    LEFT JOIN player_preflop pp ON pp.hand_id = bp.hand_id AND pp.player = bp.name
    LEFT JOIN hand_streets hs ON hs.hand_id = bp.hand_id
    LEFT JOIN player_streets ps ON ps.hand_id = bp.hand_id AND ps.player = bp.name
    WINDOW w AS (PARTITION BY bp.hand_id)
),
with_orders AS (
    SELECT r.*,
           COALESCE(MAX(r.position_order) FILTER (WHERE r.name = r.first_pfr) OVER (PARTITION BY r.hand_id), 0)
               AS first_pfr_order,
           r.first_limper IS NOT NULL AND COALESCE(r.raise_count, 0) >= 1 AS isolated
    FROM rows_joined r
)
SELECT
    r.hand_id,
    r.name,
    r.position,
    r.stack,
    r.stake,
    -- A hand without a usable big blind cannot be measured in big blinds; it
    -- goes to the open-ended top range rather than failing the batch.
    CASE
        WHEN r.stake IS NULL OR r.stake <= 0 OR r.stack IS NULL THEN '200+ BB'
        WHEN r.stack::numeric / r.stake::numeric < 50 THEN '0-50 BB'
        WHEN r.stack::numeric / r.stake::numeric < 70 THEN '50-70 BB'
        WHEN r.stack::numeric / r.stake::numeric < 90 THEN '70-90 BB'
        WHEN r.stack::numeric / r.stake::numeric < 120 THEN '90-120 BB'
        WHEN r.stack::numeric / r.stake::numeric < 160 THEN '120-160 BB'
        WHEN r.stack::numeric / r.stake::numeric < 200 THEN '160-200 BB'
        ELSE '200+ BB'
    END,
    r.player_count,
    r.position_order,
    -- pot context
    COALESCE(r.raise_count, 0) >= 1,
    COALESCE(r.raise_count, 0) = 0,
    r.last_pfr,
    COALESCE(r.name = r.last_pfr, FALSE),
    -- first raise and 3-bet pot
    r.first_pfr,
    r.first_pfr_order,
    COALESCE(r.name = r.first_pfr, FALSE),
    COALESCE(r.raise_count, 0) >= 2,
    r.three_bettor,
    COALESCE(r.name = r.three_bettor, FALSE),
    COALESCE(r.raise_count, 0) >= 3,
    COALESCE(r.last_order > r.first_raise_order, FALSE),
    COALESCE(r.name = r.first_pfr AND r.raise_count >= 2, FALSE),
    COALESCE(r.second_raise_allin, FALSE),
    r.three_bet_response,
    r.three_bet_response_allin,
    -- isolation: the first raise after the first limp is the first raise
    r.isolated,
    CASE WHEN r.isolated THEN r.first_pfr END,
    COALESCE(r.isolated AND r.name = r.first_pfr, FALSE),
    COALESCE(r.is_limper, FALSE),
    -- the limper's reaction to the raise after his limp
    COALESCE(r.is_limper AND r.raise_count >= 1, FALSE),
    CASE WHEN r.is_limper THEN r.after_first_raise END,
    CASE WHEN r.is_limper THEN r.after_first_raise_allin END,
    COALESCE(r.isolated AND r.first_raise_allin IS NOT TRUE, FALSE),
    COALESCE(r.isolated AND r.first_raise_allin, FALSE),
    -- the isolator's own situation
    COALESCE(r.isolated AND r.name = r.first_pfr AND r.first_raise_allin IS NOT TRUE, FALSE),
    COALESCE(r.isolated AND r.name = r.first_pfr AND r.first_limper_folds, FALSE),
    COALESCE(r.isolated AND r.name = r.first_pfr AND r.reraise_order IS NOT NULL, FALSE),
    CASE WHEN r.isolated AND r.name = r.first_pfr THEN r.after_reraise END,
    CASE WHEN r.isolated AND r.name = r.first_pfr THEN r.after_reraise_allin END,
    -- flop
    r.flop_order IS NOT NULL,
    r.flop_bettor,
    r.flop_bet_order,
    r.flop_aggressor,
    CASE WHEN r.flop_order > r.flop_bet_order THEN r.flop_action END,
    CASE WHEN r.flop_order > r.flop_bet_order THEN r.flop_allin END,
    COALESCE(r.flop_order > r.flop_bet_order, FALSE),
    COALESCE(r.flop_action IN ('check', 'checks'), FALSE),
    COALESCE(r.bets_flop, FALSE),
    -- turn
    r.turn_order IS NOT NULL,
    r.turn_bettor,
    r.turn_bet_order,
    r.turn_aggressor,
    CASE WHEN r.turn_order > r.turn_bet_order THEN r.turn_action END,
    CASE WHEN r.turn_order > r.turn_bet_order THEN r.turn_allin END,
    COALESCE(r.turn_order > r.turn_bet_order, FALSE),
    COALESCE(r.turn_action IN ('check', 'checks'), FALSE),
    r.flop_aggressor,
    COALESCE(r.flop_aggressor_checks_turn, FALSE),
    -- river
    r.river_order IS NOT NULL,
    r.river_bettor,
    r.river_bet_order,
    CASE WHEN r.river_order > r.river_bet_order THEN r.river_action END,
    CASE WHEN r.river_order > r.river_bet_order THEN r.river_allin END,
    COALESCE(r.river_order > r.river_bet_order, FALSE),
    COALESCE(r.river_action IN ('check', 'checks'), FALSE)
FROM with_orders r
WHERE r.eligible
ON CONFLICT (hand_id, player_name) DO NOTHING)SQL";

extern const std::string_view SQL_UPDATE_LIMP_AND_IP_V2 = R"SQL(UPDATE hand_action_flags AS t SET
    did_limp_fold = s.did_limp_fold,
    did_limp_call = s.did_limp_call,
    did_limp_raise_nai = s.did_limp_raise_nai,
    did_limp_jam = s.did_limp_jam,
    did_limp_fold_vs_iso_nai = s.did_limp_fold_vs_iso_nai,
    did_limp_fold_vs_iso_ai = s.did_limp_fold_vs_iso_ai,
    did_limp_call_vs_iso_nai = s.did_limp_call_vs_iso_nai,
    did_limp_call_vs_iso_ai = s.did_limp_call_vs_iso_ai,
    isolator_position_order = s.isolator_position_order,
    is_ip_postflop = s.is_ip_postflop,
    is_ip_vs_first_pfr = s.is_ip_vs_first_pfr,
    first_pfr_is_ip = s.first_pfr_is_ip,
    is_ip_vs_isolator = s.is_ip_vs_isolator,
    isolator_is_ip = s.isolator_is_ip,
    is_ip_vs_flop_aggressor = s.is_ip_vs_flop_aggressor,
    is_ip_vs_turn_aggressor = s.is_ip_vs_turn_aggressor,
    flop_aggressor_is_ip = s.flop_aggressor_is_ip,
    turn_aggressor_is_ip = s.turn_aggressor_is_ip
FROM (
    SELECT o.hand_id, o.player_name,
           COALESCE(o.limp_faced_raise AND o.limp_response_action = 'fold', FALSE) AS did_limp_fold,
           COALESCE(o.limp_faced_raise AND o.limp_response_action = 'call', FALSE) AS did_limp_call,
           COALESCE(o.limp_faced_raise AND o.limp_response_action IN ('raise', 'raises')
                    AND o.limp_response_is_allin IS NOT TRUE, FALSE) AS did_limp_raise_nai,
           COALESCE(o.limp_faced_raise AND o.limp_response_action IN ('raise', 'raises')
                    AND o.limp_response_is_allin IS TRUE, FALSE) AS did_limp_jam,
           COALESCE(o.limp_faced_raise AND o.iso_raise_is_nai AND o.limp_response_action = 'fold', FALSE)
               AS did_limp_fold_vs_iso_nai,
           COALESCE(o.limp_faced_raise AND o.iso_raise_is_ai AND o.limp_response_action = 'fold', FALSE)
               AS did_limp_fold_vs_iso_ai,
           COALESCE(o.limp_faced_raise AND o.iso_raise_is_nai AND o.limp_response_action = 'call', FALSE)
               AS did_limp_call_vs_iso_nai,
           COALESCE(o.limp_faced_raise AND o.iso_raise_is_ai AND o.limp_response_action = 'call', FALSE)
               AS did_limp_call_vs_iso_ai,
           o.isolator_order AS isolator_position_order,
           COALESCE(o.reaches_flop AND o.position_order = o.top_order_flop, FALSE) AS is_ip_postflop,
           COALESCE(o.reaches_flop AND o.position_order > o.first_pfr_position_order, FALSE) AS is_ip_vs_first_pfr,
           COALESCE(o.first_pfr IS NOT NULL AND o.first_pfr_position_order = o.top_order_flop, FALSE)
               AS first_pfr_is_ip,
           COALESCE(o.is_isolated_pot AND o.reaches_flop AND o.position_order > o.isolator_order, FALSE)
               AS is_ip_vs_isolator,
           COALESCE(o.is_isolated_pot AND o.isolator IS NOT NULL AND o.isolator_order = o.top_order_flop, FALSE)
               AS isolator_is_ip,
           COALESCE(o.last_flop_aggressor IS NOT NULL AND o.reaches_turn
                    AND o.position_order > o.flop_aggressor_order, FALSE) AS is_ip_vs_flop_aggressor,
           COALESCE(o.last_turn_aggressor IS NOT NULL AND o.reaches_river
                    AND o.position_order > o.turn_aggressor_order, FALSE) AS is_ip_vs_turn_aggressor,
           COALESCE(o.player_name = o.last_flop_aggressor AND o.position_order = o.top_order_turn, FALSE)
               AS flop_aggressor_is_ip,
           COALESCE(o.player_name = o.last_turn_aggressor AND o.position_order = o.top_order_river, FALSE)
               AS turn_aggressor_is_ip
    FROM (
        -- Per row, the hand's highest position order among the players who
        -- reach each street, and the position orders of the hand's isolator
        -- and aggressors (0 when there is none or his position is not one of
        -- the six). Driven by the analysed batch table, so the plan does not
        -- depend on the statistics of the growing flags table.
        SELECT f.*,
               MAX(f.position_order) FILTER (WHERE f.reaches_flop) OVER w AS top_order_flop,
               MAX(f.position_order) FILTER (WHERE f.reaches_turn) OVER w AS top_order_turn,
               MAX(f.position_order) FILTER (WHERE f.reaches_river) OVER w AS top_order_river,
               COALESCE(MAX(f.position_order) FILTER (WHERE f.player_name = f.isolator) OVER w, 0)
                   AS isolator_order,
               COALESCE(MAX(f.position_order) FILTER (WHERE f.player_name = f.last_flop_aggressor) OVER w, 0)
                   AS flop_aggressor_order,
               COALESCE(MAX(f.position_order) FILTER (WHERE f.player_name = f.last_turn_aggressor) OVER w, 0)
                   AS turn_aggressor_order
        FROM batch_players bp
        LEFT JOIN hand_action_flags f ON f.hand_id = bp.hand_id AND f.player_name = bp.name
        WHERE bp.hand_id = ANY ($1::text[])
        WINDOW w AS (PARTITION BY bp.hand_id)
    ) AS o
) AS s
WHERE t.hand_id = s.hand_id AND t.player_name = s.player_name
  -- rows whose values already stand are not rewritten
  AND (t.did_limp_fold, t.did_limp_call, t.did_limp_raise_nai, t.did_limp_jam,
       t.did_limp_fold_vs_iso_nai, t.did_limp_fold_vs_iso_ai, t.did_limp_call_vs_iso_nai,
       t.did_limp_call_vs_iso_ai, t.isolator_position_order, t.is_ip_postflop, t.is_ip_vs_first_pfr,
       t.first_pfr_is_ip, t.is_ip_vs_isolator, t.isolator_is_ip, t.is_ip_vs_flop_aggressor,
       t.is_ip_vs_turn_aggressor, t.flop_aggressor_is_ip, t.turn_aggressor_is_ip)
      IS DISTINCT FROM
      (s.did_limp_fold, s.did_limp_call, s.did_limp_raise_nai, s.did_limp_jam,
       s.did_limp_fold_vs_iso_nai, s.did_limp_fold_vs_iso_ai, s.did_limp_call_vs_iso_nai,
       s.did_limp_call_vs_iso_ai, s.isolator_position_order, s.is_ip_postflop, s.is_ip_vs_first_pfr,
       s.first_pfr_is_ip, s.is_ip_vs_isolator, s.isolator_is_ip, s.is_ip_vs_flop_aggressor,
       s.is_ip_vs_turn_aggressor, s.flop_aggressor_is_ip, s.turn_aggressor_is_ip))SQL";

extern const std::string_view SQL_UPDATE_LEVELS_1_TO_4 = R"SQL(UPDATE hand_action_flags AS t SET
    is_cbet_flop = s.is_cbet_flop,
    is_donk_bet_flop = s.is_donk_bet_flop,
    is_limp_bet = s.is_limp_bet,
    is_donk_bet_turn = s.is_donk_bet_turn,
    donk_bet_river_exists = s.donk_bet_river_exists,
    is_donk_bet_river = s.is_donk_bet_river,
    probe_bet_exists = s.probe_bet_exists,
    is_probe_bet_turn = s.is_probe_bet_turn,
    probe_bet_opportunity = s.probe_bet_opportunity,
    flop_resp_targets_cbettor = s.flop_resp_targets_cbettor,
    check_and_faced_flop_bet = s.check_and_faced_flop_bet,
    flop_check_resp_action = s.flop_check_resp_action,
    flop_check_resp_is_allin = s.flop_check_resp_is_allin,
    bet_and_faced_raise_flop = s.bet_and_faced_raise_flop,
    post_bet_raise_flop_action = s.post_bet_raise_flop_action,
    post_bet_raise_flop_is_allin = s.post_bet_raise_flop_is_allin,
    fold_after_bet_raise_flop = s.fold_after_bet_raise_flop,
    check_and_faced_turn_bet = s.check_and_faced_turn_bet,
    turn_check_resp_action = s.turn_check_resp_action,
    turn_check_resp_is_allin = s.turn_check_resp_is_allin,
    bet_and_faced_raise_turn = s.bet_and_faced_raise_turn,
    post_bet_raise_turn_action = s.post_bet_raise_turn_action,
    post_bet_raise_turn_is_allin = s.post_bet_raise_turn_is_allin,
    check_and_faced_river_bet = s.check_and_faced_river_bet,
    river_check_resp_action = s.river_check_resp_action,
    river_check_resp_is_allin = s.river_check_resp_is_allin,
    bet_and_faced_raise_river = s.bet_and_faced_raise_river,
    post_bet_raise_river_action = s.post_bet_raise_river_action,
    post_bet_raise_river_is_allin = s.post_bet_raise_river_is_allin,
    is_cbet_turn = s.is_cbet_turn,
    double_barrel_exists = s.double_barrel_exists,
    is_delayed_cbet = s.is_delayed_cbet,
    delayed_cbet_exists = s.delayed_cbet_exists,
    is_double_barrel_limp = s.is_double_barrel_limp,
    double_barrel_limp_exists = s.double_barrel_limp_exists,
    is_cbet_river = s.is_cbet_river,
    triple_barrel_exists = s.triple_barrel_exists,
    is_triple_barrel_limp = s.is_triple_barrel_limp,
    triple_barrel_limp_exists = s.triple_barrel_limp_exists,
    triple_barrel_limp_opportunity = s.triple_barrel_limp_opportunity,
    faces_double_barrel = s.faces_double_barrel,
    check_and_faces_dbarrel = s.check_and_faces_dbarrel,
    faces_delayed_cbet = s.faces_delayed_cbet,
    check_and_faces_delayed_cbet = s.check_and_faces_delayed_cbet,
    faces_probe_bet = s.faces_probe_bet,
    check_and_faces_probe_bet = s.check_and_faces_probe_bet,
    check_faces_dbl_limp_bet = s.check_faces_dbl_limp_bet,
    check_faces_triple_barrel = s.check_faces_triple_barrel,
    faces_triple_barrel_limp = s.faces_triple_barrel_limp,
    check_and_faces_tblb = s.check_and_faces_tblb,
    react_vs_tblb_action = s.react_vs_tblb_action,
    react_vs_tblb_allin = s.react_vs_tblb_allin,
    react_vs_dbarrel_action = s.react_vs_dbarrel_action,
    react_vs_dbarrel_allin = s.react_vs_dbarrel_allin,
    react_vs_delayed_cbet_action = s.react_vs_delayed_cbet_action,
    react_vs_delayed_cbet_allin = s.react_vs_delayed_cbet_allin,
    react_vs_probe_action = s.react_vs_probe_action,
    react_vs_probe_allin = s.react_vs_probe_allin
FROM (
    WITH
    -- What the earlier steps stored for the batch.
    base AS (
        SELECT f.hand_id, f.player_name, f.is_raised_pot, f.is_limped_pot, f.last_pfr,
               f.first_flop_bettor, f.last_flop_aggressor, f.first_turn_bettor, f.last_turn_aggressor,
               f.first_river_bettor, f.reaches_turn, f.reaches_river,
               f.faces_turn_bet, f.turn_resp_action, f.turn_resp_is_allin,
               f.faces_river_bet, f.river_resp_action, f.river_resp_is_allin
        FROM batch_players bp
        LEFT JOIN hand_action_flags f ON f.hand_id = bp.hand_id AND f.player_name = bp.name
        WHERE bp.hand_id = ANY ($1::text[])
    ),
    street_actions AS (
        SELECT hand_id, street, player, action, action_order, is_allin,
               ROW_NUMBER() OVER (PARTITION BY hand_id, street, player ORDER BY action_order) AS player_rank,
               MIN(action_order) FILTER (WHERE action IN ('bet', 'bets'))
                   OVER (PARTITION BY hand_id, street) AS first_bet_order,
               MAX(action_order) FILTER (WHERE action IN ('bet', 'bets', 'raise', 'raises'))
                   OVER (PARTITION BY hand_id, street ORDER BY action_order
                         ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS earlier_aggression_order
        FROM batch_actions
        WHERE street IN ('flop', 'turn', 'river')
    ),
    -- Each player's first and second action on every street.
    player_streets AS (
        SELECT hand_id, player,
               MAX(action) FILTER (WHERE street = 'flop' AND player_rank = 1) AS flop_first,
               MAX(action) FILTER (WHERE street = 'flop' AND player_rank = 2) AS flop_second,
               BOOL_OR(COALESCE(is_allin, FALSE)) FILTER (WHERE street = 'flop' AND player_rank = 2) AS flop_second_allin,
               MAX(action) FILTER (WHERE street = 'turn' AND player_rank = 1) AS turn_first,
               MAX(action) FILTER (WHERE street = 'turn' AND player_rank = 2) AS turn_second,
               BOOL_OR(COALESCE(is_allin, FALSE)) FILTER (WHERE street = 'turn' AND player_rank = 2) AS turn_second_allin,
               MAX(action) FILTER (WHERE street = 'river' AND player_rank = 1) AS river_first,
               MAX(action) FILTER (WHERE street = 'river' AND player_rank = 2) AS river_second,
               BOOL_OR(COALESCE(is_allin, FALSE)) FILTER (WHERE street = 'river' AND player_rank = 2) AS river_second_allin
        FROM street_actions
        WHERE player_rank <= 2
        GROUP BY hand_id, player
    ),
    -- Who made the last aggressive flop action before each player's first
    -- flop action after the first bet.
    flop_answer_target AS (
        SELECT DISTINCT ON (a.hand_id, a.player) a.hand_id, a.player, agg.player AS target
        FROM street_actions a
        LEFT JOIN batch_actions agg ON agg.hand_id = a.hand_id AND agg.street = 'flop'
                                   AND agg.action_order = a.earlier_aggression_order
        WHERE a.street = 'flop' AND a.action_order > a.first_bet_order
        ORDER BY a.hand_id, a.player, a.action_order
    ),
    level1 AS (
        SELECT b.*,
               COALESCE(b.first_flop_bettor = b.last_pfr, FALSE) AS is_cbet_flop,
               COALESCE(b.is_raised_pot AND b.first_flop_bettor <> b.last_pfr, FALSE) AS is_donk_bet_flop,
               (b.is_limped_pot AND b.first_flop_bettor IS NOT NULL) AS is_limp_bet,
               COALESCE(b.first_turn_bettor <> b.last_flop_aggressor, FALSE) AS is_donk_bet_turn,
               COALESCE(b.first_river_bettor <> b.last_turn_aggressor, FALSE) AS donk_bet_river_exists,
               COALESCE(b.first_river_bettor <> b.last_turn_aggressor, FALSE) AS is_donk_bet_river,
               COALESCE(b.is_raised_pot AND b.first_flop_bettor IS NULL
                        AND b.first_turn_bettor <> b.last_pfr, FALSE) AS probe_bet_exists,
               COALESCE(b.is_raised_pot AND b.first_flop_bettor IS NULL
                        AND b.first_turn_bettor = b.player_name AND b.player_name <> b.last_pfr, FALSE)
                   AS is_probe_bet_turn,
               COALESCE(b.is_raised_pot AND b.first_flop_bettor IS NULL
                        AND b.player_name <> b.last_pfr AND b.reaches_turn, FALSE) AS probe_bet_opportunity,
               COALESCE(fat.target = b.last_pfr, FALSE) AS flop_resp_targets_cbettor,
               COALESCE(ps.flop_first IN ('check', 'checks') AND ps.flop_second IS NOT NULL, FALSE)
                   AS check_and_faced_flop_bet,
               CASE WHEN ps.flop_first IN ('check', 'checks') THEN ps.flop_second END AS flop_check_resp_action,
               CASE WHEN ps.flop_first IN ('check', 'checks') THEN COALESCE(ps.flop_second_allin, FALSE) END
                   AS flop_check_resp_is_allin,
               COALESCE(ps.flop_first IN ('bet', 'bets') AND ps.flop_second IS NOT NULL, FALSE)
                   AS bet_and_faced_raise_flop,
               CASE WHEN ps.flop_first IN ('bet', 'bets') THEN ps.flop_second END AS post_bet_raise_flop_action,
               CASE WHEN ps.flop_first IN ('bet', 'bets') THEN COALESCE(ps.flop_second_allin, FALSE) END
                   AS post_bet_raise_flop_is_allin,
               COALESCE(ps.flop_first IN ('bet', 'bets') AND ps.flop_second IN ('fold', 'folds'), FALSE)
                   AS fold_after_bet_raise_flop,
               COALESCE(ps.turn_first IN ('check', 'checks') AND ps.turn_second IS NOT NULL, FALSE)
                   AS check_and_faced_turn_bet,
               CASE WHEN ps.turn_first IN ('check', 'checks') THEN ps.turn_second END AS turn_check_resp_action,
               CASE WHEN ps.turn_first IN ('check', 'checks') THEN COALESCE(ps.turn_second_allin, FALSE) END
                   AS turn_check_resp_is_allin,
               COALESCE(ps.turn_first IN ('bet', 'bets') AND ps.turn_second IS NOT NULL, FALSE)
                   AS bet_and_faced_raise_turn,
               CASE WHEN ps.turn_first IN ('bet', 'bets') THEN ps.turn_second END AS post_bet_raise_turn_action,
               CASE WHEN ps.turn_first IN ('bet', 'bets') THEN COALESCE(ps.turn_second_allin, FALSE) END
                   AS post_bet_raise_turn_is_allin,
               COALESCE(ps.river_first IN ('check', 'checks') AND ps.river_second IS NOT NULL, FALSE)
                   AS check_and_faced_river_bet,
               CASE WHEN ps.river_first IN ('check', 'checks') THEN ps.river_second END AS river_check_resp_action,
               CASE WHEN ps.river_first IN ('check', 'checks') THEN COALESCE(ps.river_second_allin, FALSE) END
                   AS river_check_resp_is_allin,
               COALESCE(ps.river_first IN ('bet', 'bets') AND ps.river_second IS NOT NULL, FALSE)
                   AS bet_and_faced_raise_river,
               CASE WHEN ps.river_first IN ('bet', 'bets') THEN ps.river_second END AS post_bet_raise_river_action,
               CASE WHEN ps.river_first IN ('bet', 'bets') THEN COALESCE(ps.river_second_allin, FALSE) END
                   AS post_bet_raise_river_is_allin
        FROM base b
        LEFT JOIN player_streets ps ON ps.hand_id = b.hand_id AND ps.player = b.player_name
        LEFT JOIN flop_answer_target fat ON fat.hand_id = b.hand_id AND fat.player = b.player_name
    ),
    level2 AS (
        SELECT l.*,
               COALESCE(l.is_cbet_flop AND l.first_turn_bettor = l.last_pfr
                        AND l.last_pfr = l.last_flop_aggressor, FALSE) AS is_cbet_turn,
               COALESCE(l.is_cbet_flop AND l.first_turn_bettor = l.last_pfr
                        AND l.last_pfr = l.last_flop_aggressor, FALSE) AS double_barrel_exists,
               COALESCE(l.is_raised_pot AND l.first_flop_bettor IS NULL AND l.player_name = l.last_pfr
                        AND l.first_turn_bettor = l.player_name, FALSE) AS is_delayed_cbet,
               COALESCE(l.is_raised_pot AND l.first_flop_bettor IS NULL
                        AND l.first_turn_bettor = l.last_pfr, FALSE) AS delayed_cbet_exists,
               COALESCE(l.is_limped_pot AND l.first_flop_bettor = l.last_flop_aggressor
                        AND l.first_turn_bettor = l.first_flop_bettor
                        AND l.player_name = l.first_flop_bettor, FALSE) AS is_double_barrel_limp,
               COALESCE(l.is_limped_pot AND l.first_flop_bettor = l.last_flop_aggressor
                        AND l.first_turn_bettor = l.first_flop_bettor, FALSE) AS double_barrel_limp_exists
        FROM level1 l
    ),
    level3 AS (
        SELECT l.*,
               COALESCE(l.is_cbet_turn AND l.first_river_bettor = l.last_pfr
                        AND l.last_pfr = l.last_turn_aggressor, FALSE) AS is_cbet_river,
               COALESCE(l.is_cbet_turn AND l.first_river_bettor = l.last_pfr
                        AND l.last_pfr = l.last_turn_aggressor, FALSE) AS triple_barrel_exists,
               COALESCE(l.is_double_barrel_limp AND l.first_river_bettor = l.first_flop_bettor
                        AND l.first_turn_bettor = l.last_turn_aggressor, FALSE) AS is_triple_barrel_limp,
               COALESCE(l.double_barrel_limp_exists AND l.first_river_bettor = l.first_flop_bettor
                        AND l.first_turn_bettor = l.last_turn_aggressor, FALSE) AS triple_barrel_limp_exists,
               COALESCE(l.double_barrel_limp_exists AND l.player_name = l.first_flop_bettor
                        AND l.reaches_river, FALSE) AS triple_barrel_limp_opportunity,
               COALESCE(l.double_barrel_exists AND l.player_name <> l.last_pfr
                        AND l.faces_turn_bet, FALSE) AS faces_double_barrel,
               COALESCE(l.double_barrel_exists AND l.player_name <> l.last_pfr
                        AND l.check_and_faced_turn_bet, FALSE) AS check_and_faces_dbarrel,
               COALESCE(l.delayed_cbet_exists AND l.player_name <> l.last_pfr
                        AND l.faces_turn_bet, FALSE) AS faces_delayed_cbet,
               COALESCE(l.delayed_cbet_exists AND l.player_name <> l.last_pfr
                        AND l.check_and_faced_turn_bet, FALSE) AS check_and_faces_delayed_cbet,
               COALESCE(l.probe_bet_exists AND l.player_name = l.last_pfr
                        AND l.faces_turn_bet, FALSE) AS faces_probe_bet,
               COALESCE(l.probe_bet_exists AND l.player_name = l.last_pfr
                        AND l.check_and_faced_turn_bet, FALSE) AS check_and_faces_probe_bet,
               COALESCE(l.double_barrel_limp_exists AND l.check_and_faced_turn_bet
                        AND l.player_name <> l.first_flop_bettor, FALSE) AS check_faces_dbl_limp_bet
        FROM level2 l
    ),
    level4 AS (
        SELECT l.*,
               COALESCE(l.triple_barrel_exists AND l.player_name <> l.last_pfr
                        AND l.check_and_faced_river_bet, FALSE) AS check_faces_triple_barrel,
               COALESCE(l.triple_barrel_limp_exists AND l.player_name <> l.first_flop_bettor
                        AND l.faces_river_bet, FALSE) AS faces_triple_barrel_limp,
               COALESCE(l.triple_barrel_limp_exists AND l.player_name <> l.first_flop_bettor
                        AND l.check_and_faced_river_bet, FALSE) AS check_and_faces_tblb,
               CASE WHEN l.triple_barrel_limp_exists AND l.player_name <> l.first_flop_bettor
                         AND l.faces_river_bet THEN l.river_resp_action END AS react_vs_tblb_action,
               CASE WHEN l.triple_barrel_limp_exists AND l.player_name <> l.first_flop_bettor
                         AND l.faces_river_bet THEN l.river_resp_is_allin END AS react_vs_tblb_allin,
               CASE WHEN l.faces_double_barrel THEN l.turn_resp_action END AS react_vs_dbarrel_action,
               CASE WHEN l.faces_double_barrel THEN l.turn_resp_is_allin END AS react_vs_dbarrel_allin,
               CASE WHEN l.faces_delayed_cbet THEN l.turn_resp_action END AS react_vs_delayed_cbet_action,
               CASE WHEN l.faces_delayed_cbet THEN l.turn_resp_is_allin END AS react_vs_delayed_cbet_allin,
               CASE WHEN l.faces_probe_bet THEN l.turn_resp_action END AS react_vs_probe_action,
               CASE WHEN l.faces_probe_bet THEN l.turn_resp_is_allin END AS react_vs_probe_allin
        FROM level3 l
    )
    SELECT * FROM level4
) AS s
WHERE t.hand_id = s.hand_id AND t.player_name = s.player_name
  -- rows whose values already stand are not rewritten
  AND (t.is_cbet_flop, t.is_donk_bet_flop, t.is_limp_bet, t.is_donk_bet_turn,
       t.donk_bet_river_exists, t.is_donk_bet_river, t.probe_bet_exists, t.is_probe_bet_turn,
       t.probe_bet_opportunity, t.flop_resp_targets_cbettor, t.check_and_faced_flop_bet,
       t.flop_check_resp_action, t.flop_check_resp_is_allin, t.bet_and_faced_raise_flop,
       t.post_bet_raise_flop_action, t.post_bet_raise_flop_is_allin, t.fold_after_bet_raise_flop,
       t.check_and_faced_turn_bet, t.turn_check_resp_action, t.turn_check_resp_is_allin,
       t.bet_and_faced_raise_turn, t.post_bet_raise_turn_action, t.post_bet_raise_turn_is_allin,
       t.check_and_faced_river_bet, t.river_check_resp_action, t.river_check_resp_is_allin,
       t.bet_and_faced_raise_river, t.post_bet_raise_river_action, t.post_bet_raise_river_is_allin,
       t.is_cbet_turn, t.double_barrel_exists, t.is_delayed_cbet, t.delayed_cbet_exists,
       t.is_double_barrel_limp, t.double_barrel_limp_exists, t.is_cbet_river,
       t.triple_barrel_exists, t.is_triple_barrel_limp, t.triple_barrel_limp_exists,
       t.triple_barrel_limp_opportunity, t.faces_double_barrel, t.check_and_faces_dbarrel,
       t.faces_delayed_cbet, t.check_and_faces_delayed_cbet, t.faces_probe_bet,
       t.check_and_faces_probe_bet, t.check_faces_dbl_limp_bet, t.check_faces_triple_barrel,
       t.faces_triple_barrel_limp, t.check_and_faces_tblb, t.react_vs_tblb_action,
       t.react_vs_tblb_allin, t.react_vs_dbarrel_action, t.react_vs_dbarrel_allin,
       t.react_vs_delayed_cbet_action, t.react_vs_delayed_cbet_allin, t.react_vs_probe_action,
       t.react_vs_probe_allin)
      IS DISTINCT FROM
      (s.is_cbet_flop, s.is_donk_bet_flop, s.is_limp_bet, s.is_donk_bet_turn,
       s.donk_bet_river_exists, s.is_donk_bet_river, s.probe_bet_exists, s.is_probe_bet_turn,
       s.probe_bet_opportunity, s.flop_resp_targets_cbettor, s.check_and_faced_flop_bet,
       s.flop_check_resp_action, s.flop_check_resp_is_allin, s.bet_and_faced_raise_flop,
       s.post_bet_raise_flop_action, s.post_bet_raise_flop_is_allin, s.fold_after_bet_raise_flop,
       s.check_and_faced_turn_bet, s.turn_check_resp_action, s.turn_check_resp_is_allin,
       s.bet_and_faced_raise_turn, s.post_bet_raise_turn_action, s.post_bet_raise_turn_is_allin,
       s.check_and_faced_river_bet, s.river_check_resp_action, s.river_check_resp_is_allin,
       s.bet_and_faced_raise_river, s.post_bet_raise_river_action, s.post_bet_raise_river_is_allin,
       s.is_cbet_turn, s.double_barrel_exists, s.is_delayed_cbet, s.delayed_cbet_exists,
       s.is_double_barrel_limp, s.double_barrel_limp_exists, s.is_cbet_river,
       s.triple_barrel_exists, s.is_triple_barrel_limp, s.triple_barrel_limp_exists,
       s.triple_barrel_limp_opportunity, s.faces_double_barrel, s.check_and_faces_dbarrel,
       s.faces_delayed_cbet, s.check_and_faces_delayed_cbet, s.faces_probe_bet,
       s.check_and_faces_probe_bet, s.check_faces_dbl_limp_bet, s.check_faces_triple_barrel,
       s.faces_triple_barrel_limp, s.check_and_faces_tblb, s.react_vs_tblb_action,
       s.react_vs_tblb_allin, s.react_vs_dbarrel_action, s.react_vs_dbarrel_allin,
       s.react_vs_delayed_cbet_action, s.react_vs_delayed_cbet_allin, s.react_vs_probe_action,
       s.react_vs_probe_allin))SQL";

extern const std::string_view SQL_UPDATE_LEVEL5_CBET_SUCCESS_MISSED = R"SQL(UPDATE hand_action_flags AS t SET
    hand_reaches_turn = s.hand_reaches_turn,
    hand_reaches_river = s.hand_reaches_river,
    hand_went_to_showdown = s.hand_went_to_showdown,
    pfr_checked_flop = s.pfr_checked_flop,
    turn_agg_checks_river = s.turn_agg_checks_river,
    cbet_flop_success = s.cbet_flop_success,
    cbet_turn_success = s.cbet_turn_success,
    cbet_river_success = s.cbet_river_success,
    bet_vs_missed_cbet_flop_opp = s.bet_vs_missed_cbet_flop_opp,
    bet_vs_missed_cbet_flop = s.bet_vs_missed_cbet_flop,
    bet_vs_missed_cbet_flop_success = s.bet_vs_missed_cbet_flop_success,
    bet_vs_missed_cbet_turn_opp = s.bet_vs_missed_cbet_turn_opp,
    bet_vs_missed_cbet_turn = s.bet_vs_missed_cbet_turn,
    bet_vs_missed_cbet_turn_success = s.bet_vs_missed_cbet_turn_success,
    bet_vs_missed_cbet_river_opp = s.bet_vs_missed_cbet_river_opp,
    bet_vs_missed_cbet_river = s.bet_vs_missed_cbet_river,
    bet_vs_missed_cbet_river_success = s.bet_vs_missed_cbet_river_success
FROM (
    SELECT m.hand_id, m.player_name, m.hand_reaches_turn, m.hand_reaches_river, m.hand_went_to_showdown,
           m.pfr_checked_flop, m.turn_agg_checks_river,
           COALESCE(m.is_cbet_flop AND m.is_last_pfr AND m.player_name = m.first_flop_bettor
                    AND NOT m.hand_reaches_turn, FALSE) AS cbet_flop_success,
           COALESCE(m.is_cbet_turn AND m.is_last_pfr AND m.player_name = m.first_turn_bettor
                    AND NOT m.hand_reaches_river, FALSE) AS cbet_turn_success,
           COALESCE(m.is_cbet_river AND m.is_last_pfr AND m.player_name = m.first_river_bettor
                    AND NOT m.hand_went_to_showdown, FALSE) AS cbet_river_success,
           m.flop_opp AS bet_vs_missed_cbet_flop_opp,
           m.flop_bet AS bet_vs_missed_cbet_flop,
           m.flop_bet AND NOT m.hand_reaches_turn AS bet_vs_missed_cbet_flop_success,
           m.turn_opp AS bet_vs_missed_cbet_turn_opp,
           m.turn_bet AS bet_vs_missed_cbet_turn,
           m.turn_bet AND NOT m.hand_reaches_river AS bet_vs_missed_cbet_turn_success,
           m.river_opp AS bet_vs_missed_cbet_river_opp,
           m.river_bet AS bet_vs_missed_cbet_river,
           m.river_bet AND NOT m.hand_went_to_showdown AS bet_vs_missed_cbet_river_success
    FROM (
        SELECT h.*,
               h.flop_opp AND COALESCE(h.player_name = h.first_flop_bettor, FALSE) AS flop_bet,
               h.turn_opp AND COALESCE(h.player_name = h.first_turn_bettor, FALSE) AS turn_bet,
               h.river_opp AND COALESCE(h.player_name = h.first_river_bettor, FALSE) AS river_bet
        FROM (
            SELECT w.*,
                   COALESCE(w.pfr_checked_flop AND w.player_name <> w.last_pfr AND w.is_ip_postflop
                            AND w.reaches_flop, FALSE) AS flop_opp,
                   COALESCE(w.is_cbet_flop AND w.player_name <> w.last_flop_aggressor AND w.is_ip_postflop
                            AND w.reaches_turn AND w.flop_agg_checks_turn, FALSE) AS turn_opp,
                   COALESCE(w.is_cbet_turn AND w.player_name <> w.last_turn_aggressor AND w.is_ip_postflop
                            AND w.reaches_river AND w.turn_agg_checks_river, FALSE) AS river_opp
            FROM (
                -- Hand-level values from window aggregates over the batch's
                -- rows; the first flop action of the raiser and the first
                -- river action of the turn aggressor are the check flags of
                -- their own rows.
                SELECT f.hand_id, f.player_name, f.is_last_pfr, f.last_pfr, f.last_flop_aggressor,
                       f.last_turn_aggressor, f.first_flop_bettor, f.first_turn_bettor, f.first_river_bettor,
                       f.reaches_flop, f.reaches_turn, f.reaches_river, f.is_ip_postflop,
                       f.is_cbet_flop, f.is_cbet_turn, f.is_cbet_river, f.flop_agg_checks_turn,
                       COALESCE(BOOL_OR(f.reaches_turn) OVER hand, FALSE) AS hand_reaches_turn,
                       COALESCE(BOOL_OR(f.reaches_river) OVER hand, FALSE) AS hand_reaches_river,
                       sd.hand_id IS NOT NULL AS hand_went_to_showdown,
                       COALESCE(BOOL_OR(f.player_checked_flop) FILTER (WHERE f.player_name = f.last_pfr) OVER hand,
                                FALSE) AS pfr_checked_flop,
                       COALESCE(BOOL_OR(f.player_checked_river)
                                    FILTER (WHERE f.player_name = f.last_turn_aggressor) OVER hand,
                                FALSE) AS turn_agg_checks_river
                FROM batch_players bp
                LEFT JOIN hand_action_flags f ON f.hand_id = bp.hand_id AND f.player_name = bp.name
                LEFT JOIN (SELECT DISTINCT hand_id FROM showdown WHERE hand_id = ANY ($1::text[])) sd
                       ON sd.hand_id = bp.hand_id
                WHERE bp.hand_id = ANY ($1::text[])
                WINDOW hand AS (PARTITION BY bp.hand_id)
            ) AS w
        ) AS h
    ) AS m
) AS s
WHERE t.hand_id = s.hand_id AND t.player_name = s.player_name
  -- rows whose values already stand are not rewritten
  AND (t.hand_reaches_turn, t.hand_reaches_river, t.hand_went_to_showdown, t.pfr_checked_flop,
       t.turn_agg_checks_river, t.cbet_flop_success, t.cbet_turn_success, t.cbet_river_success,
       t.bet_vs_missed_cbet_flop_opp, t.bet_vs_missed_cbet_flop, t.bet_vs_missed_cbet_flop_success,
       t.bet_vs_missed_cbet_turn_opp, t.bet_vs_missed_cbet_turn, t.bet_vs_missed_cbet_turn_success,
       t.bet_vs_missed_cbet_river_opp, t.bet_vs_missed_cbet_river, t.bet_vs_missed_cbet_river_success)
      IS DISTINCT FROM
      (s.hand_reaches_turn, s.hand_reaches_river, s.hand_went_to_showdown, s.pfr_checked_flop,
       s.turn_agg_checks_river, s.cbet_flop_success, s.cbet_turn_success, s.cbet_river_success,
       s.bet_vs_missed_cbet_flop_opp, s.bet_vs_missed_cbet_flop, s.bet_vs_missed_cbet_flop_success,
       s.bet_vs_missed_cbet_turn_opp, s.bet_vs_missed_cbet_turn, s.bet_vs_missed_cbet_turn_success,
       s.bet_vs_missed_cbet_river_opp, s.bet_vs_missed_cbet_river, s.bet_vs_missed_cbet_river_success))SQL";
// clang-format on

}  // namespace hand_action_flags

namespace {

namespace haf = hand_action_flags;

std::shared_ptr<spdlog::logger> log() {
  static const auto logger = get_logger("database.hand_action_flags");
  return logger;
}

double round3(double seconds) {
  return std::round(seconds * 1000.0) / 1000.0;
}

// Runs one step, timing it when asked.
template <class F>
void run_step(FlagBatchContext& context, std::string_view name, F&& step) {
  if (!context.collect_timings) {
    step();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  step();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  context.timings.emplace_back(std::string(name), round3(took.count()));
}

// The fill reads the hand tables and the flags table by key, one batch at a
// time. With the stock price of a random page the planner starts scanning
// those growing tables whole (hundreds of thousands of rows per batch) long
// before key lookups really cost more; their working set is cached, so the
// fill prices a random read close to a sequential one. Only for these
// statements: the caller's value is put back afterwards.
constexpr std::string_view FILL_RANDOM_PAGE_COST = "1.1";

void run_batch_steps(FlagBatchContext& context) {
  pg::Connection& cursor = context.cursor;
  const std::vector<std::string>& ids = context.hand_ids;
  const auto previous_cost =
      cursor.exec("SELECT current_setting('random_page_cost')").scalar<std::string>();
  cursor.exec("SELECT set_config('random_page_cost', $1, true)", FILL_RANDOM_PAGE_COST);
  run_step(context, haf::STEP_CREATE_BATCH_PLAYERS, [&] {
    cursor.exec_script(haf::SQL_CREATE_BATCH_PLAYERS);
    cursor.exec(haf::SQL_FILL_BATCH_PLAYERS, ids);
    cursor.exec_script(haf::SQL_INDEX_BATCH_PLAYERS);
  });
  run_step(context, haf::STEP_CREATE_BATCH_ACTIONS, [&] {
    cursor.exec_script(haf::SQL_CREATE_BATCH_ACTIONS);
    cursor.exec(haf::SQL_FILL_BATCH_ACTIONS, ids);
    cursor.exec_script(haf::SQL_INDEX_BATCH_ACTIONS);
  });
  run_step(context, haf::STEP_INSERT_BASE, [&] { cursor.exec(haf::SQL_INSERT_BASE); });
  run_step(context, haf::STEP_UPDATE_LIMP_AND_IP,
           [&] { cursor.exec(haf::SQL_UPDATE_LIMP_AND_IP_V2, ids); });
  run_step(context, haf::STEP_UPDATE_LEVELS_1_TO_4,
           [&] { cursor.exec(haf::SQL_UPDATE_LEVELS_1_TO_4, ids); });
  run_step(context, haf::STEP_UPDATE_LEVEL5,
           [&] { cursor.exec(haf::SQL_UPDATE_LEVEL5_CBET_SUCCESS_MISSED, ids); });
  cursor.exec("SELECT set_config('random_page_cost', $1, true)", previous_cost);
}

// What one batch of the parallel fill hands back to the calling thread.
struct BatchOutcome {
  std::size_t index = 0;
  std::size_t size = 0;
  FlagStepTimings timings;
  std::exception_ptr error;
};

BatchOutcome run_pooled_batch(std::size_t index, const std::vector<std::string>& ids,
                              bool collect_timings) {
  BatchOutcome outcome{index, ids.size(), {}, nullptr};
  try {
    auto connection = get_postgres_connection();
    // SET LOCAL: the pooled connection must not keep the larger work memory.
    connection->exec("SET LOCAL work_mem = '128MB'");
    auto timings = populate_flags_for_hands(*connection, ids, collect_timings);
    connection->commit();
    if (timings) outcome.timings = std::move(*timings);
  } catch (...) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

void add_timings(FlagStepTimings& total, const FlagStepTimings& batch) {
  for (const auto& [name, seconds] : batch) {
    auto it = std::find_if(total.begin(), total.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it == total.end()) {
      total.emplace_back(name, seconds);
    } else {
      it->second += seconds;
    }
  }
}

}  // namespace

std::optional<FlagStepTimings> populate_flags_for_hands(pg::Connection& cursor,
                                                        const std::vector<std::string>& hand_ids,
                                                        bool collect_timings) {
  if (hand_ids.empty()) {
    VLOG_INFO(log(), "No hand_ids to process for hand_action_flags");
    return collect_timings ? std::optional<FlagStepTimings>(FlagStepTimings{}) : std::nullopt;
  }
  VLOG_INFO(log(), "Populating hand_action_flags for {} hands", hand_ids.size());
  FlagBatchContext context{cursor, hand_ids, collect_timings, {}};
  try {
    run_batch_steps(context);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error populating hand_action_flags: {}", e.what());
    throw;
  }
  VLOG_INFO(log(), "Populated hand_action_flags for {} hands", hand_ids.size());
  if (!collect_timings) return std::nullopt;
  return std::move(context.timings);
}

int default_flag_workers(unsigned int processor_count) {
  const int count =
      processor_count == 0 ? 2 : static_cast<int>(std::min<unsigned int>(processor_count, 1024));
  return std::max(1, std::min(haf::MAX_DEFAULT_WORKERS, count));
}

ParallelFlagsResult populate_flags_parallel(const std::vector<std::string>& hand_ids,
                                            std::size_t batch_size, std::optional<int> workers,
                                            bool collect_timings,
                                            const FlagProgressCallback& progress_callback) {
  ParallelFlagsResult result;
  if (hand_ids.empty()) return result;
  if (batch_size == 0) throw ValueError("batch_size must be at least 1");

  result.workers =
      std::max(1, workers ? *workers : default_flag_workers(std::thread::hardware_concurrency()));

  std::vector<std::vector<std::string>> slices;
  for (std::size_t start = 0; start < hand_ids.size(); start += batch_size) {
    const std::size_t end = std::min(hand_ids.size(), start + batch_size);
    slices.emplace_back(hand_ids.begin() + static_cast<std::ptrdiff_t>(start),
                        hand_ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  result.batches = slices.size();

  const std::size_t total = hand_ids.size();
  auto account = [&](const BatchOutcome& outcome) {
    result.hands_processed += outcome.size;
    add_timings(result.phase_breakdown, outcome.timings);
    if (progress_callback) progress_callback(result.hands_processed, total);
  };

  if (result.workers == 1) {
    for (std::size_t i = 0; i < slices.size(); ++i) {
      BatchOutcome outcome = run_pooled_batch(i, slices[i], collect_timings);
      if (outcome.error) std::rethrow_exception(outcome.error);
      account(outcome);
    }
    return result;
  }

  // Workers hand their outcomes over through a queue; the calling thread
  // accounts for them (and calls the progress callback) in completion order.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<BatchOutcome> done;
  {
    QThreadPool pool;
    pool.setMaxThreadCount(result.workers);
    for (std::size_t i = 0; i < slices.size(); ++i) {
      pool.start([&, i] {
        BatchOutcome outcome = run_pooled_batch(i, slices[i], collect_timings);
        std::lock_guard lock(mutex);
        done.push_back(std::move(outcome));
        ready.notify_one();
      });
    }

    std::exception_ptr first_error;
    for (std::size_t received = 0; received < slices.size(); ++received) {
      BatchOutcome outcome;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !done.empty(); });
        outcome = std::move(done.front());
        done.pop_front();
      }
      if (outcome.error) {
        if (!first_error) first_error = outcome.error;
        continue;
      }
      try {
        account(outcome);
      } catch (...) {
        // A throwing progress callback must not leave workers running on our
        // stack; keep draining, raise afterwards.
        if (!first_error) first_error = std::current_exception();
      }
    }
    pool.waitForDone();
    if (first_error) std::rethrow_exception(first_error);
  }
  return result;
}

void recreate_hand_action_flags_table(pg::Connection& connection) {
  connection.exec("DROP TABLE IF EXISTS hand_action_flags");
  connection.exec_script(haf::SQL_CREATE_TABLE);
}

void build_hand_action_flags_indexes(pg::Connection& connection) {
  connection.exec_script(haf::SQL_CREATE_INDEXES);
  connection.exec("ANALYZE hand_action_flags");
}

FlagRebuildResult rebuild_hand_action_flags(std::size_t batch_size, std::optional<int> workers,
                                            const FlagProgressCallback& progress_callback) {
  const auto start = std::chrono::steady_clock::now();
  FlagRebuildResult result;
  {
    auto connection = get_postgres_connection();
    recreate_hand_action_flags_table(*connection);
    connection->commit();
  }
  std::vector<std::string> hand_ids;
  {
    auto connection = get_postgres_connection();
    auto rows = connection->exec("SELECT DISTINCT hand_id FROM hands ORDER BY hand_id");
    hand_ids.reserve(static_cast<std::size_t>(rows.rows()));
    for (const auto& row : rows) hand_ids.emplace_back(row[0].view());
    connection->commit();
  }
  result.fill = populate_flags_parallel(hand_ids, batch_size, workers, true, progress_callback);
  {
    const auto index_start = std::chrono::steady_clock::now();
    auto connection = get_postgres_connection();
    build_hand_action_flags_indexes(*connection);
    connection->commit();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - index_start;
    result.index_build_s = took.count();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  result.elapsed_s = elapsed.count();
  return result;
}

}  // namespace velmarn
