/*
 * Fills the hand_action_flags table, one row per player of each eligible hand, by running SQL over
 * temporary copies of a batch's player and action rows. The insert chains the base values with
 * three computations, and the updates run the same three over rows stored earlier, so a change to
 * one template reaches both. Batches run on the caller's connection, on a thread pool with a
 * commit per batch, or as slices computed in worker sessions and copied back. The last way falls
 * back to the plain run when rows exist already or a worker fails. A rebuild creates the table,
 * fills it and builds the indexes last.
 */
#include "database/hand_action_flags.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <QThreadPool>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/hand_inserter.h"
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

// The first and the last index cover the whole table; the others are partial and hold just the
// rows whose flag is true, so they stay small, and PostgreSQL can use one only when a query's own
// condition implies the index condition. A query on faces_flop_bet alone, for instance, gets
// nothing from idx_haf_faces_cbet, which also requires is_cbet_flop. IF NOT EXISTS lets the script
// run again over a table that has some of them already, but it does not rebuild an index whose
// definition changed under the same name.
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

// WITH NO DATA takes over the column names and types of players without its rows or constraints.
// The DROP comes first because a temporary table outlives the transaction that commits it, and a
// session that fills several batches would meet the table of the batch before. Create, fill and
// index are separate strings because a script of several statements cannot carry a bound
// parameter, and the fill needs one.
extern const std::string_view SQL_CREATE_BATCH_PLAYERS = R"SQL(DROP TABLE IF EXISTS batch_players;
CREATE TEMP TABLE batch_players AS
    SELECT hand_id, name, position, stack FROM players WITH NO DATA)SQL";

// Takes the batch's hand ids as one text array in $1. ANY is a membership test, so an id listed
// twice does not double its rows, and an id without players simply adds none. The unqualified name
// players resolves to the session's own temporary table where one exists, which is how the same
// string serves the worker sessions.
extern const std::string_view SQL_FILL_BATCH_PLAYERS = R"SQL(INSERT INTO batch_players (hand_id, name, position, stack)
SELECT hand_id, name, position, stack FROM players WHERE hand_id = ANY ($1::text[]))SQL";

// Built after the fill, so the index is made in one go over the finished rows. The ANALYZE is
// needed because autovacuum does not reach temporary tables: without it the planner would guess
// the size of batch_players, and the statements below count on that size for their joins.
extern const std::string_view SQL_INDEX_BATCH_PLAYERS = R"SQL(CREATE INDEX ON batch_players (hand_id, name);
ANALYZE batch_players (hand_id, name))SQL";

// Holds only the six action columns that the fill's statements read. A statement that needs
// another column of actions must have it added here and in both column lists of the fill string as
// well.
extern const std::string_view SQL_CREATE_BATCH_ACTIONS = R"SQL(DROP TABLE IF EXISTS batch_actions;
CREATE TEMP TABLE batch_actions AS
    SELECT hand_id, street, player, action, action_order, is_allin FROM actions WITH NO DATA)SQL";

// Copies every action of the batch's hands, folds and checks included, since the windows over it
// look at the action before each one. Leaving a kind of action out would make a player's second
// action on a street look like his first.
extern const std::string_view SQL_FILL_BATCH_ACTIONS = R"SQL(INSERT INTO batch_actions (hand_id, street, player, action, action_order, is_allin)
SELECT hand_id, street, player, action, action_order, is_allin FROM actions WHERE hand_id = ANY ($1::text[]))SQL";

// The second index gives rows in the order the by_player windows ask for, so their LAG calls need
// no sort; the first one serves lookups by hand and street, such as the search for the action that
// a flop answer was aimed at. ANALYZE names columns that joins, groups and filters use, and it
// refreshes the table's row count too.
extern const std::string_view SQL_INDEX_BATCH_ACTIONS = R"SQL(CREATE INDEX ON batch_actions (hand_id, street, action_order);
CREATE INDEX ON batch_actions (hand_id, player, action_order);
ANALYZE batch_actions (hand_id, street, player, action))SQL";
// clang-format on

}  // namespace hand_action_flags

