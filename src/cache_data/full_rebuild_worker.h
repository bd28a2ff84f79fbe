#pragma once

// The full rebuild of the statistics caches: both caches emptied, the action
// flags of every stored hand rebuilt from scratch, then player_stats_cache
// and main_stats_cache regenerated for every player, and the rebuild queue's
// entries it found cleared (those queued meanwhile stay). A plain function with
// log, progress and abort callbacks, and the worker thread that runs it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>
#include <nlohmann/json.hpp>

namespace velmarn {

inline constexpr int DEFAULT_BATCH_SIZE = 5000;
inline constexpr int FULL_REBUILD_STEPS = 5;

inline constexpr const char* NO_HANDS_MESSAGE =
    "Nessuna mano nel database. Importa prima le hand history.";
inline constexpr const char* ABORTED_MESSAGE = "Operazione annullata dall'utente.";

// Times in seconds, rounded to 3 decimals.
struct FullRebuildResult {
  int batch_size = DEFAULT_BATCH_SIZE;
  double elapsed_s = 0.0;
  struct Steps {
    struct {
      double elapsed_s = 0.0;
      std::string action = "TRUNCATE";
    } invalidate_cache;
    struct {
      double elapsed_s = 0.0;
    } rebuild_flags;
    struct {
      double elapsed_s = 0.0;  // fill and index build together
      std::int64_t hands_processed = 0;
      std::int64_t batches = 0;
      int workers = 0;
      std::vector<std::pair<std::string, double>> phase_breakdown;
      double index_build_s = 0.0;
    } populate_flags;
    struct {
      double elapsed_s = 0.0;
      std::int64_t dimensions_generated = 0;
      std::int64_t players_processed = 0;
      double bulk_insert_s = 0.0;
      std::int64_t errors = 0;
    } rebuild_player_stats;
    struct {
      double elapsed_s = 0.0;
      std::int64_t rows = 0;
      std::int64_t players = 0;
      std::int64_t errors = 0;
    } rebuild_main_stats;
  } steps;

  nlohmann::ordered_json to_json() const;
};

struct FullRebuildCallbacks {
  std::function<void(const std::string&)> log;
  std::function<void(int step, int total)> progress;  // at the start of each step
  std::function<void(std::int64_t processed, std::int64_t total)> populate_progress;
  std::function<bool()> abort_check;
};

// Raises std::runtime_error with NO_HANDS_MESSAGE for an empty hands table
// (nothing changed), with ABORTED_MESSAGE when abort_check says so between
// steps, and any error of a step. Waits while an import writes, and no import
// writes while it runs. One run at a time in the process: a second waits for
// the first (aborting while it waits raises ABORTED_MESSAGE). A run that stops after emptying the caches leaves
// them empty, so the start-up rebuild (on an empty player_stats_cache) runs again.
FullRebuildResult run_full_rebuild(int batch_size = DEFAULT_BATCH_SIZE,
                                   std::optional<int> populate_workers = std::nullopt,
                                   const FullRebuildCallbacks& callbacks = {});

// Numbers in log lines: thousands separated by commas.
std::string with_thousands(std::int64_t n);

// Runs the full rebuild once on its own thread, then deletes itself. Signals
// reach the GUI queued; abort() is honoured between steps.
class FullRebuildWorker : public QThread {
  Q_OBJECT

 public:
  explicit FullRebuildWorker(int batch_size = DEFAULT_BATCH_SIZE,
                             std::optional<int> populate_workers = std::nullopt,
                             QString reason = {}, QObject* parent = nullptr);
  // Waits for a run still going (never destroyed while running).
  ~FullRebuildWorker() override;

  void abort() { m_abort.store(true); }
  bool abort_requested() const { return m_abort.load(); }

 signals:
  void progress(const QString& text);
  void step(int current, int total);
  void finished_ok(const velmarn::FullRebuildResult& result);
  void failed(const QString& message);

 protected:
  void run() override;

 private:
  int m_batch_size;
  std::optional<int> m_populate_workers;
  QString m_reason;
  std::atomic<bool> m_abort{false};
};

}  // namespace velmarn

Q_DECLARE_METATYPE(velmarn::FullRebuildResult)
