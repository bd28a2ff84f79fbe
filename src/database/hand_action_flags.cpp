#include "database/hand_action_flags.h"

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
CREATE INDEX IF NOT EXISTS idx_haf_dimensions ON hand_action_flags (player_name, position, stack_range, player_count);)SQL";

extern const std::string_view SQL_CREATE_BATCH_PLAYERS = R"SQL(DROP TABLE IF EXISTS batch_players;
CREATE TEMP TABLE batch_players AS
    SELECT hand_id, name, position, stack FROM players WITH NO DATA)SQL";

extern const std::string_view SQL_FILL_BATCH_PLAYERS = R"SQL(INSERT INTO batch_players (hand_id, name, position, stack)
SELECT hand_id, name, position, stack FROM players WHERE hand_id = ANY($1::text[]))SQL";

extern const std::string_view SQL_INDEX_BATCH_PLAYERS = R"SQL(CREATE INDEX ON batch_players (hand_id, name);
ANALYZE batch_players)SQL";

extern const std::string_view SQL_CREATE_BATCH_ACTIONS = R"SQL(DROP TABLE IF EXISTS batch_actions;
CREATE TEMP TABLE batch_actions AS
    SELECT hand_id, street, player, action, action_order, is_allin FROM actions WITH NO DATA)SQL";