namespace {

namespace haf = hand_action_flags;

// clang-format off

// The values the base insert computes for one batch, as common table
// expressions ending with fresh_rows: one row per batch player of an eligible
// hand with the 64 columns of the base insert, named as in the table.
constexpr std::string_view BASE_ROWS = R"SQL(-- Every derived set below is one grouped pass over the analysed batch tables,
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
-- Every action of the batch with the two before it by the same player, in
-- the order of the batch index (no sort).
player_rows AS (
    SELECT hand_id, street, player, action, action_order, is_allin,
           LAG(action_order) OVER by_player AS previous_order,
           LAG(street) OVER by_player AS previous_street
    FROM batch_actions
    WINDOW by_player AS (PARTITION BY hand_id, player ORDER BY action_order)
),
-- Preflop raises and calls, numbered within their kind in hand order.
preflop_marks AS (
    SELECT hand_id, player, action_order, is_allin,
           action IN ('raise', 'raises') AS is_raise,
           ROW_NUMBER() OVER by_kind AS kind_rank,
           COUNT(*) OVER (PARTITION BY hand_id, action IN ('raise', 'raises')) AS kind_count,
           FIRST_VALUE(player) OVER by_kind AS kind_first_player
    FROM batch_actions
    WHERE street = 'preflop' AND action IN ('raise', 'raises', 'call')
    WINDOW by_kind AS (PARTITION BY hand_id, action IN ('raise', 'raises') ORDER BY action_order)
),
-- Per hand, preflop: first, second and last raise, the first raise by another
-- player after the first one, and the first call. A call before the first
-- raise is a limp, so the first call is the first limp exactly when it comes
-- before the first raise.
preflop AS (
    SELECT hand_id,
           COUNT(*) FILTER (WHERE is_raise) AS raise_count,
           MAX(player) FILTER (WHERE is_raise AND kind_rank = 1) AS first_pfr,
           MAX(action_order) FILTER (WHERE is_raise AND kind_rank = 1) AS first_raise_order,
           BOOL_OR(is_allin) FILTER (WHERE is_raise AND kind_rank = 1) AS first_raise_allin,
           MAX(player) FILTER (WHERE is_raise AND kind_rank = 2) AS three_bettor,
           MAX(action_order) FILTER (WHERE is_raise AND kind_rank = 2) AS second_raise_order,
           BOOL_OR(is_allin) FILTER (WHERE is_raise AND kind_rank = 2) AS second_raise_allin,
           MAX(player) FILTER (WHERE is_raise AND kind_rank = kind_count) AS last_pfr,
           MIN(action_order) FILTER (WHERE is_raise AND kind_rank > 1 AND player <> kind_first_player)
               AS reraise_order,
           CASE WHEN MIN(action_order) FILTER (WHERE NOT is_raise)
                     < COALESCE(MIN(action_order) FILTER (WHERE is_raise), 2147483647)
                THEN MAX(player) FILTER (WHERE NOT is_raise AND kind_rank = 1) END AS first_limper
    FROM preflop_marks
    GROUP BY hand_id
),
-- Per player: whether he limped, his last preflop action, his first preflop
-- action after the first raise, after the second raise and after the
-- re-raise of the first raiser (the one action past the mark whose previous
-- action is not), and his first action on each later street (the one whose
-- previous action is on another street) and whether he bets the flop.
player_facts AS (
    SELECT a.hand_id, a.player,
           BOOL_OR(a.street = 'preflop' AND a.action = 'call'
                   AND a.action_order < COALESCE(p.first_raise_order, 2147483647)) AS is_limper,
           MAX(a.action_order) FILTER (WHERE a.street = 'preflop') AS last_order,
           MAX(a.action) FILTER (WHERE a.street = 'preflop' AND a.action_order > p.first_raise_order
                                   AND COALESCE(a.previous_order <= p.first_raise_order, TRUE))
               AS after_first_raise,
           BOOL_OR(a.is_allin) FILTER (WHERE a.street = 'preflop' AND a.action_order > p.first_raise_order
                                         AND COALESCE(a.previous_order <= p.first_raise_order, TRUE))
               AS after_first_raise_allin,
           MAX(a.action) FILTER (WHERE a.street = 'preflop' AND a.action_order > p.second_raise_order
                                   AND COALESCE(a.previous_order <= p.second_raise_order, TRUE))
               AS after_second_raise,
           BOOL_OR(a.is_allin) FILTER (WHERE a.street = 'preflop' AND a.action_order > p.second_raise_order
                                         AND COALESCE(a.previous_order <= p.second_raise_order, TRUE))
               AS after_second_raise_allin,
           MAX(a.action) FILTER (WHERE a.street = 'preflop' AND a.action_order > p.reraise_order
                                   AND COALESCE(a.previous_order <= p.reraise_order, TRUE))
               AS after_reraise,
           BOOL_OR(a.is_allin) FILTER (WHERE a.street = 'preflop' AND a.action_order > p.reraise_order
                                         AND COALESCE(a.previous_order <= p.reraise_order, TRUE))
               AS after_reraise_allin,
           MAX(a.action) FILTER (WHERE a.street = 'flop' AND a.previous_street IS DISTINCT FROM 'flop') AS flop_action,
           MAX(a.action_order) FILTER (WHERE a.street = 'flop' AND a.previous_street IS DISTINCT FROM 'flop')
               AS flop_order,
           BOOL_OR(a.is_allin) FILTER (WHERE a.street = 'flop' AND a.previous_street IS DISTINCT FROM 'flop')
               AS flop_allin,
           BOOL_OR(a.street = 'flop' AND a.action IN ('bet', 'bets')) AS bets_flop,
           MAX(a.action) FILTER (WHERE a.street = 'turn' AND a.previous_street IS DISTINCT FROM 'turn') AS turn_action,
           MAX(a.action_order) FILTER (WHERE a.street = 'turn' AND a.previous_street IS DISTINCT FROM 'turn')
               AS turn_order,
           BOOL_OR(a.is_allin) FILTER (WHERE a.street = 'turn' AND a.previous_street IS DISTINCT FROM 'turn')
               AS turn_allin,
           MAX(a.action) FILTER (WHERE a.street = 'river' AND a.previous_street IS DISTINCT FROM 'river')
               AS river_action,
           MAX(a.action_order) FILTER (WHERE a.street = 'river' AND a.previous_street IS DISTINCT FROM 'river')
               AS river_order,
           BOOL_OR(a.is_allin) FILTER (WHERE a.street = 'river' AND a.previous_street IS DISTINCT FROM 'river')
               AS river_allin
    FROM player_rows a
    LEFT JOIN preflop p ON p.hand_id = a.hand_id
    GROUP BY a.hand_id, a.player
),
-- The bets and raises after the flop, numbered among the street's bets in
-- order and backwards among all of them.
street_aggression AS (
    SELECT hand_id, street, player, action, action_order,
           ROW_NUMBER() OVER (PARTITION BY hand_id, street, action IN ('bet', 'bets') ORDER BY action_order)
               AS bet_rank,
           ROW_NUMBER() OVER (PARTITION BY hand_id, street ORDER BY action_order DESC) AS rank_from_last
    FROM batch_actions
    WHERE street IN ('flop', 'turn', 'river') AND action IN ('bet', 'bets', 'raise', 'raises')
),
-- Per hand: each street's first bet (order and bettor) and last aggressor.
hand_streets AS (
    SELECT hand_id,
           MAX(action_order) FILTER (WHERE street = 'flop' AND action IN ('bet', 'bets') AND bet_rank = 1)
               AS flop_bet_order,
           MAX(player) FILTER (WHERE street = 'flop' AND action IN ('bet', 'bets') AND bet_rank = 1) AS flop_bettor,
           MAX(player) FILTER (WHERE street = 'flop' AND rank_from_last = 1) AS flop_aggressor,
           MAX(action_order) FILTER (WHERE street = 'turn' AND action IN ('bet', 'bets') AND bet_rank = 1)
               AS turn_bet_order,
           MAX(player) FILTER (WHERE street = 'turn' AND action IN ('bet', 'bets') AND bet_rank = 1) AS turn_bettor,
           MAX(player) FILTER (WHERE street = 'turn' AND rank_from_last = 1) AS turn_aggressor,
           MAX(action_order) FILTER (WHERE street = 'river' AND action IN ('bet', 'bets') AND bet_rank = 1)
               AS river_bet_order,
           MAX(player) FILTER (WHERE street = 'river' AND action IN ('bet', 'bets') AND bet_rank = 1) AS river_bettor
    FROM street_aggression
    GROUP BY hand_id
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
           BOOL_OR(pp.turn_action IN ('check', 'checks')) FILTER (WHERE bp.name = hs.flop_aggressor) OVER w
               AS flop_aggressor_checks_turn,
           COALESCE(MAX(CASE bp.position
                            WHEN 'UTG' THEN 1 WHEN 'UTG+1' THEN 2 WHEN 'MP' THEN 3
                            WHEN 'HJ' THEN 4 WHEN 'CO' THEN 5 WHEN 'BTN' THEN 6 ELSE 0
                        END) FILTER (WHERE bp.name = pf.first_pfr) OVER w, 0) AS first_pfr_order,
           pf.first_limper IS NOT NULL AND COALESCE(pf.raise_count, 0) >= 1 AS isolated,
           hs.flop_bet_order, hs.flop_bettor, hs.flop_aggressor,
           hs.turn_bet_order, hs.turn_bettor, hs.turn_aggressor,
           hs.river_bet_order, hs.river_bettor,
           pp.flop_action, pp.flop_order, pp.flop_allin, pp.bets_flop,
           pp.turn_action, pp.turn_order, pp.turn_allin,
           pp.river_action, pp.river_order, pp.river_allin
    FROM batch_players bp
    LEFT JOIN batch_hands h ON h.hand_id = bp.hand_id
    LEFT JOIN preflop pf ON pf.hand_id = bp.hand_id
    LEFT JOIN player_facts pp ON pp.hand_id = bp.hand_id AND pp.player = bp.name
    LEFT JOIN hand_streets hs ON hs.hand_id = bp.hand_id
    WINDOW w AS (PARTITION BY bp.hand_id)
),
fresh_rows AS (
    SELECT
        r.hand_id,
        r.name AS player_name,
        r.position,
        r.stack,
        r.stake,
        -- A hand without a usable big blind cannot be measured in big blinds;
        -- it goes to the open-ended top range rather than failing the batch.
        CASE
            WHEN r.stake IS NULL OR r.stake <= 0 OR r.stack IS NULL THEN '200+ BB'
            WHEN r.stack::numeric / r.stake::numeric < 50 THEN '0-50 BB'
            WHEN r.stack::numeric / r.stake::numeric < 70 THEN '50-70 BB'
            WHEN r.stack::numeric / r.stake::numeric < 90 THEN '70-90 BB'
            WHEN r.stack::numeric / r.stake::numeric < 120 THEN '90-120 BB'
            WHEN r.stack::numeric / r.stake::numeric < 160 THEN '120-160 BB'
            WHEN r.stack::numeric / r.stake::numeric < 200 THEN '160-200 BB'
            ELSE '200+ BB'
        END AS stack_range,
        r.player_count,
        r.position_order,
        COALESCE(r.raise_count, 0) >= 1 AS is_raised_pot,
        COALESCE(r.raise_count, 0) = 0 AS is_limped_pot,
        r.last_pfr,
        COALESCE(r.name = r.last_pfr, FALSE) AS is_last_pfr,
        r.first_pfr,
        r.first_pfr_order AS first_pfr_position_order,
        COALESCE(r.name = r.first_pfr, FALSE) AS is_first_pfr,
        COALESCE(r.raise_count, 0) >= 2 AS is_3bet_pot,
        r.three_bettor,
        COALESCE(r.name = r.three_bettor, FALSE) AS is_three_bettor,
        COALESCE(r.raise_count, 0) >= 3 AS is_4bet_plus_pot,
        COALESCE(r.last_order > r.first_raise_order, FALSE) AS faces_first_raise,
        COALESCE(r.name = r.first_pfr AND r.raise_count >= 2, FALSE) AS faces_3bet,
        COALESCE(r.second_raise_allin, FALSE) AS three_bet_is_allin,
        r.three_bet_response AS three_bet_resp_action,
        r.three_bet_response_allin AS three_bet_resp_is_allin,
        r.isolated AS is_isolated_pot,
        CASE WHEN r.isolated THEN r.first_pfr END AS isolator,
        COALESCE(r.isolated AND r.name = r.first_pfr, FALSE) AS is_isolator,
        COALESCE(r.is_limper, FALSE) AS is_limper,
        COALESCE(r.is_limper AND r.raise_count >= 1, FALSE) AS limp_faced_raise,
        CASE WHEN r.is_limper THEN r.after_first_raise END AS limp_response_action,
        CASE WHEN r.is_limper THEN r.after_first_raise_allin END AS limp_response_is_allin,
        COALESCE(r.isolated AND r.first_raise_allin IS NOT TRUE, FALSE) AS iso_raise_is_nai,
        COALESCE(r.isolated AND r.first_raise_allin, FALSE) AS iso_raise_is_ai,
        COALESCE(r.isolated AND r.name = r.first_pfr AND r.first_raise_allin IS NOT TRUE, FALSE) AS iso_is_nai,
        COALESCE(r.isolated AND r.name = r.first_pfr AND r.first_limper_folds, FALSE) AS iso_to_limper_fold,
        COALESCE(r.isolated AND r.name = r.first_pfr AND r.reraise_order IS NOT NULL, FALSE) AS iso_faced_3bet,
        CASE WHEN r.isolated AND r.name = r.first_pfr THEN r.after_reraise END AS iso_resp_action,
        CASE WHEN r.isolated AND r.name = r.first_pfr THEN r.after_reraise_allin END AS iso_resp_is_allin,
        r.flop_order IS NOT NULL AS reaches_flop,
        r.flop_bettor AS first_flop_bettor,
        r.flop_bet_order AS first_flop_bet_order,
        r.flop_aggressor AS last_flop_aggressor,
        CASE WHEN r.flop_order > r.flop_bet_order THEN r.flop_action END AS flop_resp_action,
        CASE WHEN r.flop_order > r.flop_bet_order THEN r.flop_allin END AS flop_resp_is_allin,
        COALESCE(r.flop_order > r.flop_bet_order, FALSE) AS faces_flop_bet,
        COALESCE(r.flop_action IN ('check', 'checks'), FALSE) AS player_checked_flop,
        COALESCE(r.bets_flop, FALSE) AS player_bet_flop,
        r.turn_order IS NOT NULL AS reaches_turn,
        r.turn_bettor AS first_turn_bettor,
        r.turn_bet_order AS first_turn_bet_order,
        r.turn_aggressor AS last_turn_aggressor,
        CASE WHEN r.turn_order > r.turn_bet_order THEN r.turn_action END AS turn_resp_action,
        CASE WHEN r.turn_order > r.turn_bet_order THEN r.turn_allin END AS turn_resp_is_allin,
        COALESCE(r.turn_order > r.turn_bet_order, FALSE) AS faces_turn_bet,
        COALESCE(r.turn_action IN ('check', 'checks'), FALSE) AS player_checked_turn,
        r.flop_aggressor,
        COALESCE(r.flop_aggressor_checks_turn, FALSE) AS flop_agg_checks_turn,
        r.river_order IS NOT NULL AS reaches_river,
        r.river_bettor AS first_river_bettor,
        r.river_bet_order AS first_river_bet_order,
        CASE WHEN r.river_order > r.river_bet_order THEN r.river_action END AS river_resp_action,
        CASE WHEN r.river_order > r.river_bet_order THEN r.river_allin END AS river_resp_is_allin,
        COALESCE(r.river_order > r.river_bet_order, FALSE) AS faces_river_bet,
        COALESCE(r.river_action IN ('check', 'checks'), FALSE) AS player_checked_river
    FROM rows_joined r
    WHERE r.eligible
))SQL";

