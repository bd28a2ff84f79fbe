#pragma once

// Removes one stored hand from every table that holds its rows, in one
// transaction. The statistics caches are left as they are: whoever deletes
// hands decides whether to rebuild them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

// In deletion order; the bookmark goes first.
inline constexpr std::array<std::string_view, 11> TABLES_TO_DELETE = {
    "saved_hands", "hole_cards",        "hand_histories", "boards",  "pnl",  "summary",
    "showdown",    "hand_action_flags", "actions",        "players", "hands"};

// True when the hand was stored and is now gone from all the tables; false
// when no hand has that id or a database error undid the deletion (logged).
// Errors that are not database errors (invalid settings) are raised.
bool delete_hand_history(const std::string& hand_id);
bool delete_hand_history(std::int64_t hand_id);

// What a deletion of many hands really did: hands removed from `hands`,
// hands whose batch failed (nothing of them removed), and hands that were
// already gone.
struct HandDeletionCounts {
  std::int64_t deleted = 0;
  std::int64_t failed = 0;
  std::int64_t missing = 0;
};

inline constexpr std::size_t DELETION_BATCH_SIZE = 1000;

// Deletes the hands in batches, each one transaction over the same tables as
// delete_hand_history. A batch that fails is rolled back and counted as
// failed; after a lost connection the rest is counted as failed without
// trying. progress(done, total) follows each batch; stop() is asked between
// batches, and the hands not reached are neither deleted nor failed.
HandDeletionCounts delete_hand_histories(
    const std::vector<std::string>& hand_ids, std::size_t batch_size = DELETION_BATCH_SIZE,
    const std::function<void(std::int64_t done, std::int64_t total)>& progress = {},
    const std::function<bool()>& stop = {});

}  // namespace velmarn