extern const std::string_view SQL_FILL_BATCH_ACTIONS = R"SQL(INSERT INTO batch_actions (hand_id, street, player, action, action_order, is_allin)
SELECT hand_id, street, player, action, action_order, is_allin FROM actions WHERE hand_id = ANY($1::text[]))SQL";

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
WITH
-- Preflop raises, ranked from the first and from the last one.
raises AS (
    SELECT hand_id, player, action_order, is_allin,
           ROW_NUMBER() OVER (PARTITION BY hand_id ORDER BY action_order) AS rank_first,
           ROW_NUMBER() OVER (PARTITION BY hand_id ORDER BY action_order DESC) AS rank_last,
           COUNT(*) OVER (PARTITION BY hand_id) AS raise_count
    FROM batch_actions
    WHERE street = 'preflop' AND action IN ('raise', 'raises')
),
preflop AS (
    SELECT hand_id,
           MAX(player) FILTER (WHERE rank_first = 1) AS first_pfr,
           MAX(action_order) FILTER (WHERE rank_first = 1) AS first_raise_order,
           MAX(player) FILTER (WHERE rank_first = 2) AS three_bettor,
           MAX(action_order) FILTER (WHERE rank_first = 2) AS second_raise_order,
           BOOL_OR(is_allin) FILTER (WHERE rank_first = 2) AS second_raise_allin,
           MAX(player) FILTER (WHERE rank_last = 1) AS last_pfr,
           MAX(raise_count) AS raise_count
    FROM raises
    GROUP BY hand_id
),
-- Limps: preflop calls with no raise before them. Carrying the greatest
-- earlier raise order along the hand finds them in one pass.
preflop_marked AS (
    SELECT hand_id, player, action, action_order,
           MAX(CASE WHEN action IN ('raise', 'raises') THEN action_order END)
               OVER (PARTITION BY hand_id ORDER BY action_order
                     ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS earlier_raise_order
    FROM batch_actions
    WHERE street = 'preflop'
),
limps AS (
    SELECT hand_id, player, action_order,
           ROW_NUMBER() OVER (PARTITION BY hand_id ORDER BY action_order) AS limp_rank
    FROM preflop_marked
    WHERE action = 'call' AND earlier_raise_order IS NULL
),
first_limp AS (
    SELECT hand_id, player AS first_limper, action_order AS first_limp_order
    FROM limps
    WHERE limp_rank = 1
),
limpers AS (
    SELECT hand_id, player, MIN(action_order) AS limp_order
    FROM limps
    GROUP BY hand_id, player
),
-- Per limper: the first raise after his limp, then his first action after it.
limper_raise AS (
    SELECT DISTINCT ON (l.hand_id, l.player) l.hand_id, l.player, r.action_order AS raise_order
    FROM limpers l
    JOIN raises r ON r.hand_id = l.hand_id AND r.action_order > l.limp_order
    ORDER BY l.hand_id, l.player, r.action_order
),
limp_response AS (
    SELECT DISTINCT ON (lr.hand_id, lr.player) lr.hand_id, lr.player, a.action, a.is_allin
    FROM limper_raise lr
    JOIN batch_actions a ON a.hand_id = lr.hand_id AND a.player = lr.player
                        AND a.street = 'preflop' AND a.action_order > lr.raise_order
    ORDER BY lr.hand_id, lr.player, a.action_order
),
-- Isolated pots: the first raise after the first limp is the iso-raise.
iso AS (
    SELECT DISTINCT ON (r.hand_id) r.hand_id, r.player AS isolator, r.action_order AS iso_order,
           r.is_allin AS iso_allin, fl.first_limper
    FROM first_limp fl
    JOIN raises r ON r.hand_id = fl.hand_id AND r.action_order > fl.first_limp_order
    ORDER BY r.hand_id, r.action_order
),
first_limper_after_iso AS (
    SELECT DISTINCT ON (i.hand_id) i.hand_id, a.action
    FROM iso i
    JOIN batch_actions a ON a.hand_id = i.hand_id AND a.player = i.first_limper
                        AND a.street = 'preflop' AND a.action_order > i.iso_order
    ORDER BY i.hand_id, a.action_order
),
iso_reraise AS (
    SELECT DISTINCT ON (i.hand_id) i.hand_id, r.action_order AS reraise_order
    FROM iso i
    JOIN raises r ON r.hand_id = i.hand_id AND r.action_order > i.iso_order AND r.player <> i.isolator
    ORDER BY i.hand_id, r.action_order
),
iso_response AS (
    SELECT DISTINCT ON (i.hand_id) i.hand_id, a.action, a.is_allin
    FROM iso i
    JOIN iso_reraise rr ON rr.hand_id = i.hand_id
    JOIN batch_actions a ON a.hand_id = i.hand_id AND a.player = i.isolator
                        AND a.street = 'preflop' AND a.action_order > rr.reraise_order
    ORDER BY i.hand_id, a.action_order
),
-- The first raiser's answer to the second raise.
three_bet_response AS (
    SELECT DISTINCT ON (p.hand_id) p.hand_id, a.action, a.is_allin
    FROM preflop p
    JOIN batch_actions a ON a.hand_id = p.hand_id AND a.player = p.first_pfr
                        AND a.street = 'preflop' AND a.action_order > p.second_raise_order
    ORDER BY p.hand_id, a.action_order
),
player_preflop AS (
    SELECT hand_id, player, MAX(action_order) AS last_order
    FROM batch_actions
    WHERE street = 'preflop'
    GROUP BY hand_id, player
),
-- Postflop streets: first bet, last aggressor, each player's first action.
flop_first_bet AS (
    SELECT DISTINCT ON (hand_id) hand_id, player, action_order
    FROM batch_actions
    WHERE street = 'flop' AND action IN ('bet', 'bets')
    ORDER BY hand_id, action_order
),
flop_last_aggressor AS (
    SELECT DISTINCT ON (hand_id) hand_id, player
    FROM batch_actions
    WHERE street = 'flop' AND action IN ('bet', 'bets', 'raise', 'raises')
    ORDER BY hand_id, action_order DESC
),
flop_first_action AS (
    SELECT DISTINCT ON (hand_id, player) hand_id, player, action, action_order, is_allin
    FROM batch_actions
    WHERE street = 'flop'
    ORDER BY hand_id, player, action_order
),
flop_bettors AS (
    SELECT DISTINCT hand_id, player
    FROM batch_actions
    WHERE street = 'flop' AND action IN ('bet', 'bets')
),
turn_first_bet AS (
    SELECT DISTINCT ON (hand_id) hand_id, player, action_order
    FROM batch_actions
    WHERE street = 'turn' AND action IN ('bet', 'bets')
    ORDER BY hand_id, action_order
),
turn_last_aggressor AS (
    SELECT DISTINCT ON (hand_id) hand_id, player
    FROM batch_actions
    WHERE street = 'turn' AND action IN ('bet', 'bets', 'raise', 'raises')
    ORDER BY hand_id, action_order DESC
),
turn_first_action AS (
    SELECT DISTINCT ON (hand_id, player) hand_id, player, action, action_order, is_allin
    FROM batch_actions
    WHERE street = 'turn'
    ORDER BY hand_id, player, action_order
),
river_first_bet AS (
    SELECT DISTINCT ON (hand_id) hand_id, player, action_order
    FROM batch_actions
    WHERE street = 'river' AND action IN ('bet', 'bets')
    ORDER BY hand_id, action_order
),
river_first_action AS (
    SELECT DISTINCT ON (hand_id, player) hand_id, player, action, action_order, is_allin
    FROM batch_actions
    WHERE street = 'river'
    ORDER BY hand_id, player, action_order
),
flop_aggressor_turn AS (
    SELECT la.hand_id, (ta.action IN ('check', 'checks')) AS checks
    FROM flop_last_aggressor la
    JOIN turn_first_action ta ON ta.hand_id = la.hand_id AND ta.player = la.player
),
seated AS (
    SELECT hand_id, name, position, stack,
           COUNT(*) OVER (PARTITION BY hand_id) AS player_count,
           CASE position
               WHEN 'UTG' THEN 1 WHEN 'UTG+1' THEN 2 WHEN 'MP' THEN 3
               WHEN 'HJ' THEN 4 WHEN 'CO' THEN 5 WHEN 'BTN' THEN 6 ELSE 0
           END AS position_order
    FROM batch_players
)
SELECT
    sp.hand_id,
    sp.name,
    sp.position,
    sp.stack,
    h.stake,
    -- A hand without a usable big blind cannot be measured in big blinds;
    -- it goes to the open-ended top range rather than failing the batch.
    CASE
        WHEN h.stake IS NULL OR h.stake <= 0 OR sp.stack IS NULL THEN '200+ BB'
        WHEN sp.stack::numeric / h.stake::numeric < 50 THEN '0-50 BB'
        WHEN sp.stack::numeric / h.stake::numeric < 70 THEN '50-70 BB'
        WHEN sp.stack::numeric / h.stake::numeric < 90 THEN '70-90 BB'
        WHEN sp.stack::numeric / h.stake::numeric < 120 THEN '90-120 BB'
        WHEN sp.stack::numeric / h.stake::numeric < 160 THEN '120-160 BB'
        WHEN sp.stack::numeric / h.stake::numeric < 200 THEN '160-200 BB'
        ELSE '200+ BB'
    END,
    sp.player_count,
    sp.position_order,
    -- pot context
    COALESCE(pf.raise_count, 0) >= 1,
    COALESCE(pf.raise_count, 0) = 0,
    pf.last_pfr,
    COALESCE(sp.name = pf.last_pfr, FALSE),
    -- first raise and 3-bet pot
    pf.first_pfr,
    COALESCE(fp.position_order, 0),
    COALESCE(sp.name = pf.first_pfr, FALSE),
    COALESCE(pf.raise_count, 0) >= 2,
    pf.three_bettor,
    COALESCE(sp.name = pf.three_bettor, FALSE),
    COALESCE(pf.raise_count, 0) >= 3,
    COALESCE(pp.last_order > pf.first_raise_order, FALSE),
    COALESCE(sp.name = pf.first_pfr AND pf.raise_count >= 2, FALSE),
    COALESCE(pf.second_raise_allin, FALSE),
    tbr.action,
    tbr.is_allin,
    -- isolation
    iso.isolator IS NOT NULL,
    iso.isolator,
    COALESCE(sp.name = iso.isolator, FALSE),
    lp.player IS NOT NULL,
    -- the limper's reaction
    lr.raise_order IS NOT NULL,
    lresp.action,
    lresp.is_allin,
    COALESCE(iso.isolator IS NOT NULL AND iso.iso_allin IS NOT TRUE, FALSE),
    COALESCE(iso.iso_allin, FALSE),
    -- the isolator's own situation
    COALESCE(sp.name = iso.isolator AND iso.iso_allin IS NOT TRUE, FALSE),
    COALESCE(sp.name = iso.isolator AND fli.action IN ('fold', 'folds'), FALSE),
    COALESCE(sp.name = iso.isolator AND irr.reraise_order IS NOT NULL, FALSE),
    CASE WHEN sp.name = iso.isolator THEN iresp.action END,
    CASE WHEN sp.name = iso.isolator THEN iresp.is_allin END,
    -- flop
    ffa.player IS NOT NULL,
    ffb.player,
    ffb.action_order,
    flag.player,
    CASE WHEN ffa.action_order > ffb.action_order THEN ffa.action END,
    CASE WHEN ffa.action_order > ffb.action_order THEN ffa.is_allin END,
    COALESCE(ffa.action_order > ffb.action_order, FALSE),
    COALESCE(ffa.action IN ('check', 'checks'), FALSE),
    fbt.player IS NOT NULL,
    -- turn
    tfa.player IS NOT NULL,
    tfb.player,
    tfb.action_order,
    tla.player,
    CASE WHEN tfa.action_order > tfb.action_order THEN tfa.action END,
    CASE WHEN tfa.action_order > tfb.action_order THEN tfa.is_allin END,
    COALESCE(tfa.action_order > tfb.action_order, FALSE),
    COALESCE(tfa.action IN ('check', 'checks'), FALSE),
    flag.player,
    COALESCE(fat.checks, FALSE),
    -- river
    rfa.player IS NOT NULL,
    rfb.player,
    rfb.action_order,
    CASE WHEN rfa.action_order > rfb.action_order THEN rfa.action END,
    CASE WHEN rfa.action_order > rfb.action_order THEN rfa.is_allin END,
    COALESCE(rfa.action_order > rfb.action_order, FALSE),
    COALESCE(rfa.action IN ('check', 'checks'), FALSE)
FROM seated sp
JOIN hands h ON h.hand_id = sp.hand_id
LEFT JOIN preflop pf ON pf.hand_id = sp.hand_id
LEFT JOIN seated fp ON fp.hand_id = sp.hand_id AND fp.name = pf.first_pfr
LEFT JOIN player_preflop pp ON pp.hand_id = sp.hand_id AND pp.player = sp.name
LEFT JOIN three_bet_response tbr ON tbr.hand_id = sp.hand_id
LEFT JOIN iso ON iso.hand_id = sp.hand_id
LEFT JOIN first_limper_after_iso fli ON fli.hand_id = sp.hand_id
LEFT JOIN iso_reraise irr ON irr.hand_id = sp.hand_id
LEFT JOIN iso_response iresp ON iresp.hand_id = sp.hand_id
LEFT JOIN limpers lp ON lp.hand_id = sp.hand_id AND lp.player = sp.name
LEFT JOIN limper_raise lr ON lr.hand_id = sp.hand_id AND lr.player = sp.name
LEFT JOIN limp_response lresp ON lresp.hand_id = sp.hand_id AND lresp.player = sp.name
LEFT JOIN flop_first_bet ffb ON ffb.hand_id = sp.hand_id
LEFT JOIN flop_last_aggressor flag ON flag.hand_id = sp.hand_id
LEFT JOIN flop_first_action ffa ON ffa.hand_id = sp.hand_id AND ffa.player = sp.name
LEFT JOIN flop_bettors fbt ON fbt.hand_id = sp.hand_id AND fbt.player = sp.name
LEFT JOIN turn_first_bet tfb ON tfb.hand_id = sp.hand_id
LEFT JOIN turn_last_aggressor tla ON tla.hand_id = sp.hand_id
LEFT JOIN turn_first_action tfa ON tfa.hand_id = sp.hand_id AND tfa.player = sp.name
LEFT JOIN flop_aggressor_turn fat ON fat.hand_id = sp.hand_id
LEFT JOIN river_first_bet rfb ON rfb.hand_id = sp.hand_id
LEFT JOIN river_first_action rfa ON rfa.hand_id = sp.hand_id AND rfa.player = sp.name
WHERE h.game_type NOT ILIKE '%SHORT%'
ON CONFLICT (hand_id, player_name) DO NOTHING)SQL";