// The three computations over rows that already carry the base columns, read
// from the relation put in place of {{SOURCE}} (aliased src): the new rows of
// the insert, or the batch's stored rows in the updates. Each returns its
// source's columns and its own.

// The limp reactions, the isolator's position order and the nine position flags.
constexpr std::string_view LIMP_AND_POSITION_SELECT = R"SQL(SELECT o.*,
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
       o.lip_isolator_order AS isolator_position_order,
       COALESCE(o.reaches_flop AND o.position_order = o.lip_top_order_flop, FALSE) AS is_ip_postflop,
       COALESCE(o.reaches_flop AND o.position_order > o.first_pfr_position_order, FALSE) AS is_ip_vs_first_pfr,
       COALESCE(o.first_pfr IS NOT NULL AND o.first_pfr_position_order = o.lip_top_order_flop, FALSE)
           AS first_pfr_is_ip,
       COALESCE(o.is_isolated_pot AND o.reaches_flop AND o.position_order > o.lip_isolator_order, FALSE)
           AS is_ip_vs_isolator,
       COALESCE(o.is_isolated_pot AND o.isolator IS NOT NULL AND o.lip_isolator_order = o.lip_top_order_flop, FALSE)
           AS isolator_is_ip,
       COALESCE(o.last_flop_aggressor IS NOT NULL AND o.reaches_turn
                AND o.position_order > o.lip_flop_aggressor_order, FALSE) AS is_ip_vs_flop_aggressor,
       COALESCE(o.last_turn_aggressor IS NOT NULL AND o.reaches_river
                AND o.position_order > o.lip_turn_aggressor_order, FALSE) AS is_ip_vs_turn_aggressor,
       COALESCE(o.player_name = o.last_flop_aggressor AND o.position_order = o.lip_top_order_turn, FALSE)
           AS flop_aggressor_is_ip,
       COALESCE(o.player_name = o.last_turn_aggressor AND o.position_order = o.lip_top_order_river, FALSE)
           AS turn_aggressor_is_ip
FROM (
    -- Per row, the hand's highest position order among the players who reach
    -- each street, and the position orders of the hand's isolator and
    -- aggressors (0 when there is none or his position is not one of the six),
    -- as window aggregates over the hand's rows.
    SELECT src.*,
           MAX(src.position_order) FILTER (WHERE src.reaches_flop) OVER lip_hand AS lip_top_order_flop,
           MAX(src.position_order) FILTER (WHERE src.reaches_turn) OVER lip_hand AS lip_top_order_turn,
           MAX(src.position_order) FILTER (WHERE src.reaches_river) OVER lip_hand AS lip_top_order_river,
           COALESCE(MAX(src.position_order) FILTER (WHERE src.player_name = src.isolator) OVER lip_hand, 0)
               AS lip_isolator_order,
           COALESCE(MAX(src.position_order) FILTER (WHERE src.player_name = src.last_flop_aggressor) OVER lip_hand, 0)
               AS lip_flop_aggressor_order,
           COALESCE(MAX(src.position_order) FILTER (WHERE src.player_name = src.last_turn_aggressor) OVER lip_hand, 0)
               AS lip_turn_aggressor_order
    FROM {{SOURCE}} AS src
    WINDOW lip_hand AS (PARTITION BY src.hand_id)
) AS o)SQL";

// The 58 columns that build on each other, levels 1 to 4.
constexpr std::string_view LEVELS_SELECT = R"SQL(-- The levels build on each other within this one statement: each reads the
-- values the previous one has just computed, never stored ones.
WITH
-- Every action after the flop with the streets of the two before it by the
-- same player, in the order of the batch index (no sort).
lv_player_rows AS (
    SELECT hand_id, street, player, action, is_allin,
           LAG(street) OVER lv_by_player AS lv_previous_street,
           LAG(street, 2) OVER lv_by_player AS lv_street_two_before
    FROM batch_actions
    WHERE street IN ('flop', 'turn', 'river')
    WINDOW lv_by_player AS (PARTITION BY hand_id, player ORDER BY action_order)
),
-- Each player's first and second action on every street.
lv_player_streets AS (
    SELECT hand_id, player,
           MAX(action) FILTER (WHERE street = 'flop' AND lv_previous_street IS DISTINCT FROM 'flop') AS lv_flop_first,
           MAX(action) FILTER (WHERE street = 'flop' AND lv_previous_street = 'flop' AND lv_street_two_before IS DISTINCT FROM 'flop') AS lv_flop_second,
           BOOL_OR(COALESCE(is_allin, FALSE)) FILTER (WHERE street = 'flop' AND lv_previous_street = 'flop' AND lv_street_two_before IS DISTINCT FROM 'flop')
               AS lv_flop_second_allin,
           MAX(action) FILTER (WHERE street = 'turn' AND lv_previous_street IS DISTINCT FROM 'turn') AS lv_turn_first,
           MAX(action) FILTER (WHERE street = 'turn' AND lv_previous_street = 'turn' AND lv_street_two_before IS DISTINCT FROM 'turn') AS lv_turn_second,
           BOOL_OR(COALESCE(is_allin, FALSE)) FILTER (WHERE street = 'turn' AND lv_previous_street = 'turn' AND lv_street_two_before IS DISTINCT FROM 'turn')
               AS lv_turn_second_allin,
           MAX(action) FILTER (WHERE street = 'river' AND lv_previous_street IS DISTINCT FROM 'river') AS lv_river_first,
           MAX(action) FILTER (WHERE street = 'river' AND lv_previous_street = 'river' AND lv_street_two_before IS DISTINCT FROM 'river') AS lv_river_second,
           BOOL_OR(COALESCE(is_allin, FALSE)) FILTER (WHERE street = 'river' AND lv_previous_street = 'river' AND lv_street_two_before IS DISTINCT FROM 'river')
               AS lv_river_second_allin
    FROM lv_player_rows
    GROUP BY hand_id, player
),
-- Flop actions with the street's first bet and the last bet or raise before
-- each of them.
lv_flop_rows AS (
    SELECT hand_id, player, action_order,
           MIN(action_order) FILTER (WHERE action IN ('bet', 'bets')) OVER (PARTITION BY hand_id) AS lv_first_bet_order,
           MAX(action_order) FILTER (WHERE action IN ('bet', 'bets', 'raise', 'raises'))
               OVER (PARTITION BY hand_id ORDER BY action_order ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)
               AS lv_earlier_aggression_order
    FROM batch_actions
    WHERE street = 'flop'
),
-- Who made the last aggressive flop action before each player's first flop
-- action after the first bet.
lv_flop_targets AS (
    SELECT DISTINCT ON (r.hand_id, r.player) r.hand_id, r.player, agg.player AS lv_target
    FROM lv_flop_rows r
    LEFT JOIN batch_actions agg ON agg.hand_id = r.hand_id AND agg.street = 'flop'
                               AND agg.action_order = r.lv_earlier_aggression_order
    WHERE r.action_order > r.lv_first_bet_order
    ORDER BY r.hand_id, r.player, r.action_order
),
    lv_level1 AS (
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
               COALESCE(fat.lv_target = b.last_pfr, FALSE) AS flop_resp_targets_cbettor,
               COALESCE(ps.lv_flop_first IN ('check', 'checks') AND ps.lv_flop_second IS NOT NULL, FALSE)
                   AS check_and_faced_flop_bet,
               CASE WHEN ps.lv_flop_first IN ('check', 'checks') THEN ps.lv_flop_second END AS flop_check_resp_action,
               CASE WHEN ps.lv_flop_first IN ('check', 'checks') THEN COALESCE(ps.lv_flop_second_allin, FALSE) END
                   AS flop_check_resp_is_allin,
               COALESCE(ps.lv_flop_first IN ('bet', 'bets') AND ps.lv_flop_second IS NOT NULL, FALSE)
                   AS bet_and_faced_raise_flop,
               CASE WHEN ps.lv_flop_first IN ('bet', 'bets') THEN ps.lv_flop_second END AS post_bet_raise_flop_action,
               CASE WHEN ps.lv_flop_first IN ('bet', 'bets') THEN COALESCE(ps.lv_flop_second_allin, FALSE) END
                   AS post_bet_raise_flop_is_allin,
               COALESCE(ps.lv_flop_first IN ('bet', 'bets') AND ps.lv_flop_second IN ('fold', 'folds'), FALSE)
                   AS fold_after_bet_raise_flop,
               COALESCE(ps.lv_turn_first IN ('check', 'checks') AND ps.lv_turn_second IS NOT NULL, FALSE)
                   AS check_and_faced_turn_bet,
               CASE WHEN ps.lv_turn_first IN ('check', 'checks') THEN ps.lv_turn_second END AS turn_check_resp_action,
               CASE WHEN ps.lv_turn_first IN ('check', 'checks') THEN COALESCE(ps.lv_turn_second_allin, FALSE) END
                   AS turn_check_resp_is_allin,
               COALESCE(ps.lv_turn_first IN ('bet', 'bets') AND ps.lv_turn_second IS NOT NULL, FALSE)
                   AS bet_and_faced_raise_turn,
               CASE WHEN ps.lv_turn_first IN ('bet', 'bets') THEN ps.lv_turn_second END AS post_bet_raise_turn_action,
               CASE WHEN ps.lv_turn_first IN ('bet', 'bets') THEN COALESCE(ps.lv_turn_second_allin, FALSE) END
                   AS post_bet_raise_turn_is_allin,
               COALESCE(ps.lv_river_first IN ('check', 'checks') AND ps.lv_river_second IS NOT NULL, FALSE)
                   AS check_and_faced_river_bet,
               CASE WHEN ps.lv_river_first IN ('check', 'checks') THEN ps.lv_river_second END AS river_check_resp_action,
               CASE WHEN ps.lv_river_first IN ('check', 'checks') THEN COALESCE(ps.lv_river_second_allin, FALSE) END
                   AS river_check_resp_is_allin,
               COALESCE(ps.lv_river_first IN ('bet', 'bets') AND ps.lv_river_second IS NOT NULL, FALSE)
                   AS bet_and_faced_raise_river,
               CASE WHEN ps.lv_river_first IN ('bet', 'bets') THEN ps.lv_river_second END AS post_bet_raise_river_action,
               CASE WHEN ps.lv_river_first IN ('bet', 'bets') THEN COALESCE(ps.lv_river_second_allin, FALSE) END
                   AS post_bet_raise_river_is_allin
        FROM {{SOURCE}} AS b
        LEFT JOIN lv_player_streets ps ON ps.hand_id = b.hand_id AND ps.player = b.player_name
        LEFT JOIN lv_flop_targets fat ON fat.hand_id = b.hand_id AND fat.player = b.player_name
    ),
    lv_level2 AS (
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
        FROM lv_level1 l
    ),
    lv_level3 AS (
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
        FROM lv_level2 l
    ),
    lv_level4 AS (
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
        FROM lv_level3 l
    )
