#pragma once

// The bulk load of an import's write phase. When an import writes many hands
// compared with what the tables hold (an empty database, or an import several
// times larger than the stored hands), keeping the tables' secondary indexes
// up to date row by row costs more than the rows themselves: the write phase
// then drops them, writes the rows, builds the indexes again in parallel
// maintenance workers and analyses the tables, all inside its one
// transaction, so a failed import leaves rows and indexes as they were.
// Readers of those tables wait from the drop until the commit. The keys stay:
// the post-process and the merging inserts read the tables by them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

namespace pg {
class Connection;
}

// Every table the import writes, in one fixed order (the order they are
// locked and analysed in).
inline constexpr std::array<std::string_view, 13> IMPORT_TABLES = {
    "hands",          "players",           "actions",             "showdown",
    "summary",        "pnl",               "boards",              "hole_cards",
    "hand_histories", "hand_action_flags", "board_type_extended", "action_transitions",
    "player_hand_results"};

// An import of at least this many new hands, and at least IMPORT_BULK_RATIO
// times the stored hands, takes the bulk load: below, the index builds and
// the analysis cost about what they save.
inline constexpr std::int64_t IMPORT_BULK_MIN_HANDS = 20000;
inline constexpr std::int64_t IMPORT_BULK_RATIO = 3;

// Whether new_hands hands written into tables holding stored_hands take the
// bulk load.
bool bulk_load_wanted(std::int64_t new_hands, std::int64_t stored_hands);

// The stored hands, counted up to `limit` at most (enough to decide without
// counting a large table).
std::int64_t stored_hands_up_to(pg::Connection& conn, std::int64_t limit);

// An index of an import table that is not unique and backs no constraint,
// partial ones included: the partial indexes hold a fair share of their rows
// (a quarter of the actions, an eighth of the flag rows each), and keeping
// them row by row costs the load more than building them again once.
struct SecondaryIndex {
  std::string table;
  std::string name;
  std::string definition;  // the server's CREATE INDEX statement for it
  bool operator==(const SecondaryIndex&) const = default;
};
// By table (in IMPORT_TABLES order), then name.
std::vector<SecondaryIndex> import_secondary_indexes(pg::Connection& conn);

// The bulk load on the import's cursor and transaction.
class ImportBulkLoad {
 public:
  // Locks the import tables and drops their secondary indexes, under a
  // savepoint. When the locks are not granted within IMPORT_BULK_LOCK_WAIT
  // (a reader holds a table) or the drop fails, everything is as it was and
  // active() is false: the import takes the ordinary path.
  explicit ImportBulkLoad(pg::Connection& cursor);
  ImportBulkLoad(const ImportBulkLoad&) = delete;
  ImportBulkLoad& operator=(const ImportBulkLoad&) = delete;

  bool active() const { return m_active; }
  const std::vector<SecondaryIndex>& dropped() const { return m_dropped; }

  // Builds the dropped indexes again and analyses the import tables, on the
  // same transaction (before its commit). Raises on a failure, which fails
  // the import.
  void finish();

 private:
  pg::Connection& m_cursor;
  std::vector<SecondaryIndex> m_dropped;
  bool m_active = false;
};

inline constexpr const char* IMPORT_BULK_LOCK_WAIT = "3s";

namespace detail {
// The minimum of new hands in place of IMPORT_BULK_MIN_HANDS (tests; 0: that
// again; negative: never a bulk load).
void set_import_bulk_min_hands(std::int64_t hands);
std::int64_t import_bulk_min_hands();
}  // namespace detail

}  // namespace velmarn