extern const std::string_view SQL_UPDATE_LIMP_AND_IP_V2 = R"SQL(UPDATE hand_action_flags AS t SET
    did_limp_fold = COALESCE(t.limp_faced_raise AND t.limp_response_action = 'fold', FALSE),
    did_limp_call = COALESCE(t.limp_faced_raise AND t.limp_response_action = 'call', FALSE),
    did_limp_raise_nai = COALESCE(t.limp_faced_raise AND t.limp_response_action IN ('raise', 'raises')
                                  AND t.limp_response_is_allin IS NOT TRUE, FALSE),
    did_limp_jam = COALESCE(t.limp_faced_raise AND t.limp_response_action IN ('raise', 'raises')
                            AND t.limp_response_is_allin IS TRUE, FALSE),
    did_limp_fold_vs_iso_nai = COALESCE(t.limp_faced_raise AND t.iso_raise_is_nai
                                        AND t.limp_response_action = 'fold', FALSE),
    did_limp_fold_vs_iso_ai = COALESCE(t.limp_faced_raise AND t.iso_raise_is_ai
                                       AND t.limp_response_action = 'fold', FALSE),
    did_limp_call_vs_iso_nai = COALESCE(t.limp_faced_raise AND t.iso_raise_is_nai
                                        AND t.limp_response_action = 'call', FALSE),
    did_limp_call_vs_iso_ai = COALESCE(t.limp_faced_raise AND t.iso_raise_is_ai
                                       AND t.limp_response_action = 'call', FALSE),
    isolator_position_order = s.isolator_order,
    is_ip_postflop = COALESCE(t.reaches_flop AND t.position_order = s.top_order_flop, FALSE),
    is_ip_vs_first_pfr = COALESCE(t.reaches_flop AND t.position_order > t.first_pfr_position_order, FALSE),
    first_pfr_is_ip = COALESCE(t.first_pfr IS NOT NULL
                               AND t.first_pfr_position_order = s.top_order_flop, FALSE),
    is_ip_vs_isolator = COALESCE(t.is_isolated_pot AND t.reaches_flop
                                 AND t.position_order > s.isolator_order, FALSE),
    isolator_is_ip = COALESCE(t.is_isolated_pot AND t.isolator IS NOT NULL
                              AND s.isolator_order = s.top_order_flop, FALSE),
    is_ip_vs_flop_aggressor = COALESCE(t.last_flop_aggressor IS NOT NULL AND t.reaches_turn
                                       AND t.position_order > s.flop_aggressor_order, FALSE),
    is_ip_vs_turn_aggressor = COALESCE(t.last_turn_aggressor IS NOT NULL AND t.reaches_river
                                       AND t.position_order > s.turn_aggressor_order, FALSE),
    flop_aggressor_is_ip = COALESCE(t.player_name = t.last_flop_aggressor
                                    AND t.position_order = s.top_order_turn, FALSE),
    turn_aggressor_is_ip = COALESCE(t.player_name = t.last_turn_aggressor
                                    AND t.position_order = s.top_order_river, FALSE)
