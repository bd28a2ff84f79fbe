#include "cache_data/full_rebuild_worker.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "cache_data/_scope_breakdowns.h"
#include "cache_data/main_stats_cache.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/data_change_notifier.h"
#include "database/hand_action_flags.h"
#include "database/import_controller.h"
#include "stats_builder/batch_stats_generator.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("cache_data.full_rebuild_worker");
  return logger;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}
double round3(double s) {
  return std::round(s * 1000.0) / 1000.0;
}

// The import's write lock, held for the whole rebuild: an import's write
// phase waits for the rebuild, and the rebuild for a write phase under way.
class ImportWriteLock {
 public:
  explicit ImportWriteLock(const std::function<void(const std::string&)>& say)
      : m_conn(get_postgres_connection()) {
    const bool got =
        m_conn->exec("SELECT pg_try_advisory_lock($1)", IMPORT_WRITE_LOCK_KEY).scalar<bool>();
    if (!got) {
      say("  In attesa della fine di un'importazione in corso...");
      m_conn->exec("SELECT pg_advisory_lock($1)", IMPORT_WRITE_LOCK_KEY);
    }
    m_conn->commit();
  }
  ~ImportWriteLock() {
    try {
      m_conn->exec("SELECT pg_advisory_unlock($1)", IMPORT_WRITE_LOCK_KEY);
      m_conn->commit();
    } catch (const std::exception& e) {
      // The session's locks end when the pool resets the connection.
      VLOG_WARNING(log(), "Rilascio lock import fallito: {}", e.what());
    }
  }
  ImportWriteLock(const ImportWriteLock&) = delete;
  ImportWriteLock& operator=(const ImportWriteLock&) = delete;

 private:
  PooledConnection m_conn;
};

// One full rebuild at a time in the process: every run empties and rebuilds
// the same tables. A second run waits for the first, then runs on what the
// database holds by then (hands deleted meanwhile included); it may be
// aborted while it waits.
class FullRebuildTurn {
 public:
  FullRebuildTurn(const std::function<void(const std::string&)>& say,
                  const std::function<bool()>& aborted)
      : m_lock(mutex(), std::defer_lock) {
    if (m_lock.try_lock()) return;
    say("  In attesa della fine di un altro rebuild in corso...");
    while (!m_lock.try_lock_for(std::chrono::milliseconds(200))) {
      if (aborted && aborted()) throw std::runtime_error(ABORTED_MESSAGE);
    }
  }

 private:
  static std::timed_mutex& mutex() {
    static std::timed_mutex m;
    return m;
  }
  std::unique_lock<std::timed_mutex> m_lock;
};

// Empties both caches after a run that stopped half way, so the rebuild that
// the program starts on an empty statistics cache runs again.
void leave_caches_empty() {
  try {
    auto conn = get_postgres_connection();
    conn->exec("TRUNCATE player_stats_cache RESTART IDENTITY");
    conn->exec("TRUNCATE main_stats_cache");
    conn->commit();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Svuotamento cache dopo rebuild interrotto fallito: {}", e.what());
  }
}

// The queue's rows as the rebuild found them: each row's player and row
// version (xmin). A row queued again, or first queued, after this read has
// another version, so clearing by version leaves exactly the entries the
// rebuild did not see.
struct QueueSnapshot {
  std::vector<std::string> players;
  std::vector<std::string> versions;
};

QueueSnapshot read_queue() {
  QueueSnapshot q;
  auto conn = get_postgres_connection();
  conn->stream("SELECT player_name, xmin::text FROM pending_rebuild_players",
               [&](const pg::Row& row) {
                 q.players.emplace_back(row[0].view());
                 q.versions.emplace_back(row[1].view());
               });
  conn->rollback();
  return q;
}

