/*
 * Two read-only queries for player names, each on its own pooled connection and ended by a
 * rollback because there is nothing to commit.
 */
#include "report/_report_players.h"

#include "database/connection_pool.h"

namespace velmarn {

// Each recursive step fetches the smallest name greater than the previous one. Past the last name
// the subquery yields NULL, which ends the recursion and is filtered out at the end; UNION then
// merges names found in both tables.
std::vector<std::string> known_player_names() {
  // A loose index scan of each name index: one probe per distinct name.
  static constexpr const char* SQL = R"sql(
WITH RECURSIVE p(name) AS (
    (SELECT name FROM players ORDER BY name LIMIT 1)
    UNION ALL
    SELECT (SELECT name FROM players WHERE name > p.name ORDER BY name LIMIT 1)
    FROM p WHERE p.name IS NOT NULL
), q(name) AS (
    (SELECT player FROM pnl ORDER BY player LIMIT 1)
    UNION ALL
    SELECT (SELECT player FROM pnl WHERE player > q.name ORDER BY player LIMIT 1)
    FROM q WHERE q.name IS NOT NULL
)
SELECT name FROM (SELECT name FROM p UNION SELECT name FROM q) u
WHERE name IS NOT NULL AND name <> ''
ORDER BY name
)sql";
  auto conn = get_postgres_connection();
  std::vector<std::string> names;
  for (const auto& row : conn->exec(SQL)) names.push_back(row.get<std::string>(0));
  conn->rollback();
  return names;
}

// Equal counts are settled by name, so the answer is stable; an empty table gives none.
std::optional<std::string> most_active_player() {
  auto conn = get_postgres_connection();
  const auto r =
      conn->exec("SELECT name FROM players GROUP BY name ORDER BY COUNT(*) DESC, name LIMIT 1");
  conn->rollback();
  if (r.empty()) return std::nullopt;
  return r[0].get<std::string>(0);
}

}  // namespace velmarn