SELECT * FROM lv_level4)SQL";

// Hand reach, showdown, c-bet success and bets against a missed c-bet.
constexpr std::string_view LEVEL5_SELECT = R"SQL(SELECT h.*,
       COALESCE(h.is_cbet_flop AND h.is_last_pfr AND h.player_name = h.first_flop_bettor
                AND NOT h.hand_reaches_turn, FALSE) AS cbet_flop_success,
       COALESCE(h.is_cbet_turn AND h.is_last_pfr AND h.player_name = h.first_turn_bettor
                AND NOT h.hand_reaches_river, FALSE) AS cbet_turn_success,
       COALESCE(h.is_cbet_river AND h.is_last_pfr AND h.player_name = h.first_river_bettor
                AND NOT h.hand_went_to_showdown, FALSE) AS cbet_river_success,
       h.l5_flop_opp AS bet_vs_missed_cbet_flop_opp,
       h.l5_flop_opp AND COALESCE(h.player_name = h.first_flop_bettor, FALSE) AS bet_vs_missed_cbet_flop,
       h.l5_flop_opp AND COALESCE(h.player_name = h.first_flop_bettor, FALSE) AND NOT h.hand_reaches_turn
           AS bet_vs_missed_cbet_flop_success,
       h.l5_turn_opp AS bet_vs_missed_cbet_turn_opp,
       h.l5_turn_opp AND COALESCE(h.player_name = h.first_turn_bettor, FALSE) AS bet_vs_missed_cbet_turn,
       h.l5_turn_opp AND COALESCE(h.player_name = h.first_turn_bettor, FALSE) AND NOT h.hand_reaches_river
           AS bet_vs_missed_cbet_turn_success,
       h.l5_river_opp AS bet_vs_missed_cbet_river_opp,
       h.l5_river_opp AND COALESCE(h.player_name = h.first_river_bettor, FALSE) AS bet_vs_missed_cbet_river,
       h.l5_river_opp AND COALESCE(h.player_name = h.first_river_bettor, FALSE) AND NOT h.hand_went_to_showdown
           AS bet_vs_missed_cbet_river_success
FROM (
    SELECT w.*,
           COALESCE(w.pfr_checked_flop AND w.player_name <> w.last_pfr AND w.is_ip_postflop
                    AND w.reaches_flop, FALSE) AS l5_flop_opp,
           COALESCE(w.is_cbet_flop AND w.player_name <> w.last_flop_aggressor AND w.is_ip_postflop
                    AND w.reaches_turn AND w.flop_agg_checks_turn, FALSE) AS l5_turn_opp,
           COALESCE(w.is_cbet_turn AND w.player_name <> w.last_turn_aggressor AND w.is_ip_postflop
                    AND w.reaches_river AND w.turn_agg_checks_river, FALSE) AS l5_river_opp
    FROM (
        -- Hand-level values as window aggregates over the hand's rows; the
        -- raiser's first flop action and the turn aggressor's first river
        -- action are the check flags of their own rows.
        SELECT src.*,
               COALESCE(BOOL_OR(src.reaches_turn) OVER l5_hand, FALSE) AS hand_reaches_turn,
               COALESCE(BOOL_OR(src.reaches_river) OVER l5_hand, FALSE) AS hand_reaches_river,
               l5_sd.hand_id IS NOT NULL AS hand_went_to_showdown,
               COALESCE(BOOL_OR(src.player_checked_flop) FILTER (WHERE src.player_name = src.last_pfr) OVER l5_hand,
                        FALSE) AS pfr_checked_flop,
               COALESCE(BOOL_OR(src.player_checked_river)
                            FILTER (WHERE src.player_name = src.last_turn_aggressor) OVER l5_hand,
                        FALSE) AS turn_agg_checks_river
        FROM {{SOURCE}} AS src
        LEFT JOIN (SELECT DISTINCT hand_id FROM showdown
                    WHERE hand_id = ANY (ARRAY(SELECT DISTINCT hand_id FROM batch_players))) AS l5_sd
               ON l5_sd.hand_id = src.hand_id
        WINDOW l5_hand AS (PARTITION BY src.hand_id)
    ) AS w
) AS h)SQL";
// clang-format on

// The stored columns each update's computation reads (never its own).
constexpr std::array<std::string_view, 17> LIMP_AND_POSITION_INPUTS{"hand_id",
                                                                    "player_name",
                                                                    "position_order",
                                                                    "reaches_flop",
                                                                    "reaches_turn",
                                                                    "reaches_river",
                                                                    "first_pfr",
                                                                    "first_pfr_position_order",
                                                                    "is_isolated_pot",
                                                                    "isolator",
                                                                    "last_flop_aggressor",
                                                                    "last_turn_aggressor",
                                                                    "limp_faced_raise",
                                                                    "limp_response_action",
                                                                    "limp_response_is_allin",
                                                                    "iso_raise_is_nai",
                                                                    "iso_raise_is_ai"};

// The levels compute flags such as is_cbet_flop and is_cbet_turn themselves and read them from the
// level before, so those are not listed here. Listing one would put two columns of the same name
// into a level, because each level selects everything below it plus its own, and PostgreSQL would
// reject the reference as ambiguous. No column written by the limp and position update appears, so
// this update does not depend on that one.
constexpr std::array<std::string_view, 18> LEVELS_INPUTS{"hand_id",
                                                         "player_name",
                                                         "is_raised_pot",
                                                         "is_limped_pot",
                                                         "last_pfr",
                                                         "first_flop_bettor",
                                                         "last_flop_aggressor",
                                                         "first_turn_bettor",
                                                         "last_turn_aggressor",
                                                         "first_river_bettor",
                                                         "reaches_turn",
                                                         "reaches_river",
                                                         "faces_turn_bet",
                                                         "turn_resp_action",
                                                         "turn_resp_is_allin",
                                                         "faces_river_bet",
                                                         "river_resp_action",
                                                         "river_resp_is_allin"};

// Here is_ip_postflop comes from the limp and position update and the three is_cbet flags come
// from the levels update, so the level 5 statement gives right values only after both have run. It
// reads hand_reaches_turn, hand_reaches_river and pfr_checked_flop too, but works them out from
// the rows of the hand, so they must stay off this list.
constexpr std::array<std::string_view, 19> LEVEL5_INPUTS{"hand_id",
                                                         "player_name",
                                                         "is_last_pfr",
                                                         "last_pfr",
                                                         "last_flop_aggressor",
                                                         "last_turn_aggressor",
                                                         "first_flop_bettor",
                                                         "first_turn_bettor",
                                                         "first_river_bettor",
                                                         "reaches_flop",
                                                         "reaches_turn",
                                                         "reaches_river",
                                                         "is_ip_postflop",
                                                         "is_cbet_flop",
                                                         "is_cbet_turn",
                                                         "is_cbet_river",
                                                         "flop_agg_checks_turn",
                                                         "player_checked_flop",
                                                         "player_checked_river"};

// The mark stands once in each of the three templates, right before an alias, so what replaces it
// has to be something that can take one: the name of a common table expression or a subquery in
// parentheses.
constexpr std::string_view SOURCE_MARK = "{{SOURCE}}";

// Puts source in place of the mark and leaves the rest of the template as it is: with fresh_rows,
// FROM {{SOURCE}} AS src becomes FROM fresh_rows AS src. The template must contain the mark, and
// only the first one is replaced. The insert passes the name of the preceding expression, the
// updates pass the subquery from stored_rows().
std::string with_source(std::string_view select, std::string_view source) {
  const auto at = select.find(SOURCE_MARK);
  std::string out(select.substr(0, at));
  out += source;
  out += select.substr(at + SOURCE_MARK.size());
  return out;
}