FROM (
    -- Per row, the hand's highest position order among the players reaching
    -- each street, and the position orders of the hand's isolator and
    -- aggressors (0 when there is none or the position is not one of six).
    SELECT f.hand_id, f.player_name,
           MAX(f.position_order) FILTER (WHERE f.reaches_flop) OVER w AS top_order_flop,
           MAX(f.position_order) FILTER (WHERE f.reaches_turn) OVER w AS top_order_turn,
           MAX(f.position_order) FILTER (WHERE f.reaches_river) OVER w AS top_order_river,
           COALESCE(MAX(f.position_order) FILTER (WHERE f.player_name = f.isolator) OVER w, 0)
               AS isolator_order,
           COALESCE(MAX(f.position_order) FILTER (WHERE f.player_name = f.last_flop_aggressor) OVER w, 0)
               AS flop_aggressor_order,
           COALESCE(MAX(f.position_order) FILTER (WHERE f.player_name = f.last_turn_aggressor) OVER w, 0)
               AS turn_aggressor_order
    FROM hand_action_flags f
    WHERE f.hand_id = ANY($1::text[])
    WINDOW w AS (PARTITION BY f.hand_id)
) AS s
WHERE t.hand_id = s.hand_id AND t.player_name = s.player_name)SQL";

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
        SELECT hand_id, player_name, is_raised_pot, is_limped_pot, last_pfr,
               first_flop_bettor, last_flop_aggressor, first_turn_bettor, last_turn_aggressor,
               first_river_bettor, reaches_turn, reaches_river,
               faces_turn_bet, turn_resp_action, turn_resp_is_allin,
               faces_river_bet, river_resp_action, river_resp_is_allin
        FROM hand_action_flags
        WHERE hand_id = ANY($1::text[])
    ),
    street_actions AS (
        SELECT hand_id, street, player, action, action_order, is_allin,
               ROW_NUMBER() OVER (PARTITION BY hand_id, street, player ORDER BY action_order) AS player_rank,
               MIN(action_order) FILTER (WHERE action IN ('bet', 'bets'))
                   OVER (PARTITION BY hand_id, street) AS first_bet_order,
               MAX(action_order) FILTER (WHERE action IN ('bet', 'bets', 'raise', 'raises'))
                   OVER (PARTITION BY hand_id, street ORDER BY action_order
                         ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS earlier_aggression_order
        FROM actions
        WHERE hand_id = ANY($1::text[]) AND street IN ('flop', 'turn', 'river')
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
        LEFT JOIN street_actions agg ON agg.hand_id = a.hand_id AND agg.street = 'flop'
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
WHERE t.hand_id = s.hand_id AND t.player_name = s.player_name)SQL";

extern const std::string_view SQL_UPDATE_LEVEL5_CBET_SUCCESS_MISSED = R"SQL(UPDATE hand_action_flags AS t SET
    hand_reaches_turn = s.hand_reaches_turn,
    hand_reaches_river = s.hand_reaches_river,
    hand_went_to_showdown = s.hand_went_to_showdown,
    pfr_checked_flop = s.pfr_checked_flop,
    turn_agg_checks_river = s.turn_agg_checks_river,
    cbet_flop_success = COALESCE(t.is_cbet_flop AND t.is_last_pfr AND t.player_name = t.first_flop_bettor
                                 AND NOT s.hand_reaches_turn, FALSE),
    cbet_turn_success = COALESCE(t.is_cbet_turn AND t.is_last_pfr AND t.player_name = t.first_turn_bettor
                                 AND NOT s.hand_reaches_river, FALSE),
    cbet_river_success = COALESCE(t.is_cbet_river AND t.is_last_pfr AND t.player_name = t.first_river_bettor
                                  AND NOT s.hand_went_to_showdown, FALSE),
    bet_vs_missed_cbet_flop_opp = s.missed_flop_opp,
    bet_vs_missed_cbet_flop = s.missed_flop_opp AND COALESCE(t.player_name = t.first_flop_bettor, FALSE),
    bet_vs_missed_cbet_flop_success = s.missed_flop_opp AND COALESCE(t.player_name = t.first_flop_bettor, FALSE)
                                      AND NOT s.hand_reaches_turn,
    bet_vs_missed_cbet_turn_opp = s.missed_turn_opp,
    bet_vs_missed_cbet_turn = s.missed_turn_opp AND COALESCE(t.player_name = t.first_turn_bettor, FALSE),
    bet_vs_missed_cbet_turn_success = s.missed_turn_opp AND COALESCE(t.player_name = t.first_turn_bettor, FALSE)
                                      AND NOT s.hand_reaches_river,
    bet_vs_missed_cbet_river_opp = s.missed_river_opp,
    bet_vs_missed_cbet_river = s.missed_river_opp AND COALESCE(t.player_name = t.first_river_bettor, FALSE),
    bet_vs_missed_cbet_river_success = s.missed_river_opp AND COALESCE(t.player_name = t.first_river_bettor, FALSE)
                                       AND NOT s.hand_went_to_showdown
FROM (
    WITH
    hand_streets AS (
        SELECT hand_id, BOOL_OR(reaches_turn) AS reaches_turn, BOOL_OR(reaches_river) AS reaches_river
        FROM hand_action_flags
        WHERE hand_id = ANY($1::text[])
        GROUP BY hand_id
    ),
    showdown_hands AS (
        SELECT DISTINCT hand_id FROM showdown WHERE hand_id = ANY($1::text[])
    ),
    pfr_flop AS (
        SELECT DISTINCT ON (a.hand_id) a.hand_id, a.action
        FROM actions a
        JOIN (SELECT DISTINCT hand_id, last_pfr FROM hand_action_flags
              WHERE hand_id = ANY($1::text[]) AND last_pfr IS NOT NULL) p
          ON p.hand_id = a.hand_id AND p.last_pfr = a.player
        WHERE a.hand_id = ANY($1::text[]) AND a.street = 'flop'
        ORDER BY a.hand_id, a.action_order
    ),
    turn_aggressor_river AS (
        SELECT DISTINCT ON (a.hand_id) a.hand_id, a.action
        FROM actions a
        JOIN (SELECT DISTINCT hand_id, last_turn_aggressor FROM hand_action_flags
              WHERE hand_id = ANY($1::text[]) AND last_turn_aggressor IS NOT NULL) g
          ON g.hand_id = a.hand_id AND g.last_turn_aggressor = a.player
        WHERE a.hand_id = ANY($1::text[]) AND a.street = 'river'
        ORDER BY a.hand_id, a.action_order
    ),
    per_hand AS (
        SELECT hs.hand_id,
               hs.reaches_turn AS hand_reaches_turn,
               hs.reaches_river AS hand_reaches_river,
               sd.hand_id IS NOT NULL AS hand_went_to_showdown,
               COALESCE(pf.action IN ('check', 'checks'), FALSE) AS pfr_checked_flop,
               COALESCE(tr.action IN ('check', 'checks'), FALSE) AS turn_agg_checks_river
        FROM hand_streets hs
        LEFT JOIN showdown_hands sd ON sd.hand_id = hs.hand_id
        LEFT JOIN pfr_flop pf ON pf.hand_id = hs.hand_id
        LEFT JOIN turn_aggressor_river tr ON tr.hand_id = hs.hand_id
    )
    SELECT f.hand_id, f.player_name, h.hand_reaches_turn, h.hand_reaches_river, h.hand_went_to_showdown,
           h.pfr_checked_flop, h.turn_agg_checks_river,
           COALESCE(h.pfr_checked_flop AND f.player_name <> f.last_pfr AND f.is_ip_postflop
                    AND f.reaches_flop, FALSE) AS missed_flop_opp,
           COALESCE(f.is_cbet_flop AND f.player_name <> f.last_flop_aggressor AND f.is_ip_postflop
                    AND f.reaches_turn AND f.flop_agg_checks_turn, FALSE) AS missed_turn_opp,
           COALESCE(f.is_cbet_turn AND f.player_name <> f.last_turn_aggressor AND f.is_ip_postflop
                    AND f.reaches_river AND h.turn_agg_checks_river, FALSE) AS missed_river_opp
    FROM hand_action_flags f
    JOIN per_hand h ON h.hand_id = f.hand_id
    WHERE f.hand_id = ANY($1::text[])
) AS s
WHERE t.hand_id = s.hand_id AND t.player_name = s.player_name)SQL";
// clang-format on

}  // namespace hand_action_flags

}  // namespace velmarn
