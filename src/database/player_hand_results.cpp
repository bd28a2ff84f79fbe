/*
 * Writes the rows of player_hand_results and holds the SQL that creates the table. Two of the
 * three write paths work on the server by joining the hand tables through one shared SELECT; the
 * third does the same join in memory over an import batch and sends the result by binary COPY. The
 * paths differ in how they meet rows already present: leave them, delete them first, or update
 * them. None issues a commit, so the work stays in the caller's transaction.
 */
#include "database/player_hand_results.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "database/copy_format.h"
#include "database/hand_inserter.h"
#include "database/pg_connection.h"

namespace velmarn {

// The rows go with their hands through statement triggers (one run per
// DELETE, however many hands it takes, and one per TRUNCATE), not a foreign
// key, whose per-row checks would cost every import batch more than writing
// the rows.
const std::string_view PLAYER_HAND_RESULTS_SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS player_hand_results (
    hand_id TEXT NOT NULL,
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
CREATE OR REPLACE FUNCTION player_hand_results_follow_hands() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM player_hand_results r USING deleted_hands d WHERE r.hand_id = d.hand_id;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS trg_player_hand_results_follow_hands ON hands;
CREATE TRIGGER trg_player_hand_results_follow_hands AFTER DELETE ON hands
    REFERENCING OLD TABLE AS deleted_hands
    FOR EACH STATEMENT EXECUTE FUNCTION player_hand_results_follow_hands();
CREATE OR REPLACE FUNCTION player_hand_results_follow_truncate() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    -- DELETE, not TRUNCATE: a TRUNCATE that lists this table too still holds it.
    DELETE FROM player_hand_results;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS trg_player_hand_results_follow_truncate ON hands;
CREATE TRIGGER trg_player_hand_results_follow_truncate AFTER TRUNCATE ON hands
    FOR EACH STATEMENT EXECUTE FUNCTION player_hand_results_follow_truncate();
)sql";

namespace {

// The COPY overload appends its fields in this order and takes the field count of each row from
// the size. INSERT_ROWS and SELECT_ROWS repeat the order by hand, so a new column must go into all
// of them at the same position.
const std::vector<std::string> COLUMNS = {"hand_id", "player", "date", "stake",
                                          "room",    "pnl",    "ev",   "showdown"};

// The derived columns of a pnl row p; ev stays NULL without a summary row.
constexpr std::string_view SELECT_ROWS =
    "SELECT p.hand_id, p.player, h.date, h.stake::float8, h.room, p.pnl::float8, s.ev::float8,"
    " sd.hand_id IS NOT NULL"
    " FROM pnl p JOIN hands h ON h.hand_id = p.hand_id"
    " LEFT JOIN summary s ON s.hand_id = p.hand_id AND s.player = p.player"
    " LEFT JOIN showdown sd ON sd.hand_id = p.hand_id AND sd.player = p.player";

// Ends in a space because SELECT_ROWS is appended directly; the tails added after SELECT_ROWS
// begin with one for the same reason.
constexpr std::string_view INSERT_ROWS =
    "INSERT INTO player_hand_results (hand_id, player, date, stake, room, pnl, ev, showdown) ";

using Key = std::pair<std::string_view, std::string_view>;
// std::hash has no form for std::pair. The factor 31 makes the order of the halves count. The
// views own no text, so the batch's strings must outlive the containers keyed by them.
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    return std::hash<std::string_view>{}(k.first) * 31 + std::hash<std::string_view>{}(k.second);
  }
};

}  // namespace

void fill_player_hand_results(pg::Connection& cursor, const std::vector<std::string>& hand_ids) {
  if (hand_ids.empty()) return;
  cursor.exec(std::string(INSERT_ROWS) + std::string(SELECT_ROWS) +
                  " WHERE p.hand_id = ANY($1::text[]) ON CONFLICT (hand_id, player) DO NOTHING",
              hand_ids);
}

// Indexes hands, summaries and showdowns by key, then walks the pnl rows once. A hand with three
// pnl rows, two of them matched in showdown, gives three table rows, two with showdown true.
void fill_player_hand_results(pg::Connection& cursor, const std::vector<std::string>& hand_ids,
                              const ImportRows& rows) {
  if (hand_ids.empty()) return;
  const std::unordered_set<std::string_view> listed(hand_ids.begin(), hand_ids.end());
  std::unordered_map<std::string_view, const HandRow*> hands;
  for (const HandRow& h : rows.hands) {
    // emplace keeps the first row of a repeated hand_id. The pointer leads into rows.hands, which
    // must not change while the map is used.
    if (listed.contains(h.hand_id)) hands.emplace(h.hand_id, &h);
  }
  std::unordered_map<Key, double, KeyHash> ev;
  for (const SummaryRow& s : rows.summary) {
    if (listed.contains(s.hand_id)) ev.emplace(Key{s.hand_id, s.player}, s.ev);
  }
  std::unordered_set<Key, KeyHash> showdown;
  for (const ShowdownRow& s : rows.showdown) {
    if (listed.contains(s.hand_id)) showdown.insert(Key{s.hand_id, s.player});
  }
  pg::BinaryCopyBuffer buffer;
  for (const PnlRow& p : rows.pnl) {
    const auto hand = hands.find(p.hand_id);
    // Plays the part of the inner join: a pnl row whose hand is unlisted or has no HandRow is
    // skipped.
    if (hand == hands.end()) continue;
    const HandRow& h = *hand->second;
    const auto e = ev.find(Key{p.hand_id, p.player});
    // The row announces eight fields, so eight appends must follow: five here, then pnl, ev and
    // showdown. Each branch for ev appends exactly one, otherwise the later fields would shift.
    buffer.begin_row(static_cast<int>(COLUMNS.size()))
        .text(p.hand_id)
        .text(p.player)
        .optional_timestamp(h.date)
        .float8(h.stake)
        .text(h.room);
    buffer.float8(p.pnl);
    if (e != ev.end()) {
      buffer.float8(e->second);
    } else {
      buffer.null();
    }
    buffer.boolean(showdown.contains(Key{p.hand_id, p.player}));
  }
  // With nothing to copy, the DELETE is skipped too, so rows already stored for these hands stay.
  if (buffer.empty()) return;
  // Rows a hand left behind (its hand rows removed some other way) give way
  // to the new ones.
  cursor.exec("DELETE FROM player_hand_results WHERE hand_id = ANY($1::text[])", hand_ids);
  // COPY has no ON CONFLICT, so one duplicate key fails the whole statement; the batch may hold
  // only one pnl row per hand and player.
  cursor.copy_binary_from_stdin("player_hand_results", COLUMNS, buffer.data());
}

// Deletes nothing: a row whose pnl source is gone stays. The count covers inserts and updates
// alike, so 10 missing and 90 present rows return 100.
long long refill_all_player_hand_results(pg::Connection& cursor) {
  return cursor
      .exec(std::string(INSERT_ROWS) + std::string(SELECT_ROWS) +
            " ON CONFLICT (hand_id, player) DO UPDATE SET date = EXCLUDED.date,"
            " stake = EXCLUDED.stake, room = EXCLUDED.room, pnl = EXCLUDED.pnl, ev = EXCLUDED.ev,"
            " showdown = EXCLUDED.showdown")
      .affected_rows();
}

}  // namespace velmarn
