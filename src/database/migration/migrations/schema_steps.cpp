// Schema text of the program's own migration steps. Every statement can run
// again over the objects it created before (an emptied database keeps its
// tables but loses its schema_migrations rows), so each step uses IF NOT
// EXISTS forms and adds constraints only when they are missing.
#include "database/migration/migrations/schema_steps.h"

namespace velmarn::schema_steps {

// The nine hand tables, keyed by the site's hand id. Amounts are NUMERIC so
// that the decimal amounts of the hand texts are stored exactly.
const std::string_view V001_HAND_TABLES = R"sql(
CREATE TABLE IF NOT EXISTS hands (
    hand_id TEXT PRIMARY KEY,
    table_name TEXT,
    button_seat INTEGER,
    date TIMESTAMP,
    total_pot NUMERIC,
    rake NUMERIC,
    stake NUMERIC,
    game_type TEXT,
    room TEXT,
    is_short_deck BOOLEAN NOT NULL DEFAULT FALSE
);
CREATE INDEX IF NOT EXISTS idx_hands_date ON hands (date);

CREATE TABLE IF NOT EXISTS players (
    hand_id TEXT NOT NULL,
    seat INTEGER,
    name TEXT NOT NULL,
    stack NUMERIC,
    position TEXT,
    PRIMARY KEY (hand_id, name)
);
CREATE INDEX IF NOT EXISTS idx_players_name ON players (name, hand_id);

CREATE TABLE IF NOT EXISTS actions (
    hand_id TEXT NOT NULL,
    street TEXT NOT NULL,
    player TEXT,
    action TEXT,
    amount NUMERIC,
    action_order INTEGER NOT NULL,
    is_allin BOOLEAN NOT NULL DEFAULT FALSE,
    pot_size_at_action NUMERIC,
    sizing_category TEXT,
    PRIMARY KEY (hand_id, action_order)
);

CREATE TABLE IF NOT EXISTS showdown (
    hand_id TEXT NOT NULL,
    player TEXT NOT NULL,
    cards TEXT,
    won INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (hand_id, player)
);

CREATE TABLE IF NOT EXISTS summary (
    hand_id TEXT NOT NULL,
    player TEXT NOT NULL,
    amount_won NUMERIC NOT NULL DEFAULT 0,
    ev NUMERIC NOT NULL DEFAULT 0,
    total_commit NUMERIC NOT NULL DEFAULT 0,
    PRIMARY KEY (hand_id, player)
);
CREATE INDEX IF NOT EXISTS idx_summary_player ON summary (player, hand_id);

CREATE TABLE IF NOT EXISTS pnl (
    hand_id TEXT NOT NULL,
    player TEXT NOT NULL,
    pnl NUMERIC NOT NULL DEFAULT 0,
    PRIMARY KEY (hand_id, player)
);
CREATE INDEX IF NOT EXISTS idx_pnl_player ON pnl (player, hand_id);

CREATE TABLE IF NOT EXISTS boards (
    hand_id TEXT PRIMARY KEY,
    flop TEXT NOT NULL DEFAULT '',
    turn TEXT NOT NULL DEFAULT '',
    river TEXT NOT NULL DEFAULT '',
    board TEXT NOT NULL DEFAULT '',
    board_type TEXT
);

CREATE TABLE IF NOT EXISTS hole_cards (
    hand_id TEXT NOT NULL,
    player TEXT NOT NULL,
    cards TEXT NOT NULL,
    PRIMARY KEY (hand_id, player)
);

CREATE TABLE IF NOT EXISTS hand_histories (
    hand_id TEXT PRIMARY KEY,
    hand_history TEXT NOT NULL
);
)sql";

