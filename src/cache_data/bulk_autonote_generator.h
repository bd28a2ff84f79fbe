#pragma once

// Generation of automatic notes for many players and their storage in
// player_notes_cache, as a plain function and as a worker thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>

#include "autonote/note_hit.h"
#include "controllers/autonote_controller.h"

namespace velmarn {

struct BulkAutoNoteResult {
  std::int64_t players_processed = 0;
  std::int64_t players_total = 0;
  // Hits counted per player, including those not stored for want of a rule id.
  std::int64_t notes_generated = 0;
  double elapsed_s = 0.0;
  bool aborted = false;
};

// A stored note as read back.
struct StoredNote {
  std::string note_text;
  std::optional<std::int64_t> sample_size;
  std::optional<std::string> position;
  std::optional<std::string> stack_range;
  std::optional<int> player_count;
  std::optional<std::string> rule_name;
  std::optional<double> value;
  std::optional<int> depth;
};

// Players whose breakdowns one set query computes in a bulk run.
inline constexpr std::size_t BULK_NOTES_CHUNK_PLAYERS = 250;

using BulkLogCallback = std::function<void(const std::string&)>;
using BulkProgressCallback = std::function<void(std::int64_t processed, std::int64_t total)>;
using AbortCheck = std::function<bool()>;

// Generates and stores the notes of the players (every player of `players`
// when none). Raises when the rules cannot be read: stored notes are then
// left as they are. An empty provider uses the HUD statistics engine.
BulkAutoNoteResult run_bulk_autonote(
    const std::optional<std::vector<std::string>>& players = std::nullopt,
    const BulkLogCallback& log = {}, const BulkProgressCallback& progress = {},
    const AbortCheck& abort_check = {}, BreakdownProvider provider = {});

// The player's stored notes, newest first; empty on a database error.
std::vector<StoredNote> get_cached_notes_for_player(const std::string& player_name);

// Replaces the player's stored notes by these hits (those whose rule has an
// id), in one transaction. Database errors are raised.
void store_player_notes(const std::string& player_name, const NoteHits& hits,
                        const std::unordered_map<std::string, int>& rule_ids);

// The bulk run on its own thread. Stops between players when asked, deletes
// itself when finished; every signal reaches the GUI queued.
class BulkAutoNoteWorker : public QThread {
  Q_OBJECT

 public:
  explicit BulkAutoNoteWorker(std::optional<std::vector<std::string>> players = std::nullopt,
                              QObject* parent = nullptr, BreakdownProvider provider = {});
  // Waits for a run still going (a parent destroyed first must not take a
  // running thread with it).
  ~BulkAutoNoteWorker() override;

  void abort() { m_abort.store(true); }
  bool abort_requested() const { return m_abort.load(); }

 signals:
  void progress(const QString& text);
  void step(int processed, int total);
  void finished_ok(const velmarn::BulkAutoNoteResult& result);
  void failed(const QString& message);

 protected:
  void run() override;

 private:
  std::optional<std::vector<std::string>> m_players;
  BreakdownProvider m_provider;
  std::atomic<bool> m_abort{false};
};

}  // namespace velmarn

Q_DECLARE_METATYPE(velmarn::BulkAutoNoteResult)