// Makes a comma-separated list with the prefix before each name: hand_id and player_name with the
// prefix x. give x.hand_id, x.player_name. An empty range gives an empty string. The names go into
// the SQL as they are, without quoting, so they must be plain identifiers from the constant lists.
std::string joined(const auto& names, std::string_view prefix = {}) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += prefix;
    out += name;
  }
  return out;
}

// The batch's stored rows, each read by its key (a lookup per row however
// the planner sizes the table), with the address of the row.
std::string stored_rows(const auto& inputs) {
  // The OFFSET 0 keeps the planner from flattening the inner subquery into an ordinary join, and
  // so holds it to one key lookup per batch player. A player without a stored row produces
  // nothing, which is why an update cannot create rows. flag_ctid travels up through the
  // templates, since each of them passes on all columns of its source, and update_statement() uses
  // it to find the row again. The text contains $1, so whoever runs the update must bind the hand
  // ids.
  return "(SELECT f.* FROM batch_players bp CROSS JOIN LATERAL ("
         "SELECT x.ctid AS flag_ctid, " +
         joined(inputs, "x.") +
         " FROM hand_action_flags x WHERE x.hand_id = bp.hand_id AND x.player_name = bp.name "
         "OFFSET 0) AS f WHERE bp.hand_id = ANY ($1::text[]))";
}

// An update writes its columns back to the row it read, by its address, and
// only where a value differs.
std::string update_statement(std::string_view select, const auto& inputs, const auto& columns) {
  // Reading and writing happen in one statement because a ctid is just the row's present place: an
  // update moves the row, and an address kept for a later statement could point elsewhere.
  std::string sql = "UPDATE hand_action_flags AS t SET ";
  bool first = true;
  for (const auto& column : columns) {
    if (!first) sql += ", ";
    first = false;
    // The target column stands without the alias t, which PostgreSQL does not accept there:
    // did_limp_fold = s.did_limp_fold.
    sql += std::string(column) + " = s." + std::string(column);
  }
  // IS DISTINCT FROM compares the two column lists as rows and counts NULL as equal to NULL. A
  // plain not-equals test would give NULL when one pair holds a NULL and no other pair differs,
  // and the row would be skipped even though a value had become NULL. Rows that already hold the
  // right values are not written, which spares a new row version for each of them.
  sql += "\nFROM (\n" + with_source(select, stored_rows(inputs)) +
         "\n) AS s\nWHERE t.ctid = s.flag_ctid AND (" + joined(columns, "t.") +
         ") IS DISTINCT FROM (" + joined(columns, "s.") + ")";
  return sql;
}

// The order of this list decides which value lands in which column: the insert uses it for its
// target list and for its SELECT, and the binary copy out of a worker relies on it to match
// flag_columns(), which names the columns of the copy in. Taking them all from
// HAND_ACTION_FLAGS_COLUMNS keeps them in step when a column is added.
std::string all_columns() {
  std::vector<std::string_view> names;
  for (const auto& column : HAND_ACTION_FLAGS_COLUMNS) names.push_back(column.name);
  return joined(names);
}

// New rows are written once and complete: the base values, then the same
// three computations the updates run over stored rows, chained over them.
// The statement returns how many batch rows get flags and how many of them it
// inserted.
std::string insert_statement() {
  // BASE_ROWS opens the WITH and ends on the closing bracket of fresh_rows, so each further
  // expression starts with a comma. The chain runs fresh_rows, with_limp_and_position,
  // with_levels, complete_rows, and each link passes on all columns it read, so that the last one
  // has a value for each name in all_columns(). Level 5 has to stay at the end: it reads
  // is_ip_postflop from the first computation and the c-bet flags from the second.
  std::string sql(BASE_ROWS);
  sql += ",\nwith_limp_and_position AS (\n" + with_source(LIMP_AND_POSITION_SELECT, "fresh_rows") +
         "\n)";
  sql += ",\nwith_levels AS (\n" + with_source(LEVELS_SELECT, "with_limp_and_position") + "\n)";
  sql += ",\ncomplete_rows AS (\n" + with_source(LEVEL5_SELECT, "with_levels") + "\n)";
  // A row that exists already is left as it is by ON CONFLICT and does not appear in RETURNING, so
  // the two counts show whether the batch was new. With 60 batch players in eligible hands and 54
  // rows inserted, the result is 60 and 54, and run_batch_steps() goes on to the updates. Players
  // of hands that batch_hands leaves out count in neither number.
  sql +=
      ",\ninserted AS (\nINSERT INTO hand_action_flags (" + all_columns() + ")\nSELECT " +
      all_columns() +
      " FROM complete_rows\nON CONFLICT (hand_id, player_name) DO NOTHING\nRETURNING 1\n)\n"
      // Counted from the batch tables so that complete_rows, read once, is
      // never materialised.
      "SELECT (SELECT count(*) FROM batch_players bp JOIN batch_hands h ON h.hand_id = bp.hand_id) "
      "AS batch_rows, "
      "(SELECT count(*) FROM inserted) AS inserted_rows";
  return sql;
}

// The text is built on first use and kept in a function-local static, whose initialisation C++
// runs once even when threads race for it. The constants below are views into these strings, so
// the strings have to live on after the call; returning a temporary here would leave the views
// dangling.
const std::string& insert_sql() {
  static const std::string sql = insert_statement();
  return sql;
}
const std::string& limp_and_position_sql() {
  // The first argument is the rule, the second what it may read from the table and the third what
  // it writes back. A column that the template computes but the third list lacks is lost without
  // an error, as s simply has more columns than the update uses.
  static const std::string sql = update_statement(
      LIMP_AND_POSITION_SELECT, LIMP_AND_POSITION_INPUTS, haf::LIMP_AND_POSITION_COLUMNS);
  return sql;
}
const std::string& levels_sql() {
  static const std::string sql =
      update_statement(LEVELS_SELECT, LEVELS_INPUTS, haf::LEVELS_COLUMNS);
  return sql;
}
const std::string& level5_sql() {
  // Besides its stored columns this template reads showdown and batch_players directly, so
  // hand_went_to_showdown reflects the showdown rows present when the update runs.
  static const std::string sql =
      update_statement(LEVEL5_SELECT, LEVEL5_INPUTS, haf::LEVEL5_COLUMNS);
  return sql;
}

}  // namespace

namespace hand_action_flags {

// These four are set when the program starts, by running the builders, and not at compile time.
// Code that runs in the static initialisation of another source file cannot rely on them having
// their text yet.
extern const std::string_view SQL_INSERT_BASE = insert_sql();
extern const std::string_view SQL_UPDATE_LIMP_AND_IP_V2 = limp_and_position_sql();
extern const std::string_view SQL_UPDATE_LEVELS_1_TO_4 = levels_sql();
extern const std::string_view SQL_UPDATE_LEVEL5_CBET_SUCCESS_MISSED = level5_sql();

}  // namespace hand_action_flags

namespace {

std::shared_ptr<spdlog::logger> log() {
  static const auto logger = get_logger("database.hand_action_flags");
  return logger;
}

// Rounds to milliseconds, halves away from zero: 1.23456 becomes 1234.56, then 1235, then 1.235.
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
  // Reached only when the step returned normally, so a step that throws leaves no entry. A step
  // whose body decides to do nothing still gets one near zero, which keeps the list of steps the
  // same for each batch.
  context.timings.emplace_back(std::string(name), round3(took.count()));
}

using PlannerSettings = std::vector<std::pair<std::string_view, std::string>>;

// Sets the fill's planner settings for the transaction; returns the caller's.
PlannerSettings apply_fill_planner_settings(pg::Connection& cursor) {
  // Reads each setting before changing it, so that restore_planner_settings() can put back the
  // caller's value and not the server default. The third argument of set_config is true, which
  // limits the change to the current transaction: a commit or rollback ends it even if the restore
  // is never reached, and a pooled connection does not carry it on.
  PlannerSettings previous;
  for (const auto& [name, value] : haf::FILL_PLANNER_SETTINGS) {
    previous.emplace_back(name,
                          cursor.exec("SELECT current_setting($1)", name).scalar<std::string>());
    cursor.exec("SELECT set_config($1, $2, true)", name, value);
  }
  return previous;
}

void restore_planner_settings(pg::Connection& cursor, const PlannerSettings& previous) {
  // Also local to the transaction. This runs when the steps have succeeded; after a failed
  // statement PostgreSQL refuses further commands until a rollback, and that rollback undoes the
  // settings itself.
  for (const auto& [name, value] : previous)
    cursor.exec("SELECT set_config($1, $2, true)", name, value);
}

void run_batch_steps(FlagBatchContext& context) {
  pg::Connection& cursor = context.cursor;
  const std::vector<std::string>& ids = context.hand_ids;
  // Planner settings for the fill's own statements; the caller's values come
  // back when they are done.
  const PlannerSettings previous = apply_fill_planner_settings(cursor);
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
  bool all_rows_new = false;
  run_step(context, haf::STEP_INSERT_BASE, [&] {
    auto counts = cursor.exec(haf::SQL_INSERT_BASE);
    // The first value is the number of rows that the batch should have, the second the number just
    // inserted. Both are zero when no hand of the batch is eligible; they are then equal, and the
    // updates are skipped as well.
    all_rows_new = counts[0].get<long long>(0) == counts[0].get<long long>(1);
  });
  // When every row of the batch has just been inserted, the insert has
  // already written what the updates compute: they would change nothing.
  // Rows that were there before keep their base columns and get the updates.
  run_step(context, haf::STEP_UPDATE_LIMP_AND_IP, [&] {
    // One row that was there before is enough to run the update for the whole batch. It takes the
    // stored base columns as given and recomputes just the limp and position flags from them; rows
    // inserted a moment ago are read too but, holding the right values already, are not written.
    if (!all_rows_new) cursor.exec(haf::SQL_UPDATE_LIMP_AND_IP_V2, ids);
  });
  run_step(context, haf::STEP_UPDATE_LEVELS_1_TO_4, [&] {
    // Could stand before or after the limp update, as neither reads a column that the other
    // writes, but must come before level 5, which takes the stored c-bet flags.
    if (!all_rows_new) cursor.exec(haf::SQL_UPDATE_LEVELS_1_TO_4, ids);
  });
  run_step(context, haf::STEP_UPDATE_LEVEL5, [&] {
    // Last, because it reads what both updates above have stored. A transaction sees its own
    // earlier writes, so no commit is needed in between.
    if (!all_rows_new) cursor.exec(haf::SQL_UPDATE_LEVEL5_CBET_SUCCESS_MISSED, ids);
  });
  restore_planner_settings(cursor, previous);
}

