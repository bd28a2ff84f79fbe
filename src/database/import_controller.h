#pragma once

// The folder import: every hand of every "*.txt" file under a folder is cut
// out, parsed and valued (all-in adjusted EV) on worker threads, and the hands
// not yet stored are written by COPY with their action flags, board texture
// and bet-size transitions in one transaction, committed once. Then the
// statistics of the players concerned are refreshed (best effort).
//
//   auto summary = import_all_hands_from_directory("/path/to/hh", progress);
//
// The folder goes through in slices of IMPORT_SLICE_HANDS hands: while one
// slice is written, the next is read, parsed, checked and valued, so memory
// stays at a few slices whatever the folder's size.
//
// Progress goes to the callback as (phase, current, total, elapsed) on the
// importing thread: "parsing" and "ev" for the first slice, then "db" over
// the whole folder (later slices are parsed and valued under it). Errors of
// the write phase (a lost server, a failing flag step) are raised after the
// transaction is rolled back: nothing of the import stays stored. A bad hand
// or an unreadable file never stops it.
//
// An abort check, when given, is asked between the steps and before every
// batch and slice of the write phase, up to the commit; a true answer stops
// the import with ImportAbortedError and nothing stored. Once committed, the
// import runs to its end (the statistics must not miss stored hands).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "database/hand_splitter.h"
#include "database/post_import_refresh.h"
#include "parsing/hand_parser.h"
#include "parsing/platform_config.h"
#include "player_commit/commitment_tracker.h"
#include "player_commit_ev/total_player_commit_ev.h"

namespace velmarn {

struct ImportSummary {
  std::int64_t imported = 0;     // hands written and committed
  std::int64_t skipped = 0;      // already stored, or met earlier in the same import (a longer
                                 // copy of a stored cut text completes the stored text)
  std::int64_t failed = 0;       // failed to parse, or rows could not be built
  std::int64_t unsupported = 0;  // hands of an unsupported game
  double elapsed = 0.0;          // seconds since the start
  // Files (and folders) that could not be read; their hands are not counted.
  std::int64_t unreadable_files = 0;
  // Files read without giving any hand (empty, binary, text of another kind).
  std::int64_t empty_files = 0;
  // Hands not stored because a hand of another room has their number (the
  // tables' key); not counted in skipped.
  std::int64_t other_room = 0;
};

inline constexpr std::size_t IMPORT_ROW_BATCH_SIZE = 10000;
// Hands read, parsed and valued at a time: memory stays at a few slices
// whatever the folder's size.
inline constexpr std::size_t IMPORT_SLICE_HANDS = 10000;
inline constexpr std::size_t EV_BATCH_CHUNK_SIZE = 50;
inline constexpr std::int64_t IMPORT_PROGRESS_EVERY = 200;
inline constexpr std::int64_t IMPORT_LOG_EVERY = 1000;
inline constexpr int IMPORT_WRITE_ATTEMPTS = 3;

// Key of the transaction-level advisory lock that serialises the write phases
// of imports running at the same time.
inline constexpr std::int64_t IMPORT_WRITE_LOCK_KEY = 0x56454C4D494D5054;  // "VELMIMPT"

// True when the caller wants the import to stop (asked on the importing thread).
using AbortCheck = std::function<bool()>;

// The import stopped on request before its commit.
class ImportAbortedError : public std::runtime_error {
 public:
  ImportAbortedError() : std::runtime_error("Importazione annullata dall'utente.") {}
};

ImportSummary import_all_hands_from_directory(const std::filesystem::path& directory_path,
                                              const ProgressCallback& progress_callback = nullptr,
                                              const AbortCheck& should_abort = nullptr);

// ---------------------------------------------------------------------------
// Parse and EV stages (thread pools; each worker thread keeps one parser and
// one EV calculator per format; results come back in input order).

// Workers per pool: the smaller of 8 and the processor count (4 when unknown).
int import_pool_size();

// (done, total), called on the importing thread.
using StageProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// A parsed hand kept by the import.
struct ParsedHandEntry {
  std::string hand_id;
  HandHistoryInfo hand;
  std::string raw_text;
  const PlatformConfig* config = nullptr;
  std::string_view room;  // "pokerstars" or "coinpoker"
  const std::filesystem::path* file = nullptr;  // as in its RawHand
  // The chip accounting, when the parse stage checked the hand's money.
  std::optional<CommitmentMap> commit;
};

struct ParseStageResult {
  std::vector<ParsedHandEntry> parsed;  // input order
  std::int64_t failed = 0;
  std::int64_t unsupported = 0;
};

// The format of a raw hand: COINPOKER when it begins (after one byte-order
// mark) with "CoinPoker", else POKERSTARS.
const PlatformConfig& hand_format(std::string_view raw_text);
std::string_view hand_room(std::string_view raw_text);

// Parses every raw hand (the texts are moved into the entries). Unsupported
// games are counted and logged; other failures are counted, logged and
// written to the skipped-hand files. With check_money, a hand whose money
// does not add up (check_hand_money) fails too, and the entries keep the
// chip accounting. A pool task that fails is redone in the importing
// thread; a pool that cannot be used leaves everything to it.
ParseStageResult parse_raw_hands(std::vector<RawHand> raw_hands,
                                 std::optional<int> max_workers = std::nullopt,
                                 bool log_errors = true, const StageProgress& progress = nullptr,
                                 bool check_money = false);

// One hand for the EV stage; points into a ParsedHandEntry.
struct EvWorkItem {
  std::string_view hand_id;
  const HandHistoryInfo* hand = nullptr;
  std::string_view raw_text;
  std::string_view format_name;  // "pokerstars" or "coinpoker"
  std::string_view room;
};

// nullopt: the EV computation failed for that hand.
using EvOutcome = std::optional<EVMap>;

struct EvResult {
  std::string hand_id;
  EvOutcome evs;
};

// One EV task: every item of the chunk, in order, on this thread's calculators.
std::vector<EvResult> compute_ev_batch(std::span<const EvWorkItem> chunk);

// The EV stage: chunks of EV_BATCH_CHUNK_SIZE on a pool; one outcome per item,
// in item order. Progress after each chunk: (min(chunks done x 50, items), items).
std::vector<EvOutcome> compute_ev_stage(std::span<const EvWorkItem> items,
                                        const StageProgress& progress = nullptr,
                                        std::optional<int> max_workers = std::nullopt);

// The post-import refresh of the statistics (after the commit): reports
// ("stats", 0, names or 1), then runs the registered refresh when there are
// imported hands and names; never throws.
void update_cache_for_players(const std::vector<std::string>& imported_hand_ids,
                              const std::vector<std::string>& player_names,
                              std::chrono::steady_clock::time_point import_start,
                              const ProgressCallback& progress);

namespace detail {
// Called at the start of every pool task with the task's first item index;
// a throw fails the task (tests of the sequential redo).
void set_pool_task_hook(std::function<void(std::size_t first_item)> hook);
// Hands per slice in place of IMPORT_SLICE_HANDS (0: that again), so tests
// cut small folders into many slices.
void set_import_slice_hands(std::size_t hands);
}  // namespace detail

}  // namespace velmarn
