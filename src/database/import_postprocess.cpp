/*
 * Derives the dependent rows of a freshly copied batch in a fixed order: flags, per-player
 * results, boards, transitions. The public overloads differ only in the inputs they hand to one
 * shared routine, which chooses at each step between the caller's rows and the ids alone. Errors
 * of the first two steps go out to the caller, so the later steps do not run; the last two steps
 * pass through a savepoint wrapper that confines a database error.
 */
#include "database/import_postprocess.h"

#include <chrono>
#include <functional>
#include <unordered_set>

#include "config/logging_config.h"
#include "database/board_storage.h"
#include "database/hand_action_flags.h"
#include "database/hand_inserter.h"
#include "database/pg_connection.h"
#include "database/player_hand_results.h"
#include "database/transition_builder.h"

namespace velmarn {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = get_logger("import_postprocess");
  return logger;
}

// The boards rows of the listed hands as the board step reads them back.
std::vector<board_storage::BoardRow> stored_board_rows(const std::vector<std::string>& hand_ids,
                                                       const std::vector<BoardRow>& boards) {
  // The set holds views into hand_ids, which outlives it here, so no id is copied. Rows of hands
  // outside the list are dropped; the rest keep the order of boards.
  const std::unordered_set<std::string_view> listed(hand_ids.begin(), hand_ids.end());
  std::vector<board_storage::BoardRow> rows;
  rows.reserve(boards.size());
  for (const BoardRow& b : boards) {
    if (!listed.contains(b.hand_id)) continue;
    rows.push_back(board_storage::BoardRow{b.hand_id, b.board, b.flop, b.turn, b.river});
  }
  return rows;
}

// Runs a step that may fail without failing the batch: a database error
// undoes the step's own work and is logged; anything else is raised.
void run_non_critical(pg::Connection& cursor, std::string_view step_name,
                      const std::function<void()>& step) {
  // The savepoint must exist before the step's first statement: after an error PostgreSQL refuses
  // further statements in the transaction until it is rolled back to such a point.
  pg::Savepoint savepoint(cursor,
                          std::string(POSTPROCESS_SAVEPOINT_PREFIX) + std::string(step_name));
  try {
    step();
  } catch (const pg::DatabaseError& e) {
    // A lost connection is no step failure: the whole import must stop.
    if (cursor.is_broken()) throw;
    // Rolling back to a savepoint leaves it defined, so it is released as well, just as after a
    // successful step.
    savepoint.rollback();
    savepoint.release();
    VLOG_WARNING(log(), "{} error (non-critical): {}", step_name, e.what());
    return;
  }
  savepoint.release();
}

// For the flags, flag_rows takes precedence over rows; with both null the steps get only the ids.
// An empty list returns before any step and without a log line.
void postprocess(pg::Connection& cursor, const std::vector<std::string>& hand_ids,
                 const ImportRows* rows, FlagRowsJob* flag_rows, bool use_bulk_boards) {
  if (hand_ids.empty()) return;
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };
  auto t = Clock::now();
  const bool timed = log()->should_log(spdlog::level::debug);
  // With the batch's rows at hand, the flag rows are computed from them on
  // other connections and only copied in here.
  const auto flag_steps =
      flag_rows ? populate_flags_for_hands(cursor, hand_ids, *flag_rows, timed)
      : rows    ? populate_flags_for_hands(cursor, hand_ids, *rows, timed)
                : populate_flags_for_hands(cursor, hand_ids, timed);
  const double flags_s = seconds(t);
  // The main window's per-player rows: part of the batch, like the flags.
  t = Clock::now();
  if (rows) {
    fill_player_hand_results(cursor, hand_ids, *rows);
  } else {
    fill_player_hand_results(cursor, hand_ids);
  }
  const double results_s = seconds(t);
  if (flag_steps) {
    std::string steps;
    for (const auto& [name, s] : *flag_steps) steps += fmt::format(" {}={:.3f}s", name, s);
    VLOG_DEBUG(log(), "Flag di {} mani:{}", hand_ids.size(), steps);
  }
  t = Clock::now();
  run_non_critical(cursor, "classify_boards", [&] {
    // Both conditions must hold: a batch of 999 ids, below the header's 1,000, goes through
    // classify_boards_in_transaction even when rows are at hand.
    if (use_bulk_boards && hand_ids.size() >= BULK_BOARDS_MIN_HANDS) {
      if (rows) {
        classify_board_rows_bulk_copy(cursor, stored_board_rows(hand_ids, rows->boards));
      } else {
        classify_boards_bulk_copy(cursor, hand_ids);
      }
    } else {
      classify_boards_in_transaction(cursor, hand_ids);
    }
  });
  const double boards_s = seconds(t);
  t = Clock::now();
  run_non_critical(cursor, "build_transitions", [&] {
    if (rows) {
      build_transitions_from_rows(cursor, hand_ids, rows->actions);
    } else {
      build_transitions(cursor, hand_ids);
    }
  });
  // Logged also when a non-critical step failed; its seconds then include the undoing of its work.
  // The last figure is measured here, from the reset of t just before build_transitions.
  VLOG_DEBUG(log(),
             "Post-process di {} mani: flags {:.3f}s, risultati {:.3f}s, boards {:.3f}s,"
             " transitions {:.3f}s",
             hand_ids.size(), flags_s, results_s, boards_s, seconds(t));
}

}  // namespace

void postprocess_imported_hands(pg::Connection& cursor, const std::vector<std::string>& hand_ids,
                                bool use_bulk_boards) {
  postprocess(cursor, hand_ids, nullptr, nullptr, use_bulk_boards);
}

void postprocess_imported_hands(pg::Connection& cursor, const std::vector<std::string>& hand_ids,
                                const ImportRows& rows, bool use_bulk_boards) {
  postprocess(cursor, hand_ids, &rows, nullptr, use_bulk_boards);
}

// The rows are still needed beside the job, since the results and transitions steps work from
// them.
void postprocess_imported_hands(pg::Connection& cursor, const std::vector<std::string>& hand_ids,
                                const ImportRows& rows, FlagRowsJob& flag_rows,
                                bool use_bulk_boards) {
  postprocess(cursor, hand_ids, &rows, &flag_rows, use_bulk_boards);
}

}  // namespace velmarn