// What one batch of the parallel fill hands back to the calling thread.
struct BatchOutcome {
  std::size_t index = 0;
  std::size_t size = 0;
  FlagStepTimings timings;
  // Set when the batch failed. An exception cannot cross from a pool thread by itself, so it is
  // carried here and raised on the calling thread.
  std::exception_ptr error;
};

// Runs one batch in a transaction of its own on a pooled connection. An exception from the
// connection, the fill or the commit ends up in outcome.error and does not leave the function,
// because this also runs as a thread pool task, where the calling thread could not catch it. The
// commit belongs to the batch alone, so batches that finished stay in the table when a later one
// fails.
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

// Adds seconds by step name and keeps names in the order in which they first appeared. A total
// with insert at 1.2 and a batch with insert at 0.8 and level5 at 0.1 give insert 2.0 and level5
// 0.1. Batches that ran side by side are summed, so the total can exceed the time that passed on
// the clock. The linear search is enough for a list of a few steps.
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

// One batch with its log lines; a failure is logged and raised unchanged.
std::optional<FlagStepTimings> run_logged_batch(
    pg::Connection& cursor, const std::vector<std::string>& hand_ids, bool collect_timings,
    const std::function<void(FlagBatchContext&)>& fill) {
  VLOG_INFO(log(), "Populating hand_action_flags for {} hands", hand_ids.size());
  FlagBatchContext context{cursor, hand_ids, collect_timings, {}};
  try {
    fill(context);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error populating hand_action_flags: {}", e.what());
    // A bare throw raises the same exception with its type intact, so the caller can still tell
    // database errors from others.
    throw;
  }
  VLOG_INFO(log(), "Populated hand_action_flags for {} hands", hand_ids.size());
  // Without timings the caller gets nullopt, not an empty list, so the two cases can be told
  // apart.
  if (!collect_timings) return std::nullopt;
  return std::move(context.timings);
}

}  // namespace

// Fills one batch in the caller's transaction and leaves the commit to the caller. An empty batch
// touches no table: it logs a line and returns an empty list when timings were asked for and
// nullopt otherwise. A failure is logged and thrown on; if it came from a statement, PostgreSQL
// has aborted the transaction and the caller has to roll back.
std::optional<FlagStepTimings> populate_flags_for_hands(pg::Connection& cursor,
                                                        const std::vector<std::string>& hand_ids,
                                                        bool collect_timings) {
  if (hand_ids.empty()) {
    VLOG_INFO(log(), "No hand_ids to process for hand_action_flags");
    return collect_timings ? std::optional<FlagStepTimings>(FlagStepTimings{}) : std::nullopt;
  }
  return run_logged_batch(cursor, hand_ids, collect_timings, run_batch_steps);
}

// std::thread::hardware_concurrency() returns 0 when it cannot tell, which is taken as two
// processors. The count is limited to 1024 before the cast so that a large unsigned value cannot
// turn negative, then to MAX_DEFAULT_WORKERS. One processor gives one worker, and the outer max
// keeps the result at 1 or more whatever the limit is.
int default_flag_workers(unsigned int processor_count) {
  const int count =
      processor_count == 0 ? 2 : static_cast<int>(std::min<unsigned int>(processor_count, 1024));
  return std::max(1, std::min(haf::MAX_DEFAULT_WORKERS, count));
}