// Board texture per hand and the first answer to every sized bet.
const std::string_view V002_BOARD_TEXTURE_AND_TRANSITIONS = R"sql(
CREATE TABLE IF NOT EXISTS board_type_extended (
    hand_id VARCHAR NOT NULL PRIMARY KEY,
    flop_is_dry BOOLEAN DEFAULT FALSE,
    flop_is_set BOOLEAN DEFAULT FALSE,
    flop_is_paired BOOLEAN DEFAULT FALSE,
    flop_is_rainbow BOOLEAN DEFAULT FALSE,
    flop_is_broadway BOOLEAN DEFAULT FALSE,
    flop_is_monotone BOOLEAN DEFAULT FALSE,
    flop_is_two_tone BOOLEAN DEFAULT FALSE,
    flop_has_flush_draw BOOLEAN DEFAULT FALSE,
    flop_has_straight_draw BOOLEAN DEFAULT FALSE,
    turn_is_overcard BOOLEAN DEFAULT FALSE,
    turn_is_flush_draw BOOLEAN DEFAULT FALSE,
    turn_pairs_board BOOLEAN DEFAULT FALSE,
    turn_completes_flush BOOLEAN DEFAULT FALSE,
    turn_completes_straight BOOLEAN DEFAULT FALSE,
    river_is_brick BOOLEAN DEFAULT FALSE,
    river_pairs_board BOOLEAN DEFAULT FALSE,
    river_completes_flush BOOLEAN DEFAULT FALSE,
    river_completes_straight BOOLEAN DEFAULT FALSE,
    flop_connectivity VARCHAR(20),
    flop_high_card VARCHAR(2),
    turn_high_card VARCHAR(2),
    river_high_card VARCHAR(2),
    texture_score REAL
);

CREATE TABLE IF NOT EXISTS action_transitions (
    hand_id TEXT NOT NULL,
    trigger_order INTEGER NOT NULL,
    response_order INTEGER,
    trigger_player TEXT,
    response_player TEXT,
    trigger_street TEXT,
    response_street TEXT,
    trigger_sizing TEXT,
    response_action TEXT,
    response_sizing TEXT,
    board_filter_key TEXT,
    PRIMARY KEY (hand_id, trigger_order)
);
CREATE INDEX IF NOT EXISTS idx_action_transitions_trigger
    ON action_transitions (trigger_player, trigger_street);
)sql";

const std::string_view V004_PENDING_REBUILD_PLAYERS = R"sql(
CREATE TABLE IF NOT EXISTS pending_rebuild_players (
    player_name TEXT PRIMARY KEY,
    invalidated_at TIMESTAMP NOT NULL DEFAULT NOW(),
    rebuild_attempts INTEGER NOT NULL DEFAULT 0,
    last_attempt_at TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_pending_rebuild_players_queue
    ON pending_rebuild_players (invalidated_at);
)sql";

const std::string_view V005_MAIN_STATS_CACHE = R"sql(
CREATE TABLE IF NOT EXISTS main_stats_cache (
    player_name TEXT NOT NULL,
    period_key TEXT NOT NULL,
    stake_filter TEXT NOT NULL DEFAULT 'ALL',
    room_filter TEXT NOT NULL DEFAULT 'ALL',
    total_hands INTEGER NOT NULL DEFAULT 0,
    total_profit DOUBLE PRECISION NOT NULL DEFAULT 0,
    total_ev DOUBLE PRECISION NOT NULL DEFAULT 0,
    avg_stake DOUBLE PRECISION NOT NULL DEFAULT 0,
    bb_100 DOUBLE PRECISION NOT NULL DEFAULT 0,
    evbb_100 DOUBLE PRECISION NOT NULL DEFAULT 0,
    showdown_bb_100 DOUBLE PRECISION,
    non_showdown_bb_100 DOUBLE PRECISION,
    std_dev_bb_100 DOUBLE PRECISION,
    std_dev_ev_bb_100 DOUBLE PRECISION,
    run_index DOUBLE PRECISION,
    is_valid BOOLEAN NOT NULL DEFAULT TRUE,
    updated_at TIMESTAMP NOT NULL DEFAULT NOW(),
    PRIMARY KEY (player_name, period_key, stake_filter, room_filter)
);
CREATE INDEX IF NOT EXISTS idx_main_stats_cache_lookup
    ON main_stats_cache (player_name, period_key, stake_filter, room_filter);
CREATE INDEX IF NOT EXISTS idx_main_stats_cache_valid
    ON main_stats_cache (player_name, period_key) WHERE is_valid = TRUE;
)sql";

// The day a money-results row was computed for: a period row ("Oggi", the
// month, the year) is served only while its period is still the current one.
const std::string_view V035_MAIN_STATS_CACHE_COMPUTED_FOR = R"sql(
ALTER TABLE main_stats_cache ADD COLUMN IF NOT EXISTS computed_for DATE;
)sql";

