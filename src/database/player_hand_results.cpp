#include "database/player_hand_results.h"

#include "database/pg_connection.h"

namespace velmarn {

const std::string_view PLAYER_HAND_RESULTS_SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS player_hand_results (
    hand_id TEXT NOT NULL REFERENCES hands (hand_id) ON DELETE CASCADE,
    player TEXT NOT NULL,
    date TIMESTAMP,
    stake DOUBLE PRECISION,
    room TEXT,
    pnl DOUBLE PRECISION NOT NULL,
    ev DOUBLE PRECISION,
    showdown BOOLEAN NOT NULL,
    PRIMARY KEY (hand_id, player)
);
CREATE INDEX IF NOT EXISTS idx_player_hand_results_player_date
    ON player_hand_results (player, date, hand_id) INCLUDE (stake, room, pnl, ev, showdown);
)sql";

namespace {

// The derived columns of a pnl row p; ev stays NULL without a summary row.
constexpr std::string_view SELECT_ROWS =
    "SELECT p.hand_id, p.player, h.date, h.stake::float8, h.room, p.pnl::float8, s.ev::float8,"
    " sd.hand_id IS NOT NULL"
    " FROM pnl p JOIN hands h ON h.hand_id = p.hand_id"
    " LEFT JOIN summary s ON s.hand_id = p.hand_id AND s.player = p.player"
    " LEFT JOIN showdown sd ON sd.hand_id = p.hand_id AND sd.player = p.player";

constexpr std::string_view INSERT_ROWS =
    "INSERT INTO player_hand_results (hand_id, player, date, stake, room, pnl, ev, showdown) ";

}  // namespace

void fill_player_hand_results(pg::Connection& cursor, const std::vector<std::string>& hand_ids) {
  if (hand_ids.empty()) return;
  cursor.exec(std::string(INSERT_ROWS) + std::string(SELECT_ROWS) +
                  " WHERE p.hand_id = ANY($1::text[]) ON CONFLICT (hand_id, player) DO NOTHING",
              hand_ids);
}

long long refill_all_player_hand_results(pg::Connection& cursor) {
  return cursor
      .exec(std::string(INSERT_ROWS) + std::string(SELECT_ROWS) +
            " ON CONFLICT (hand_id, player) DO UPDATE SET date = EXCLUDED.date,"
            " stake = EXCLUDED.stake, room = EXCLUDED.room, pnl = EXCLUDED.pnl, ev = EXCLUDED.ev,"
            " showdown = EXCLUDED.showdown")
      .affected_rows();
}

}  // namespace velmarn