// Splits the hands into batches and runs each in its own transaction, so the result is not all or
// nothing: after an exception the batches that succeeded stay committed. With one worker the
// batches run in turn on the calling thread and the first error stops the run. With more, the
// remaining batches are still run and the first error to arrive is raised at the end.
ParallelFlagsResult populate_flags_parallel(const std::vector<std::string>& hand_ids,
                                            std::size_t batch_size, std::optional<int> workers,
                                            bool collect_timings,
                                            const FlagProgressCallback& progress_callback) {
  ParallelFlagsResult result;
  // Comes before the check of batch_size, so an empty list returns the default result even with a
  // batch size of 0.
  if (hand_ids.empty()) return result;
  // The loop below advances by batch_size and would never end with 0.
  if (batch_size == 0) throw ValueError("batch_size must be at least 1");

  // An explicit count below 1 is raised to 1 and is otherwise taken as given, without the
  // default's upper limit.
  result.workers =
      std::max(1, workers ? *workers : default_flag_workers(std::thread::hardware_concurrency()));

  std::vector<std::vector<std::string>> slices;
  // Consecutive runs of ids in the given order: 2500 ids with a batch size of 1000 give slices of
  // 1000, 1000 and 500.
  for (std::size_t start = 0; start < hand_ids.size(); start += batch_size) {
    const std::size_t end = std::min(hand_ids.size(), start + batch_size);
    slices.emplace_back(hand_ids.begin() + static_cast<std::ptrdiff_t>(start),
                        hand_ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  result.batches = slices.size();

  const std::size_t total = hand_ids.size();
  // Books a successful batch. It runs on the calling thread in both modes, so result needs no lock
  // and the progress callback is not called from a pool thread. With batches of 1000, 1000 and 500
  // hands the callback could see 1000, 1500 and 2500 of 2500, as the short batch may finish
  // second.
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
  // Each slice leaves one outcome here, failed or not; the loop below counts on that to know when
  // to stop waiting.
  std::deque<BatchOutcome> done;
  {
    // Declared after the mutex, the condition variable and the queue, so it is destroyed before
    // them; the pool's destructor waits for its tasks, and these hold references to all three.
    QThreadPool pool;
    pool.setMaxThreadCount(result.workers);
    for (std::size_t i = 0; i < slices.size(); ++i) {
      // The loop index is captured by value because it moves on while the task waits for a thread;
      // the rest is captured by reference and outlives the pool.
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
        // The first failure to arrive wins, which need not be the batch with the lowest index;
        // later ones are dropped. A failed batch adds nothing to hands_processed and makes no
        // progress call.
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

// Drops the table with its rows and indexes and creates it empty, with the primary key but without
// the other indexes, so a bulk fill does not have to maintain them. There is no CASCADE:
// PostgreSQL refuses the drop while a view or another object depends on the table. Nothing is
// committed here, so both statements take effect together when the caller commits.
void recreate_hand_action_flags_table(pg::Connection& connection) {
  connection.exec("DROP TABLE IF EXISTS hand_action_flags");
  connection.exec_script(haf::SQL_CREATE_TABLE);
}

// After a fill, building each index in one pass over the finished rows costs less than keeping it
// current row by row. ANALYZE then gives the planner statistics at once, without waiting for
// autovacuum. The commit is left to the caller.
void build_hand_action_flags_indexes(pg::Connection& connection) {
  connection.exec_script(haf::SQL_CREATE_INDEXES);
  connection.exec("ANALYZE hand_action_flags");
}

// Builds the table anew from all hands in three stages, each with its own transactions: an empty
// table, the parallel fill, then the indexes. Between them other sessions can see a table that is
// empty or partly filled. An exception in the fill leaves the table with the batches committed so
// far and skips the index stage.
FlagRebuildResult rebuild_hand_action_flags(std::size_t batch_size, std::optional<int> workers,
                                            const FlagProgressCallback& progress_callback) {
  const auto start = std::chrono::steady_clock::now();
  FlagRebuildResult result;
  {
    auto connection = get_postgres_connection();
    recreate_hand_action_flags_table(*connection);
    // The fill's batches take connections of their own, which cannot see the new table, and would
    // wait on its lock, until this commit.
    connection->commit();
  }
  std::vector<std::string> hand_ids;
  {
    auto connection = get_postgres_connection();
    // The order puts neighbouring ids into the same batch and makes the batches the same from run
    // to run while hands does not change.
    auto rows = connection->exec("SELECT DISTINCT hand_id FROM hands ORDER BY hand_id");
    hand_ids.reserve(static_cast<std::size_t>(rows.rows()));
    // Copied into strings, because the list of ids outlives the query result.
    for (const auto& row : rows) hand_ids.emplace_back(row[0].view());
    connection->commit();
  }
  const auto fill_start = std::chrono::steady_clock::now();
  result.fill = populate_flags_parallel(hand_ids, batch_size, workers, true, progress_callback);
  result.fill_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - fill_start).count();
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

// ---------------------------------------------------------------------------
// Flag rows computed on other connections from the batch's own rows

namespace {

// Session-local tables named like the permanent ones the fill reads and
// writes. A session looks a table name up in its own temporary schema before
// the others, so on a worker connection the fill's statements, unchanged,
// read and write these. Built like the permanent tables (same column types,
// collations, NOT NULL and defaults), so that the same COPY text gives the
// same values; the flags table gets its key for the insert's conflict rule.
constexpr std::string_view SQL_CREATE_WORKER_TABLES =
    R"SQL(DROP TABLE IF EXISTS pg_temp.hands, pg_temp.players, pg_temp.actions, pg_temp.showdown, pg_temp.hand_action_flags;
CREATE TEMP TABLE hands (LIKE hands INCLUDING DEFAULTS);
CREATE TEMP TABLE players (LIKE players INCLUDING DEFAULTS);
CREATE TEMP TABLE actions (LIKE actions INCLUDING DEFAULTS);
CREATE TEMP TABLE showdown (LIKE showdown INCLUDING DEFAULTS);
CREATE TEMP TABLE hand_action_flags (LIKE hand_action_flags INCLUDING DEFAULTS);
ALTER TABLE pg_temp.hand_action_flags ADD PRIMARY KEY (hand_id, player_name))SQL";

// The tables a worker stands in for, the flags table (with its key) last.
constexpr std::array<std::string_view, 5> WORKER_TABLES = {"hands", "players", "actions",
                                                           "showdown", "hand_action_flags"};

// Whether some row of the batch is stored already, by key lookups.
constexpr std::string_view SQL_BATCH_HAS_STORED_ROWS =
    "SELECT EXISTS (SELECT 1 FROM unnest($1::text[]) AS ids(hand_id) CROSS JOIN LATERAL "
    "(SELECT 1 FROM hand_action_flags f WHERE f.hand_id = ids.hand_id LIMIT 1) AS stored)";

constexpr std::string_view WORKER_ROWS_SAVEPOINT = "sp_hand_action_flags_worker_rows";
constexpr std::string_view STEP_WORKER_TABLES = "flags.worker_tables";

const std::string& worker_copy_out_sql() {
  static const std::string sql =
      "COPY (SELECT " + all_columns() +
      " FROM pg_temp.hand_action_flags ORDER BY hand_id, player_name) TO STDOUT (FORMAT binary)";
  return sql;
}

const std::vector<std::string>& flag_columns() {
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> out;
    for (const auto& column : HAND_ACTION_FLAGS_COLUMNS) out.emplace_back(column.name);
    return out;
  }();
  return columns;
}

// Picks the rows of one table that belong to a slice by looking up each row's hand id. Rows keep
// their order, and a row whose hand is not in the batch is left out. Each slice scans the full
// list of rows; that is plain memory work which the slices do side by side.
template <class Row>
std::vector<Row> rows_of_slice(const std::vector<Row>& rows,
                               const std::unordered_map<std::string_view, std::size_t>& slice_of,
                               std::size_t slice) {
  std::vector<Row> out;
  for (const Row& row : rows) {
    const auto it = slice_of.find(row.hand_id);
    if (it != slice_of.end() && it->second == slice) out.push_back(row);
  }
  return out;
}

// What one worker sends back.
struct SliceOutcome {
  std::size_t slice = 0;
  std::string rows;  // COPY binary
  // Zero when no hand of the slice gets flag rows; the consumer then skips the copy.
  long long row_count = 0;
  FlagStepTimings timings;
  std::exception_ptr error;
};

}  // namespace

struct FlagRowsJob::State {
  // Held by reference, not copied: the caller must keep the import rows alive and unchanged while
  // workers can still read them, which is until the job is destroyed.
  const ImportRows& rows;
  std::vector<std::string> hand_ids;
  // Fixed once the tasks have started. The keys of slice_of are views into these strings, so
  // changing a slice afterwards would break the lookups and race with the workers.
  std::vector<std::vector<std::string>> slices;
  std::unordered_map<std::string_view, std::size_t> slice_of;

  // Guards done and, through next(), taken. The ids, the slices and the slice map are read by the
  // tasks without a lock, because nothing writes them after the constructor has started the first
  // task.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<SliceOutcome> done;
  std::size_t taken = 0;  // outcomes handed to the consumer

  // Last: destroyed (and so waited for) before everything its tasks use.
  QThreadPool pool;

  std::shared_ptr<const std::string> worker_tables;

  State(const ImportRows& batch_rows, std::vector<std::string> ids,
        std::shared_ptr<const std::string> tables)
      : rows(batch_rows), hand_ids(std::move(ids)), worker_tables(std::move(tables)) {}

  // Works out one slice's flag rows in a session of its own and returns them as bytes. Another
  // connection cannot see rows that the importing transaction has not committed, so the input
  // comes from memory: the slice's rows are copied into temporary tables that carry the permanent
  // names, and the ordinary batch steps run over them. Errors are caught and returned in the
  // outcome, so a failed slice still gives the consumer something to receive and does not leave it
  // waiting.
  SliceOutcome compute(std::size_t slice) const {
    SliceOutcome outcome;
    outcome.slice = slice;
    try {
      const auto start = std::chrono::steady_clock::now();
      auto connection = get_postgres_connection();
      pg::Connection& worker = *connection;
      worker.exec("SET LOCAL work_mem = '64MB'");
      if (worker_tables) {
        // The prepared script spells out column types and defaults, so it does not have to look up
        // the permanent tables' definitions with LIKE and runs without the lock timeout.
        worker.exec_script(*worker_tables);
      } else {
        // The stand-ins copy the permanent tables' definitions, which waits
        // for any session that holds one of those tables exclusively,
        // possibly the very transaction waiting for these rows: give up soon
        // instead, the caller then fills the batch itself.
        worker.exec("SET LOCAL lock_timeout = '2s'");
        worker.exec_script(SQL_CREATE_WORKER_TABLES);
        // Zero turns the timeout off again, so it applies to the LIKE clauses alone and not to the
        // copies and the fill that follow.
        worker.exec("SET LOCAL lock_timeout = 0");
      }
      copy_hands(worker, rows_of_slice(rows.hands, slice_of, slice));
      copy_players(worker, rows_of_slice(rows.players, slice_of, slice));
      copy_actions(worker, rows_of_slice(rows.actions, slice_of, slice));
      copy_showdown(worker, rows_of_slice(rows.showdown, slice_of, slice));
      double tables_s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      FlagBatchContext context{worker, slices[slice], true, {}};
      run_batch_steps(context);
      const auto out_start = std::chrono::steady_clock::now();
      // Writes the rows into outcome.rows and returns their number. It has to come before the
      // rollback, which removes the temporary tables together with their content.
      outcome.row_count = worker.copy_out(worker_copy_out_sql(), outcome.rows);
      tables_s +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - out_start).count();
      // Nothing of the worker's session outlives the slice.
      worker.rollback();
      outcome.timings = std::move(context.timings);
      outcome.timings.emplace_back(std::string(STEP_WORKER_TABLES), round3(tables_s));
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  }

  // The next outcome in slice order: the slices follow the batch's order, so
  // the rows reach the table's key in the order the batch was written.
  SliceOutcome next() {
    // Waits for the outcome whose slice number equals taken. If slice 2 finishes first, it stays
    // in the queue while the caller waits for 0 and then for 1. Only one thread may consume, and
    // no more than slices.size() calls may be made, since a further call would wait for an outcome
    // that never comes.
    std::unique_lock lock(mutex);
    // Searched anew on each wake-up, because a push_back on the deque invalidates iterators. The
    // one that ends the wait stays valid, as the lock is held from the last search to the erase.
    auto it = done.end();
    ready.wait(lock, [&] {
      it = std::find_if(done.begin(), done.end(),
                        [&](const SliceOutcome& o) { return o.slice == taken; });
      return it != done.end();
    });
    SliceOutcome outcome = std::move(*it);
    done.erase(it);
    ++taken;
    return outcome;
  }

  void wait_all() { pool.waitForDone(); }
};

// Half the processors, kept between 2 and 8: 4 give 2, 12 give 6, and 64 give 32, cut to 8. One
// processor halves to 0 and is raised to 2. An unknown count, passed as 0, also gives 2. The limit
// of 1024 keeps the cast within int.
int default_flag_row_workers(unsigned int processor_count) {
  if (processor_count == 0) return 2;
  return std::clamp(static_cast<int>(std::min<unsigned int>(processor_count, 1024)) / 2, 2, 8);
}

std::string flag_worker_tables_sql(pg::Connection& conn) {
  std::vector<std::string> names(WORKER_TABLES.begin(), WORKER_TABLES.end());
  // For each table the query joins its columns in attnum order into one CREATE TEMP TABLE
  // statement; a BOOLEAN NOT NULL DEFAULT FALSE column such as is_raised_pot comes out as
  // is_raised_pot boolean NOT NULL DEFAULT false. Collation, NOT NULL and default are added only
  // where the column has them, and dropped columns are left out. The name is looked up in
  // current_schema(), so a temporary table of the same name in this session is not taken for the
  // permanent one.
  const pg::Result result = conn.exec(
      "SELECT 'CREATE TEMP TABLE ' || quote_ident(t.relname) || ' (' || string_agg("
      "  quote_ident(a.attname) || ' ' || format_type(a.atttypid, a.atttypmod)"
      "  || CASE WHEN a.attcollation <> 0"
      "       THEN ' COLLATE ' || a.attcollation::regcollation::text ELSE '' END"
      "  || CASE WHEN a.attnotnull THEN ' NOT NULL' ELSE '' END"
      "  || COALESCE(' DEFAULT ' || pg_get_expr(d.adbin, d.adrelid), ''),"
      "  ', ' ORDER BY a.attnum) || ')'"
      " FROM unnest($1::text[]) WITH ORDINALITY AS n(name, ord)"
      " JOIN pg_class t"
      "   ON t.oid = to_regclass(quote_ident(current_schema()) || '.' || quote_ident(n.name))"
      " JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped"
      " LEFT JOIN pg_attrdef d ON d.adrelid = t.oid AND d.adnum = a.attnum"
      " GROUP BY n.ord, t.relname ORDER BY n.ord",
      names);
  if (result.rows() != static_cast<int>(WORKER_TABLES.size())) {
    throw pg::DatabaseError("the tables of the flag fill are missing");
  }
  // The text begins with DROP TABLE IF EXISTS pg_temp.hands, pg_temp.players and so on, for a
  // session that still has such tables. The pg_temp prefix matters: without it the drop would
  // reach the permanent tables when no temporary ones exist.
  std::string sql = "DROP TABLE IF EXISTS";
  for (std::size_t i = 0; i < WORKER_TABLES.size(); ++i) {
    sql += std::string(i ? ", " : " ") + "pg_temp." + std::string(WORKER_TABLES[i]);
  }
  for (const auto& row : result) sql += ";\n" + row.get<std::string>(0);
  // The key is not among the column definitions, so it is added here; the ON CONFLICT clause of
  // the insert needs a unique index on these two columns and fails without one.
  return sql + ";\nALTER TABLE pg_temp.hand_action_flags ADD PRIMARY KEY (hand_id, player_name)";
}

// Splits the batch into contiguous slices and starts one task per slice right away, so the flag
// rows are being computed while the caller goes on with its own work. The import rows must be
// complete before this and stay unchanged, because the tasks read them at once.
FlagRowsJob::FlagRowsJob(const ImportRows& rows, std::vector<std::string> hand_ids,
                         std::optional<int> workers,
                         std::shared_ptr<const std::string> worker_tables)
    : m_state(std::make_unique<State>(rows, std::move(hand_ids), std::move(worker_tables))) {
  State& state = *m_state;
  const std::size_t count = state.hand_ids.size();
  const int wanted = std::max(
      1, workers ? *workers : default_flag_row_workers(std::thread::hardware_concurrency()));
  // No more slices than hands, so no slice is empty; without hands there are none, and the
  // constructor returns before it starts a task.
  const std::size_t slices = std::min<std::size_t>(static_cast<std::size_t>(wanted), count);
  for (std::size_t k = 0; k < slices; ++k) {
    // Spreads the remainder without gaps or overlaps: 10 hands in 3 slices give the ranges 0 to 3,
    // 3 to 6 and 6 to 10, the end not included. Each end is computed by the formula for the next
    // beginning, so the slices meet exactly.
    const std::size_t begin = count * k / slices;
    const std::size_t end = count * (k + 1) / slices;
    state.slices.emplace_back(state.hand_ids.begin() + static_cast<std::ptrdiff_t>(begin),
                              state.hand_ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  state.slice_of.reserve(count);
  // emplace keeps the first entry, so an id listed twice belongs to its first slice and its rows
  // are copied into one slice only. All slices exist before this loop starts, as the keys point to
  // their strings.
  for (std::size_t k = 0; k < state.slices.size(); ++k)
    for (const std::string& id : state.slices[k]) state.slice_of.emplace(id, k);
  if (state.slices.empty()) return;
  state.pool.setMaxThreadCount(static_cast<int>(state.slices.size()));
  for (std::size_t k = 0; k < state.slices.size(); ++k) {
    state.pool.start([&state, k] {
      SliceOutcome outcome = state.compute(k);
      std::lock_guard lock(state.mutex);
      state.done.push_back(std::move(outcome));
      state.ready.notify_one();
    });
  }
}

// Blocks until the last task has ended, even when the outcomes were never fetched: the tasks use
// the state and the caller's import rows, and both may go away right after.
FlagRowsJob::~FlagRowsJob() {
  m_state->wait_all();
}

const std::vector<std::string>& FlagRowsJob::hand_ids() const {
  return m_state->hand_ids;
}

// The number of slices, which can be lower than the number asked for, and is 0 for an empty batch.
int FlagRowsJob::workers() const {
  return static_cast<int>(m_state->slices.size());
}

namespace {

// The worker path of one batch on the caller's connection. Returns false,
// with nothing of the batch written, when the batch must be done by the
// plain batch run instead.
bool fill_from_worker_rows(FlagBatchContext& context, FlagRowsJob::State& job) {
  pg::Connection& cursor = context.cursor;
  // The order counts as well as the content: the same ids in another order are treated as other
  // hands. Using rows of other hands would store flags that the caller did not ask for and leave
  // out those it did.
  if (job.hand_ids != context.hand_ids) {
    VLOG_WARNING(log(), "hand_action_flags: rows computed for other hands; filling here");
    job.wait_all();
    return false;
  }
  bool stored = false;
  {
    // The check runs under the fill's planner settings and puts the caller's back at once;
    // otherwise a plain run after it would save the changed values as the caller's own.
    const PlannerSettings previous = apply_fill_planner_settings(cursor);
    stored = cursor.exec(SQL_BATCH_HAS_STORED_ROWS, context.hand_ids).scalar<bool>();
    restore_planner_settings(cursor, previous);
  }
  // COPY has no ON CONFLICT rule, so one existing key would fail the whole copy. The plain run
  // handles stored rows by leaving their base columns and updating the rest.
  if (stored) {
    VLOG_DEBUG(log(), "hand_action_flags: some rows of the batch exist; filling here");
    job.wait_all();
    return false;
  }
  using Clock = std::chrono::steady_clock;
  double wait_s = 0.0, copy_s = 0.0;
  FlagStepTimings worker_steps;
  // Slices are written as they arrive, so a later one can fail when earlier ones are in the table
  // already. The savepoint lets those be undone without losing the caller's other work in the same
  // transaction.
  pg::Savepoint savepoint(cursor, std::string(WORKER_ROWS_SAVEPOINT));
  for (std::size_t received = 0; received < job.slices.size(); ++received) {
    auto start = Clock::now();
    SliceOutcome outcome = job.next();
    wait_s += std::chrono::duration<double>(Clock::now() - start).count();
    if (outcome.error) {
      try {
        std::rethrow_exception(outcome.error);
      } catch (const std::exception& e) {
        VLOG_WARNING(log(), "hand_action_flags: worker rows failed ({}); filling here", e.what());
      } catch (...) {
        VLOG_WARNING(log(), "hand_action_flags: worker rows failed; filling here");
      }
      job.wait_all();
      // A rollback to a savepoint takes back the slices copied so far but keeps the savepoint
      // itself, so it is released as well. The table is then as it was on entry, ready for the
      // plain run.
      savepoint.rollback();
      savepoint.release();
      return false;
    }
    add_timings(worker_steps, outcome.timings);
    start = Clock::now();
    // A slice whose hands get no flags is passed over. An exception from the copy itself is not
    // turned into a return of false; it leaves the function and reaches the caller through
    // run_logged_batch().
    if (outcome.row_count > 0)
      cursor.copy_binary_from_stdin("hand_action_flags", flag_columns(), outcome.rows);
    copy_s += std::chrono::duration<double>(Clock::now() - start).count();
  }
  savepoint.release();
  if (context.collect_timings) {
    // Lists the steps in the order of STEP_NAMES, with 0.0 for one that no worker reported, and
    // then the figures that belong to this path: worker tables, waiting and copying. The step
    // times are sums over slices that ran at the same time, so together they can exceed what the
    // batch took.
    context.timings.clear();
    for (const std::string_view name : haf::STEP_NAMES) {
      auto it = std::find_if(worker_steps.begin(), worker_steps.end(),
                             [&](const auto& entry) { return entry.first == name; });
      context.timings.emplace_back(std::string(name),
                                   round3(it == worker_steps.end() ? 0.0 : it->second));
    }
    auto tables = std::find_if(worker_steps.begin(), worker_steps.end(),
                               [](const auto& entry) { return entry.first == STEP_WORKER_TABLES; });
    if (tables != worker_steps.end())
      context.timings.emplace_back(tables->first, round3(tables->second));
    context.timings.emplace_back(std::string(haf::STEP_WAIT_WORKER_ROWS), round3(wait_s));
    context.timings.emplace_back(std::string(haf::STEP_COPY_WORKER_ROWS), round3(copy_s));
  }
  return true;
}

}  // namespace

// Stores the rows of a job started earlier if it can. When fill_from_worker_rows() returns false
// it has left nothing of the batch in the table, and the plain steps run here on the same
// connection, so a failing worker costs time and a warning but does not by itself fail the batch.
// The job is used up by this: each of its outcomes can be fetched once.
std::optional<FlagStepTimings> populate_flags_for_hands(pg::Connection& cursor,
                                                        const std::vector<std::string>& hand_ids,
                                                        FlagRowsJob& job, bool collect_timings) {
  if (hand_ids.empty()) return populate_flags_for_hands(cursor, hand_ids, collect_timings);
  return run_logged_batch(cursor, hand_ids, collect_timings, [&job](FlagBatchContext& context) {
    if (!fill_from_worker_rows(context, *job.m_state)) {
      // The plain run appends its own timings, so no entries of the other attempt may stay.
      context.timings.clear();
      run_batch_steps(context);
    }
  });
}

// For a caller with no job under way: it starts one over the same rows and consumes it at once, so
// the gain comes from the workers running side by side and not from overlap with other work.
std::optional<FlagStepTimings> populate_flags_for_hands(pg::Connection& cursor,
                                                        const std::vector<std::string>& hand_ids,
                                                        const ImportRows& rows,
                                                        bool collect_timings) {
  if (hand_ids.empty()) return populate_flags_for_hands(cursor, hand_ids, collect_timings);
  // Lives only in this call; its destructor waits for the workers on each way out, exceptions
  // included, so rows need not outlive the call.
  FlagRowsJob job(rows, hand_ids);
  return populate_flags_for_hands(cursor, hand_ids, job, collect_timings);
}

}  // namespace velmarn