// The sums a money-results row is computed from, kept beside its figures so
// that an import adds its own hands' sums instead of summing the player's
// whole history again; and, on the "Overall" row, the player's rows in
// players (the hands he sat in), by which the main window finds the most
// active player without counting them. A row without the sums is recomputed
// in full.
const std::string_view V041_MAIN_STATS_CACHE_SUMS = R"sql(
ALTER TABLE main_stats_cache
    ADD COLUMN IF NOT EXISTS sum_stake DOUBLE PRECISION,
    ADD COLUMN IF NOT EXISTS showdown_profit DOUBLE PRECISION,
    ADD COLUMN IF NOT EXISTS non_showdown_profit DOUBLE PRECISION,
    ADD COLUMN IF NOT EXISTS staked_hands BIGINT,
    ADD COLUMN IF NOT EXISTS sum_x DOUBLE PRECISION,
    ADD COLUMN IF NOT EXISTS sum_x2 DOUBLE PRECISION,
    ADD COLUMN IF NOT EXISTS sum_x3 DOUBLE PRECISION,
    ADD COLUMN IF NOT EXISTS sum_y DOUBLE PRECISION,
    ADD COLUMN IF NOT EXISTS sum_y2 DOUBLE PRECISION,
    ADD COLUMN IF NOT EXISTS seated_hands BIGINT;
)sql";

// The counts behind the automatic notes, per player and finest cell of his
// flag rows (position, stack range, player count as stored), kept so that an
// import adds its own hands' counts instead of counting the player's whole
// history again: `counts` holds numerator and denominator of each statistic
// the notes read, in the order `scope` names them. The state row says which
// statistics and how many flag rows the counts cover; counts that do not
// match the stored rows any more are counted again.
const std::string_view V041_PLAYER_NOTE_COUNTS = R"sql(
CREATE TABLE IF NOT EXISTS player_note_counts (
    player_name TEXT NOT NULL,
    position TEXT,
    stack_range TEXT,
    player_count INTEGER,
    counts BIGINT[] NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_player_note_counts_player ON player_note_counts (player_name);
CREATE TABLE IF NOT EXISTS player_note_counts_state (
    player_name TEXT PRIMARY KEY,
    scope TEXT NOT NULL,
    flag_rows BIGINT NOT NULL
);
)sql";

// The custom filter's cards of the flop, turn and river read the actions of
// their street and words from here alone, never the whole table (the
// preflop rows, three quarters of it, stay out).
const std::string_view V041_ACTIONS_POSTFLOP_INDEX = R"sql(
CREATE INDEX IF NOT EXISTS idx_actions_postflop_street_action
    ON actions (street, action, hand_id) INCLUDE (player, action_order)
    WHERE street <> 'preflop';
)sql";

// Population members read the overall rows of one statistic by value.
const std::string_view V036_CACHE_POPULATION_INDEX = R"sql(
CREATE INDEX IF NOT EXISTS idx_cache_population
    ON player_stats_cache (stat_name, stat_value)
    INCLUDE (player_name, sample_size)
    WHERE position IS NULL AND stack_range IS NULL AND player_count IS NULL;
)sql";

const std::string_view V006_SAVED_HANDS = R"sql(
CREATE TABLE IF NOT EXISTS saved_hands (
    hand_id TEXT PRIMARY KEY,
    note TEXT,
    saved_at TIMESTAMP NOT NULL DEFAULT NOW()
);
CREATE INDEX IF NOT EXISTS idx_saved_hands_saved_at ON saved_hands (saved_at);
)sql";

const std::string_view V007_HUD_POSITIONS = R"sql(
CREATE TABLE IF NOT EXISTS hud_positions (
    id SERIAL PRIMARY KEY,
    namespace TEXT NOT NULL,
    table_size INTEGER NOT NULL DEFAULT 0,
    seat INTEGER NOT NULL,
    table_name TEXT NOT NULL DEFAULT '',
    rel_x REAL NOT NULL,
    rel_y REAL NOT NULL,
    updated_at TIMESTAMP NOT NULL DEFAULT NOW(),
    CONSTRAINT uq_hud_positions UNIQUE (namespace, table_size, seat, table_name)
);
)sql";