// Removes the entries the rebuild has made current. A row a queue worker
// holds is skipped: that worker removes it itself.
std::int64_t clear_queue(const QueueSnapshot& q) {
  if (q.players.empty()) return 0;
  auto conn = get_postgres_connection();
  const auto r = conn->exec(
      "DELETE FROM pending_rebuild_players WHERE ctid IN (SELECT p.ctid FROM"
      " pending_rebuild_players p JOIN unnest($1::text[], $2::xid[]) AS s(player_name, version)"
      " ON p.player_name = s.player_name AND p.xmin = s.version FOR UPDATE OF p SKIP LOCKED)",
      q.players, q.versions);
  conn->commit();
  return r.affected_rows();
}

}  // namespace

std::string with_thousands(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

nlohmann::ordered_json FullRebuildResult::to_json() const {
  nlohmann::ordered_json phases = nlohmann::ordered_json::object();
  for (const auto& [name, s] : steps.populate_flags.phase_breakdown) phases[name] = s;
  nlohmann::ordered_json j;
  j["batch_size"] = batch_size;
  j["elapsed_s"] = elapsed_s;
  j["steps"]["invalidate_cache"] = {{"elapsed_s", steps.invalidate_cache.elapsed_s},
                                    {"action", steps.invalidate_cache.action}};
  j["steps"]["rebuild_flags"] = {{"elapsed_s", steps.rebuild_flags.elapsed_s}};
  j["steps"]["populate_flags"] = {{"elapsed_s", steps.populate_flags.elapsed_s},
                                  {"hands_processed", steps.populate_flags.hands_processed},
                                  {"batches", steps.populate_flags.batches},
                                  {"workers", steps.populate_flags.workers},
                                  {"phase_breakdown", phases},
                                  {"index_build_s", steps.populate_flags.index_build_s}};
  const auto& ps = steps.rebuild_player_stats;
  j["steps"]["rebuild_player_stats"] = {{"elapsed_s", ps.elapsed_s},
                                        {"dimensions_generated", ps.dimensions_generated},
                                        {"players_processed", ps.players_processed},
                                        {"bulk_insert_s", ps.bulk_insert_s},
                                        {"errors", ps.errors}};
  const auto& ms = steps.rebuild_main_stats;
  j["steps"]["rebuild_main_stats"] = {{"elapsed_s", ms.elapsed_s},
                                      {"rows", ms.rows},
                                      {"players", ms.players},
                                      {"errors", ms.errors}};
  return j;
}

FullRebuildResult run_full_rebuild(int batch_size, std::optional<int> populate_workers,
                                   const FullRebuildCallbacks& cb) {
  const auto start = Clock::now();
  auto say = [&](const std::string& text) {
    VLOG_INFO(log(), "{}", text);
    if (cb.log) cb.log(text);
  };
  auto check = [&] {
    if (cb.abort_check && cb.abort_check()) throw std::runtime_error(ABORTED_MESSAGE);
  };
  auto step = [&](int n) {
    if (cb.progress) cb.progress(n, FULL_REBUILD_STEPS);
  };

  // Done or stopped half way, the statistics the windows cached are stale.
  struct NotifyAtEnd {
    ~NotifyAtEnd() { notify_data_changed(DataChange::Rebuild); }
  } notify_at_end;

  FullRebuildResult result;
  result.batch_size = batch_size;
  auto& steps = result.steps;

  FullRebuildTurn turn(say, cb.abort_check);
  say("Verifica connessione al database...");
  ImportWriteLock lock(say);
  std::int64_t total_hands = 0;
  {
    auto conn = get_postgres_connection();
    total_hands = conn->exec("SELECT COUNT(*) FROM hands").scalar<std::int64_t>();
    conn->rollback();
  }
  say("  Mani nel database: " + with_thousands(total_hands));
  if (total_hands == 0) throw std::runtime_error(NO_HANDS_MESSAGE);
  check();
  // Read under the write lock: every queued player's hands are in what the
  // rebuild reads from here on.
  const QueueSnapshot queued = read_queue();

  // Step 1: both caches emptied.
  step(1);
  say("Svuotamento cache statistiche (TRUNCATE)...");
  auto t = Clock::now();
  {
    auto conn = get_postgres_connection();
    create_main_stats_cache_table(*conn);
    conn->exec("TRUNCATE player_stats_cache RESTART IDENTITY");
    conn->exec("TRUNCATE main_stats_cache");
    // The notes' kept counts come from the flags, which are made anew.
    if (conn->exec("SELECT to_regclass('player_note_counts_state') IS NOT NULL").scalar<bool>()) {
      conn->exec("TRUNCATE player_note_counts, player_note_counts_state");
    }
    conn->commit();
  }
  steps.invalidate_cache.elapsed_s = round3(seconds_since(t));
  say("  Cache svuotata (TRUNCATE)");

  try {
    check();

    // Step 2: the flags table made again, without its indexes.
    step(2);
    say("Pulizia tabella hand_action_flags (DROP + CREATE)...");
    t = Clock::now();
    {
      auto conn = get_postgres_connection();
      recreate_hand_action_flags_table(*conn);
      conn->commit();
    }
    steps.rebuild_flags.elapsed_s = round3(seconds_since(t));
    say("  Tabella ricreata con schema aggiornato.");
    check();

    // Step 3: the flags of every hand, then the indexes in one build.
    step(3);
    say(fmt::format("Avvio populate hand_action_flags (batch_size={}, workers={})...", batch_size,
                    populate_workers ? std::to_string(*populate_workers) : std::string("None")));
    t = Clock::now();
    std::vector<std::string> ids;
    {
      auto conn = get_postgres_connection();
      conn->stream("SELECT DISTINCT hand_id FROM hands ORDER BY hand_id",
                   [&](const pg::Row& row) { ids.emplace_back(row[0].view()); });
      conn->rollback();
    }
    say("  Hand da processare: " + with_thousands(static_cast<std::int64_t>(ids.size())));
    int last_logged = -1;
    auto on_flags = [&](std::size_t processed, std::size_t total) {
      if (cb.populate_progress) {
        cb.populate_progress(static_cast<std::int64_t>(processed),
                             static_cast<std::int64_t>(total));
      }
      const int pct = total == 0 ? 0 : static_cast<int>(processed * 100 / total);
      if (last_logged < 0 || pct - last_logged >= 10 || processed == total) {
        last_logged = pct;
        say(fmt::format("  Processate {}/{} mani ({}%)",
                        with_thousands(static_cast<std::int64_t>(processed)),
                        with_thousands(static_cast<std::int64_t>(total)), pct));
      }
    };
    on_flags(0, ids.size());
    const ParallelFlagsResult fill = populate_flags_parallel(
        ids, static_cast<std::size_t>(batch_size), populate_workers, true, on_flags);
    say("  Creazione indici su hand_action_flags (bulk build)...");
    const auto index_start = Clock::now();
    {
      auto conn = get_postgres_connection();
      build_hand_action_flags_indexes(*conn);
      conn->commit();
    }
    auto& pf = steps.populate_flags;
    pf.index_build_s = round3(seconds_since(index_start));
    pf.elapsed_s = round3(seconds_since(t));
    pf.hands_processed = static_cast<std::int64_t>(fill.hands_processed);
    pf.batches = static_cast<std::int64_t>(fill.batches);
    pf.workers = fill.workers;
    for (const auto& [name, s] : fill.phase_breakdown)
      pf.phase_breakdown.emplace_back(name, round3(s));
    say(fmt::format("  Populate+index in {:.1f}s ({} batch, {} worker)", pf.elapsed_s, fill.batches,
                    fill.workers));
    check();

    // Step 4: the statistics cache.
    step(4);
    say("Rigenerazione cache player_stats_cache...");
    t = Clock::now();
    const BatchGenerationResult gen = BatchStatsGenerator().generate_all_stats();
    auto& ps = steps.rebuild_player_stats;
    ps.elapsed_s = round3(gen.elapsed_s > 0 ? gen.elapsed_s : seconds_since(t));
    ps.dimensions_generated = gen.dimensions_generated;
    ps.players_processed = gen.players_processed;
    ps.bulk_insert_s = round3(gen.bulk_insert_elapsed_s.value_or(0.0));
    ps.errors = gen.errors;
    say(fmt::format("  Cache rigenerata: {} righe, {} player, {} statistiche in {:.1f}s",
                    with_thousands(gen.dimensions_generated), with_thousands(gen.players_processed),
                    gen.stats_calculated, ps.elapsed_s));
    check();
  } catch (...) {
    leave_caches_empty();
    throw;
  }

  // Step 5: money results.
  step(5);
  say("Rigenerazione cache main_stats_cache...");
  t = Clock::now();
  MainStatsRebuildResult money;
  try {
    money = rebuild_main_stats_cache_all_players();
  } catch (...) {
    leave_caches_empty();
    throw;
  }
  auto& ms = steps.rebuild_main_stats;
  ms.elapsed_s = round3(seconds_since(t));
  ms.rows = money.rows;
  ms.players = money.players;
  ms.errors = money.errors;
  say(fmt::format("  Main stats rigenerate: {} righe, {} player, {} errori", money.rows,
                  money.players, money.errors));
  // The notes' counts of every player, kept from here on: the next import
  // then adds its hands' counts instead of counting a long history again.
  try {
    std::vector<std::string> names;
    {
      auto conn = get_postgres_connection();
      conn->stream("SELECT DISTINCT player_name FROM hand_action_flags",
                   [&](const pg::Row& row) { names.emplace_back(row[0].view()); });
      conn->rollback();
    }
    const NoteCountsUpdate counts = read_note_counts_after_import(names, {});
    store_note_counts(counts);
    say(fmt::format("  Conteggi AutoNote: {} player",
                    with_thousands(static_cast<std::int64_t>(names.size()))));
  } catch (const std::exception& e) {
    // The next import counts them instead.
    VLOG_WARNING(log(), "Conteggi AutoNote non salvati: {}", e.what());
  }
  try {
    const std::int64_t cleared = clear_queue(queued);
    if (cleared > 0) say(fmt::format("  Coda di rebuild: {} giocatori aggiornati", cleared));
  } catch (const std::exception& e) {
    // The entries left only cost a second rebuild of their players.
    VLOG_WARNING(log(), "Pulizia coda di rebuild fallita: {}", e.what());
  }

  result.elapsed_s = round3(seconds_since(start));
  say(fmt::format("\nRebuild completato in {:.1f}s", result.elapsed_s));
  return result;
}

FullRebuildWorker::FullRebuildWorker(int batch_size, std::optional<int> populate_workers,
                                     QString reason, QObject* parent)
    : QThread(parent),
      m_batch_size(batch_size),
      m_populate_workers(populate_workers),
      m_reason(std::move(reason)) {
  qRegisterMetaType<velmarn::FullRebuildResult>();
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

FullRebuildWorker::~FullRebuildWorker() {
  abort();
  wait();
}

void FullRebuildWorker::run() {
  try {
    if (!m_reason.isEmpty()) {
      VLOG_INFO(log(), "FullRebuildWorker avviato (reason={})", m_reason.toStdString());
    }
    FullRebuildCallbacks cb;
    cb.log = [this](const std::string& line) { emit progress(QString::fromStdString(line)); };
    cb.progress = [this](int current, int total) { emit step(current, total); };
    cb.abort_check = [this] { return abort_requested(); };
    const FullRebuildResult result = run_full_rebuild(m_batch_size, m_populate_workers, cb);
    if (abort_requested()) {
      emit failed(QString::fromUtf8(ABORTED_MESSAGE));
    } else {
      emit finished_ok(result);
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "FullRebuildWorker FAILED: {}", e.what());
    emit progress(QString::fromStdString(std::string("[ERRORE CRITICO] ") + e.what()));
    emit failed(QString::fromStdString(e.what()));
  } catch (...) {
    VLOG_ERROR(log(), "FullRebuildWorker FAILED: errore sconosciuto");
    emit failed(QStringLiteral("errore sconosciuto"));
  }
}

}  // namespace velmarn
