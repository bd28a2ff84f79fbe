#pragma once

// The per-batch post-process of the import, on the import's connection and
// transaction, right after a batch of hands has been copied: action flags,
// then board texture and bet-size transitions. Never commits.

#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

namespace pg {
class Connection;
}

// Savepoint name prefix of the non-critical steps ("classify_boards",
// "build_transitions").
inline constexpr std::string_view POSTPROCESS_SAVEPOINT_PREFIX = "sp_import_postprocess_";

// Flags (their errors fail the batch), then the two non-critical steps, each
// under its own savepoint: a database error there rolls back that step alone
// and is logged as a warning. Boards take the COPY path from 1,000 ids when
// use_bulk_boards.
void postprocess_imported_hands(pg::Connection& cursor, const std::vector<std::string>& hand_ids,
                                bool use_bulk_boards = true);

// The same for a batch whose rows the caller still holds (the import): board
// texture and transitions are derived from those rows instead of being read
// back from the tables; rows and log lines are the same.
struct ImportRows;
void postprocess_imported_hands(pg::Connection& cursor, const std::vector<std::string>& hand_ids,
                                const ImportRows& rows, bool use_bulk_boards = true);

// The same with the batch's flag rows already under way on other
// connections (started before the batch's COPYs, for the same ids and rows).
class FlagRowsJob;
void postprocess_imported_hands(pg::Connection& cursor, const std::vector<std::string>& hand_ids,
                                const ImportRows& rows, FlagRowsJob& flag_rows,
                                bool use_bulk_boards = true);

}  // namespace velmarn