const std::string_view V009_NOTE_RULES = R"sql(
CREATE TABLE IF NOT EXISTS note_rules (
    rule_id SERIAL PRIMARY KEY,
    rule_name TEXT NOT NULL UNIQUE,
    category TEXT,
    active BOOLEAN NOT NULL DEFAULT TRUE,
    priority INTEGER NOT NULL DEFAULT 0,
    filter_position TEXT,
    filter_stack_range TEXT,
    filter_player_count INTEGER,
    conditions JSONB NOT NULL DEFAULT '{}'::jsonb,
    template_text TEXT NOT NULL DEFAULT '',
    min_sample_size INTEGER NOT NULL DEFAULT 5,
    updated_at TIMESTAMP NOT NULL DEFAULT NOW()
);
)sql";

const std::string_view V010_PLAYER_NOTES_CACHE = R"sql(
CREATE TABLE IF NOT EXISTS player_notes_cache (
    player_name TEXT NOT NULL,
    rule_id INTEGER NOT NULL,
    position TEXT,
    stack_range TEXT,
    player_count INTEGER,
    aggregated_data JSONB,
    note_text TEXT,
    sample_size INTEGER,
    has_min_sample BOOLEAN NOT NULL DEFAULT TRUE,
    last_updated TIMESTAMP NOT NULL DEFAULT NOW(),
    CONSTRAINT uq_player_notes_cache
        UNIQUE NULLS NOT DISTINCT (player_name, rule_id, position, stack_range, player_count)
);
CREATE INDEX IF NOT EXISTS idx_player_notes_cache_recent
    ON player_notes_cache (player_name, last_updated DESC);
)sql";

const std::string_view V020_SAVED_FILTERS = R"sql(
CREATE TABLE IF NOT EXISTS saved_filters (
    id SERIAL PRIMARY KEY,
    filter_name TEXT NOT NULL UNIQUE,
    criteria JSONB NOT NULL,
    created_at TIMESTAMP NOT NULL DEFAULT NOW(),
    updated_at TIMESTAMP NOT NULL DEFAULT NOW()
);
)sql";

const std::string_view V023_POPULATION_TYPES = R"sql(
CREATE TABLE IF NOT EXISTS population_types (
    id SERIAL PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    description TEXT NOT NULL DEFAULT '',
    criteria JSONB NOT NULL,
    created_at TIMESTAMP NOT NULL DEFAULT NOW(),
    updated_at TIMESTAMP NOT NULL DEFAULT NOW()
);
)sql";

// UNLOGGED: the content is rebuilt by the statistics engine after a crash.
// The unique constraint and the five indexes are dropped and re-created by
// the bulk replacement, so they are added here only when missing.
const std::string_view V027_PLAYER_STATS_CACHE = R"sql(
CREATE UNLOGGED TABLE IF NOT EXISTS player_stats_cache (
    player_name TEXT NOT NULL,
    stat_name TEXT NOT NULL,
    position TEXT,
    stack_range TEXT,
    player_count INTEGER,
    stat_value DOUBLE PRECISION NOT NULL DEFAULT 0,
    count_value INTEGER NOT NULL DEFAULT 0,
    sample_size INTEGER NOT NULL DEFAULT 0,
    is_valid BOOLEAN DEFAULT TRUE,
    updated_at TIMESTAMP NOT NULL DEFAULT NOW()
);
ALTER TABLE player_stats_cache SET UNLOGGED;
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_constraint
                   WHERE conname = 'uix_player_stats_cache'
                     AND conrelid = 'player_stats_cache'::regclass) THEN
        ALTER TABLE player_stats_cache ADD CONSTRAINT uix_player_stats_cache
            UNIQUE NULLS NOT DISTINCT (player_name, stat_name, position, stack_range, player_count);
    END IF;
END
$$;
CREATE INDEX IF NOT EXISTS idx_cache_lookup
    ON player_stats_cache (player_name, stat_name, position, stack_range, player_count)
    WHERE is_valid = TRUE;
CREATE INDEX IF NOT EXISTS idx_cache_scan
    ON player_stats_cache (player_name, stat_name)
    INCLUDE (position, stack_range, player_count, stat_value, sample_size, count_value, updated_at)
    WHERE is_valid = TRUE;
CREATE INDEX IF NOT EXISTS idx_cache_invalidate
    ON player_stats_cache (player_name)
    WHERE is_valid = TRUE;
