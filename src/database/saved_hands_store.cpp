/*
 * Keeps the user's bookmarked hands in saved_hands. Saving, changing a note and removing each take
 * a connection from get_postgres_connection, run one statement and commit it. Listing and the
 * schema step work on the caller's connection and leave its transaction open. The schema step
 * matters to save_hand: PostgreSQL rejects ON CONFLICT (hand_id) when no unique index fits that
 * column.
 */
#include "database/saved_hands_store.h"

#include "database/connection_pool.h"

namespace velmarn {

SaveHandOutcome save_hand(std::string_view hand_id) {
  auto conn = get_postgres_connection();
  // One statement: two windows saving the same hand at once still leave one row.
  const auto inserted = conn->exec(
      "INSERT INTO saved_hands (hand_id) VALUES ($1) ON CONFLICT (hand_id) DO NOTHING"
      " RETURNING hand_id",
      hand_id);
  conn->commit();
  // RETURNING yields a row only when the insert took place, so an empty result means the hand was
  // already there.
  return inserted.empty() ? SaveHandOutcome::AlreadySaved : SaveHandOutcome::Saved;
}

std::vector<SavedHand> list_saved_hands(pg::Connection& conn) {
  std::vector<SavedHand> rows;
  // hand_id breaks ties between equal saved_at values, so the order stays the same from call to
  // call.
  for (const auto& row :
       conn.exec("SELECT hand_id, note FROM saved_hands ORDER BY saved_at DESC, hand_id DESC")) {
    rows.push_back({row[0].as<std::string>(), row[1].as<std::optional<std::string>>()});
  }
  return rows;
}

void update_saved_hand_note(std::string_view hand_id, std::string_view note) {
  auto conn = get_postgres_connection();
  // An id without a bookmark changes no row and raises no error; the caller is not told.
  conn->exec("UPDATE saved_hands SET note = $2 WHERE hand_id = $1", hand_id, note);
  conn->commit();
}

bool remove_saved_hand(std::string_view hand_id) {
  auto conn = get_postgres_connection();
  const auto result = conn->exec("DELETE FROM saved_hands WHERE hand_id = $1", hand_id);
  conn->commit();
  return result.affected_rows() > 0;
}

void ensure_saved_hands_unique(pg::Connection& conn) {
  // A unique index on hand_id alone (the key of the table as this program
  // creates it) is all ON CONFLICT (hand_id) needs.
  const bool has_unique = conn.exec(R"sql(
SELECT EXISTS (
    SELECT 1 FROM pg_index i
    JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0]
    WHERE i.indrelid = 'saved_hands'::regclass AND i.indisunique AND i.indnatts = 1
      AND i.indpred IS NULL AND a.attname = 'hand_id'))sql")
                                .scalar<bool>();
  if (has_unique) return;
  // Only hands with more than one row are merged. Rows with the notes "a" at 10:00, "a" at 11:00
  // and "b" at 12:00 become one row saved at 10:00 with "a", a line break and "b". The note stays
  // null only if all were null; null and empty text give empty text. The old rows must go before
  // the merged ones are inserted, and both steps must precede the unique index, which cannot be
  // built over duplicates.
  conn.exec_script(R"sql(
CREATE TEMP TABLE saved_hands_merged ON COMMIT DROP AS
SELECT d.hand_id, MIN(d.first_saved) AS saved_at,
       CASE WHEN bool_and(d.note IS NULL) THEN NULL
            ELSE COALESCE(string_agg(d.note, E'\n' ORDER BY d.first_saved)
                              FILTER (WHERE d.note <> ''), '') END AS note
FROM (SELECT hand_id, note, MIN(saved_at) AS first_saved
      FROM saved_hands
      WHERE hand_id IN (SELECT hand_id FROM saved_hands GROUP BY hand_id HAVING COUNT(*) > 1)
      GROUP BY hand_id, note) d
GROUP BY d.hand_id;
DELETE FROM saved_hands WHERE hand_id IN (SELECT hand_id FROM saved_hands_merged);
INSERT INTO saved_hands (hand_id, note, saved_at)
SELECT hand_id, note, saved_at FROM saved_hands_merged;
CREATE UNIQUE INDEX IF NOT EXISTS uq_saved_hands_hand_id ON saved_hands (hand_id);
CREATE INDEX IF NOT EXISTS idx_saved_hands_saved_at ON saved_hands (saved_at);
)sql");
}

}  // namespace velmarn