CREATE INDEX IF NOT EXISTS idx_cache_cleanup
    ON player_stats_cache (updated_at)
    WHERE is_valid = FALSE;
CREATE INDEX IF NOT EXISTS idx_cache_hud_display
    ON player_stats_cache (player_name, stat_name)
    INCLUDE (stat_value, sample_size)
    WHERE is_valid = TRUE AND position IS NULL AND stack_range IS NULL AND player_count IS NULL;
CREATE UNIQUE INDEX IF NOT EXISTS uix_player_stats_cache_upsert
    ON player_stats_cache (player_name, stat_name, COALESCE(position, ''),
                           COALESCE(stack_range, ''), COALESCE(player_count, 0));
)sql";

const std::string_view V029_HUD_LAYOUTS = R"sql(
CREATE TABLE IF NOT EXISTS hud_layouts (
    id SERIAL PRIMARY KEY,
    profile_name TEXT NOT NULL UNIQUE,
    is_active BOOLEAN NOT NULL DEFAULT FALSE,
    rows JSONB NOT NULL DEFAULT '[]'::jsonb,
    is_builtin BOOLEAN NOT NULL DEFAULT FALSE,
    created_at TIMESTAMP NOT NULL DEFAULT NOW(),
    updated_at TIMESTAMP NOT NULL DEFAULT NOW()
);
)sql";

const std::string_view V030_HUD_POPUP_TEMPLATES = R"sql(
CREATE TABLE IF NOT EXISTS hud_popup_templates (
    id SERIAL PRIMARY KEY,
    template_name TEXT NOT NULL UNIQUE,
    columns INTEGER NOT NULL DEFAULT 3,
    tiles JSONB NOT NULL DEFAULT '[]'::jsonb,
    is_builtin BOOLEAN NOT NULL DEFAULT FALSE,
    created_at TIMESTAMP NOT NULL DEFAULT NOW(),
    updated_at TIMESTAMP NOT NULL DEFAULT NOW()
);
)sql";

const std::string_view V031_HUD_MULTI_TEMPLATES = R"sql(
CREATE TABLE IF NOT EXISTS hud_multi_templates (
    id SERIAL PRIMARY KEY,
    template_name TEXT NOT NULL UNIQUE,
    stat_ids JSONB NOT NULL DEFAULT '[]'::jsonb,
    is_builtin BOOLEAN NOT NULL DEFAULT FALSE,
    created_at TIMESTAMP NOT NULL DEFAULT NOW(),
    updated_at TIMESTAMP NOT NULL DEFAULT NOW()
);
)sql";

const std::string_view V032_USER_PREFERENCES = R"sql(
CREATE TABLE IF NOT EXISTS user_preferences (
    setting_key TEXT PRIMARY KEY,
    setting_value JSONB,
    updated_at TIMESTAMP NOT NULL DEFAULT NOW()
);
)sql";

// The stored stakes and whether each holds short-deck hands, read by index
// probes (the main window's stake and room lists).
const std::string_view V038_HANDS_STAKE_INDEX = R"sql(
CREATE INDEX IF NOT EXISTS idx_hands_stake_short_deck ON hands (stake, is_short_deck);
)sql";

// How many days a player's results cover: without it the planner takes every
// row for its own day and never splits the chart's per-day sums over
// parallel workers.
const std::string_view V040_PLAYER_HAND_RESULTS_DAY_STATISTICS = R"sql(
CREATE STATISTICS IF NOT EXISTS player_hand_results_day
    ON (date_trunc('day', date)) FROM player_hand_results;
ANALYZE player_hand_results;
)sql";

// The players with invalid cache rows (those the statistics resolver computes
// live) read one index probe per player, not by a pass over the cache.
const std::string_view V042_CACHE_INVALID_PLAYERS_INDEX = R"sql(
CREATE INDEX IF NOT EXISTS idx_cache_invalid_players
    ON player_stats_cache (player_name) WHERE is_valid = FALSE;
)sql";

// Files that begin with a byte-order mark once left it in the stored text of
// their first hand, and so in the middle of an export of stored hands.
const std::string_view V044_HAND_TEXTS_WITHOUT_BYTE_ORDER_MARK = R"sql(
UPDATE hand_histories SET hand_history = substr(hand_history, 2)
WHERE left(hand_history, 1) = chr(65279);
)sql";

}  // namespace velmarn::schema_steps
