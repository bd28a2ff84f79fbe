#include "database/import_controller.h"

#include "database/data_change_notifier.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/hand_inserter.h"
#include "database/hand_action_flags.h"
#include "database/hand_validation.h"
#include "database/import_postprocess.h"
#include "database/log_utils.h"
#include "database/pg_connection.h"
#include "database/schema.h"
#include "oddsmill_binding/oddsmill_binding.h"
#include "shared/errors.h"

namespace velmarn {

namespace {

using Clock = std::chrono::steady_clock;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = get_logger("import_controller");
  return logger;
}

constexpr std::string_view BOM = "\xEF\xBB\xBF";
// Hands per parse task: one hand per task costs more in queueing than parsing.
constexpr std::size_t PARSE_TASK_SIZE = 32;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
std::function<void(std::size_t)>& pool_task_hook() {
  static std::function<void(std::size_t)> hook;
  return hook;
}
void run_pool_task_hook(std::size_t first_item) {
  std::function<void(std::size_t)> hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = pool_task_hook();
  }
  if (hook) hook(first_item);
}

std::mutex& refresh_mutex() {
  static std::mutex m;
  return m;
}
PostImportRefresh& refresh_slot() {
  static PostImportRefresh refresh;
  return refresh;
}

// Tasks on a private thread pool, followed from the importing thread either
// in completion order or one by one. A task that throws is reported as failed
// (its work is then redone by the caller). Waits for every task when destroyed.
class TaskGroup {
 public:
  explicit TaskGroup(int workers) {
    m_pool.setMaxThreadCount(std::max(1, workers));
    m_pool.setExpiryTimeout(-1);
  }
  ~TaskGroup() { m_pool.waitForDone(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts fn; returns its task number (0, 1, 2, ... in start order).
  std::size_t start(std::function<void()> fn) {
    std::size_t index;
    {
      std::lock_guard lock(m_mutex);
      index = m_state.size();
      m_state.push_back(PENDING);
    }
    m_pool.start([this, index, fn = std::move(fn)] {
      bool ok = true;
      try {
        fn();
      } catch (...) {
        ok = false;
      }
      {
        std::lock_guard lock(m_mutex);
        m_state[index] = ok ? DONE : FAILED;
        m_finished.push_back(index);
      }
      m_cv.notify_all();
    });
    return index;
  }

  // The next finished task and whether it succeeded, in completion order.
  std::pair<std::size_t, bool> next_finished() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_finished.empty(); });
    const std::size_t index = m_finished.front();
    m_finished.pop_front();
    return {index, m_state[index] == DONE};
  }

  // Waits for one task; true when it succeeded.
  bool wait(std::size_t index) {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_state[index] != PENDING; });
    return m_state[index] == DONE;
  }

 private:
  enum State : unsigned char { PENDING, DONE, FAILED };
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<State> m_state;
  std::deque<std::size_t> m_finished;
  QThreadPool m_pool;  // last: destroyed (and drained) first
};

// Runs task(i) for every task index and hands each finished index to on_done
// on the calling thread, in completion order.
void run_on_pool(std::size_t tasks, int workers, const std::function<void(std::size_t)>& task,
                 const std::function<void(std::size_t, bool)>& on_done) {
  TaskGroup group(workers);
  for (std::size_t t = 0; t < tasks; ++t) group.start([&task, t] { task(t); });
  for (std::size_t n = 0; n < tasks; ++n) {
    const auto [t, ok] = group.next_finished();
    on_done(t, ok);
  }
}

// ---------------------------------------------------------------------------
// Parsing

struct ParseOutcome {
  std::optional<HandHistoryInfo> hand;
  const PlatformConfig* config = nullptr;
  bool unsupported = false;
  bool incoherent = false;  // parsed, but its money does not add up
  std::string error;
  std::optional<CommitmentMap> commit;
};

HandHistoryParser& thread_parser(const PlatformConfig& config) {
  thread_local std::unique_ptr<HandHistoryParser> pokerstars;
  thread_local std::unique_ptr<HandHistoryParser> coinpoker;
  auto& slot = &config == &COINPOKER ? coinpoker : pokerstars;
  if (!slot) slot = std::make_unique<HandHistoryParser>(&config);
  return *slot;
}

ParseOutcome parse_one(const RawHand& raw, bool check_money) {
  ParseOutcome out;
  out.config = &hand_format(raw.text);
  try {
    out.hand = thread_parser(*out.config).parse(raw.text);
    if (check_money) {
      out.commit = calculate_total_commit(*out.hand, raw.text, out.config);
      if (auto reason = check_hand_money(*out.hand, *out.commit)) {
        out.hand.reset();
        out.commit.reset();
        out.incoherent = true;
        out.error = std::move(*reason);
      }
    }
  } catch (const UnsupportedGameError& e) {
    out.unsupported = true;
    out.error = e.what();
  } catch (const std::exception& e) {
    out.hand.reset();
    out.error = e.what();
    if (out.error.empty()) out.error = "errore sconosciuto";
  } catch (...) {
    out.hand.reset();
    out.error = "errore sconosciuto";
  }
  return out;
}

std::string file_note(const std::filesystem::path* file) {
  return file ? " (" + file->string() + ")" : std::string();
}

// ---------------------------------------------------------------------------
// EV

TotalPlayerEV& thread_ev_calculator(const PlatformConfig& config) {
  thread_local std::unique_ptr<TotalPlayerEV> pokerstars;
  thread_local std::unique_ptr<TotalPlayerEV> coinpoker;
  auto& slot = &config == &COINPOKER ? coinpoker : pokerstars;
  if (!slot) slot = std::make_unique<TotalPlayerEV>(&config);
  return *slot;
}

EvOutcome compute_ev_one(const EvWorkItem& item) {
  const PlatformConfig& config = item.format_name == COINPOKER.name ? COINPOKER : POKERSTARS;
  try {
    return thread_ev_calculator(config).calculate(*item.hand, item.raw_text,
                                                  std::string(item.hand_id));
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "EV calculation error for hand {}: {}", item.hand_id, e.what());
  } catch (...) {
    VLOG_WARNING(log(), "EV calculation error for hand {}: errore sconosciuto", item.hand_id);
  }
  return std::nullopt;
}

// Monte Carlo threads per EV worker, so that the workers' OpenMP teams
// together stay within the cores.
int montecarlo_cap_per_worker(int workers) {
  const int cores = std::max(1, QThread::idealThreadCount());
  return std::max(1, cores / std::max(1, workers));
}

// ---------------------------------------------------------------------------
// Write phase

// Hands whose rows are built per pool task, and how far building runs ahead
// of the COPY (which goes on meanwhile on the importing thread).
constexpr std::size_t BUILD_TASK_SIZE = 100;
constexpr std::size_t BUILD_LOOKAHEAD = 2 * IMPORT_ROW_BATCH_SIZE;

struct WriteResult {
  std::vector<std::string> imported_ids;
  std::vector<std::string> player_names;
  std::int64_t duplicates = 0;
  std::int64_t rejected = 0;
};

// Frees what an entry holds once its rows are in the batch or it is skipped.
void release_entry(ParsedHandEntry& entry) {
  entry.hand = HandHistoryInfo{};
  std::string().swap(entry.raw_text);
}

// EV stand-in for a hand whose EV failed: each player's net result, so a
// lost pot never shows as break-even in the EV figures.
EVMap net_result_as_ev(const std::string& hand_id, const HandHistoryInfo& hand,
                       const CommitmentMap& commit) {
  EVMap evs;
  for (const auto& row : build_pnl_rows(hand_id, hand, commit)) {
    evs.insert_or_assign(row.player, row.pnl);
  }
  return evs;
}

// One hand's rows, built on a worker thread.
struct HandFragment {
  std::size_t entry = 0;  // index in the parsed list
  ImportRows rows;
  std::vector<std::string> names;    // the header's players
  std::optional<std::string> error;  // rows could not be built
  std::string raw_text;              // kept only for a rejected hand
  bool net_result_ev = false;        // EV failed: net result stored as EV
};

HandFragment build_fragment(std::size_t index, const ParsedHandEntry& entry, const EvOutcome& evs) {
  HandFragment f;
  f.entry = index;
  try {
    const CommitmentMap commit =
        entry.commit ? *entry.commit
                     : calculate_total_commit(entry.hand, entry.raw_text, entry.config);
    if (evs) {
      append_import_rows(f.rows, entry.hand_id, entry.hand, entry.raw_text, *entry.config,
                         entry.room, &*evs, &commit);
    } else {
      const bool has_summary = entry.hand.summary() != nullptr;
      const EVMap net = has_summary ? net_result_as_ev(entry.hand_id, entry.hand, commit) : EVMap{};
      append_import_rows(f.rows, entry.hand_id, entry.hand, entry.raw_text, *entry.config,
                         entry.room, &net, &commit);
      f.net_result_ev = true;
    }
    // Values the tables refuse would fail the whole batch's COPY.
    if (auto reason = find_unstorable_value(f.rows)) throw ValueError(*reason);
    f.names.reserve(entry.hand.header.player_stacks.size());
    for (const auto& [name, stack] : entry.hand.header.player_stacks) f.names.push_back(name);
  } catch (const std::exception& e) {
    f.rows = ImportRows{};
    f.names.clear();
    f.error = e.what();
    f.raw_text = entry.raw_text;
  }
  return f;
}

template <class T>
void move_append(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

void move_rows(ImportRows& to, ImportRows& from) {
  move_append(to.hands, from.hands);
  move_append(to.players, from.players);
  move_append(to.actions, from.actions);
  move_append(to.showdown, from.showdown);
  move_append(to.summary, from.summary);
  move_append(to.pnl, from.pnl);
  move_append(to.boards, from.boards);
  move_append(to.hole_cards, from.hole_cards);
  move_append(to.hand_histories, from.hand_histories);
  move_append(to.undated_hand_ids, from.undated_hand_ids);
}

class WritePhase {
 public:
  WritePhase(std::vector<ParsedHandEntry>& parsed, std::vector<EvOutcome>& ev_by_entry,
             std::unordered_set<std::string>& stored, std::int64_t total,
             const ProgressCallback& progress, Clock::time_point start)
      : m_parsed(parsed),
        m_ev(ev_by_entry),
        m_stored(stored),
        m_total(std::max<std::int64_t>(total, 1)),
        m_progress(progress),
        m_start(start) {}

  WriteResult run() {
    report(0);
    auto pooled = get_postgres_connection();
    pg::Connection& cursor = *pooled;
    // One write phase at a time across processes; the lock ends with the
    // transaction. Hands another import stored meanwhile are skipped.
    cursor.exec("SELECT pg_advisory_xact_lock($1)", IMPORT_WRITE_LOCK_KEY);
    // The batch statements are short; compiling them costs more than it saves,
    // and the tables' statistics predate the import, which inflates the
    // estimates past the compile threshold. For this transaction only.
    cursor.exec("SET LOCAL jit = off");
    // Sorts and hashes of a batch (flags, transitions) stay in memory.
    cursor.exec("SET LOCAL work_mem = '64MB'");
    recheck_stored(cursor);
    select_hands();

    // Rows are built on the pool, in tasks of BUILD_TASK_SIZE hands, up to
    // BUILD_LOOKAHEAD hands ahead of the hand being added to the batch.
    const std::size_t n = m_order.size();
    const std::size_t tasks = (n + BUILD_TASK_SIZE - 1) / BUILD_TASK_SIZE;
    m_fragments.resize(tasks);
    TaskGroup builders(import_pool_size());
    std::size_t started = 0;
    auto start_more = [&](std::size_t upto_hand) {
      while (started < tasks && started * BUILD_TASK_SIZE < upto_hand) {
        const std::size_t t = started++;
        builders.start([this, t] {
          run_pool_task_hook(t * BUILD_TASK_SIZE);
          build_task(t);
        });
      }
    };

    m_rows = new_import_rows();
    for (std::size_t t = 0; t < tasks; ++t) {
      start_more((t * BUILD_TASK_SIZE) + BUILD_LOOKAHEAD);
      if (!builders.wait(t)) {
        VLOG_WARNING(log(), "Task di scrittura fallito (mani {}-{}): righe ricostruite in sequenza",
                     t * BUILD_TASK_SIZE + 1, std::min(n, (t + 1) * BUILD_TASK_SIZE));
        build_task(t);
      }
      for (HandFragment& fragment : m_fragments[t]) {
        add(fragment);
        if (m_rows.hands.size() >= IMPORT_ROW_BATCH_SIZE) {
          flush(cursor);
          report(m_processed);
        }
      }
      std::vector<HandFragment>().swap(m_fragments[t]);
    }
    flush(cursor);
    cursor.commit();
    count_check(cursor);
    report(m_total);
    return std::move(m_result);
  }

 private:
  void report(std::int64_t current) {
    m_last_report = current;
    if (m_progress) m_progress("db", current, m_total, seconds_since(m_start));
  }

  void recheck_stored(pg::Connection& cursor) {
    std::vector<std::string> candidates;
    for (const auto& e : m_parsed) {
      if (!m_stored.contains(e.hand_id)) candidates.push_back(e.hand_id);
    }
    if (candidates.empty()) return;
    const auto result =
        cursor.exec("SELECT hand_id FROM hands WHERE hand_id = ANY($1::text[])", candidates);
    if (result.rows() > 0) {
      VLOG_INFO(log(), "{} mani salvate nel frattempo da un'altra importazione: saltate",
                result.rows());
    }
    for (const auto& row : result) m_stored.insert(row.get<std::string>(0));
  }

  // The hands to write, in list order: not stored, not met earlier.
  void select_hands() {
    std::unordered_set<std::string> taken;
    taken.reserve(m_parsed.size());
    for (std::size_t i = 0; i < m_parsed.size(); ++i) {
      ParsedHandEntry& entry = m_parsed[i];
      if (m_stored.contains(entry.hand_id) || !taken.insert(entry.hand_id).second) {
        ++m_result.duplicates;
        release_entry(entry);
        m_ev[i].reset();
        continue;
      }
      m_order.push_back(i);
    }
  }

  void build_task(std::size_t t) {
    const std::size_t first = t * BUILD_TASK_SIZE;
    const std::size_t last = std::min(m_order.size(), first + BUILD_TASK_SIZE);
    std::vector<HandFragment> fragments;
    fragments.reserve(last - first);
    for (std::size_t k = first; k < last; ++k) {
      const std::size_t i = m_order[k];
      fragments.push_back(build_fragment(i, m_parsed[i], m_ev[i]));
    }
    m_fragments[t] = std::move(fragments);
    // Once its rows exist a parsed hand is no longer needed. Freeing it here,
    // on the builder, keeps that work off the importing thread, which feeds
    // the server; only after the whole task, so a task that fails leaves its
    // hands intact for the redo.
    for (std::size_t k = first; k < last; ++k) {
      release_entry(m_parsed[m_order[k]]);
      m_ev[m_order[k]].reset();
    }
  }

  // Adds one built hand to the batch, or counts it as failed.
  void add(HandFragment& fragment) {
    ++m_processed;
    if (m_processed % IMPORT_LOG_EVERY == 0) VLOG_INFO(log(), "Processate {} mani...", m_processed);
    if (m_processed - m_last_report >= IMPORT_PROGRESS_EVERY) report(m_processed);
    const ParsedHandEntry& entry = m_parsed[fragment.entry];
    if (fragment.error) {
      VLOG_WARNING(log(), "Mano {} scartata{}, righe non costruibili: {}", entry.hand_id,
                   file_note(entry.file), *fragment.error);
      log_skipped_hand(entry.hand_id, fragment.raw_text, *fragment.error, entry.file);
      ++m_result.rejected;
      return;
    }
    if (fragment.net_result_ev) {
      VLOG_INFO(log(), "EV non disponibile per la mano {}: salvato il risultato netto come EV",
                entry.hand_id);
    }
    m_batch.push_back(BatchHand{entry.hand_id, entry.file, row_counts(m_rows), m_batch_names.size()});
    move_append(m_batch_names, fragment.names);
    move_rows(m_rows, fragment.rows);
  }

  void flush(pg::Connection& cursor) {
    if (m_rows.hands.empty()) return;
    std::optional<pg::DatabaseError> refused;
    for (int attempt = 1;; ++attempt) {
      try {
        const auto copy_start = Clock::now();
        pg::Savepoint savepoint(cursor, "sp_import_batch");
        {
          // The batch's flag rows are computed on other connections from
          // its rows while the server takes the batch's COPYs.
          std::vector<std::string> ids = batch_ids(0, m_batch.size());
          FlagRowsJob flag_rows(m_rows, ids);
          copy_import_rows(cursor, m_rows, false);
          postprocess_imported_hands(cursor, ids, m_rows, flag_rows);
        }
        savepoint.release();
        VLOG_DEBUG(log(), "Scrittura batch (COPY e post-process): {:.3f}s",
                   seconds_since(copy_start));
        break;
      } catch (const pg::DatabaseError& e) {
        // The savepoint has been rolled back to: earlier batches stay.
        if (cursor.is_broken()) throw;
        if (is_data_error(e)) {
          refused = e;
          break;
        }
        if (e.sqlstate() != pg::sqlstate::DEADLOCK_DETECTED) throw;
        if (attempt >= IMPORT_WRITE_ATTEMPTS) {
          VLOG_ERROR(log(), "Deadlock persistente dopo {} tentativi", IMPORT_WRITE_ATTEMPTS);
          throw;
        }
        const double wait = 0.1 * static_cast<double>(1 << (attempt - 1));
        VLOG_WARNING(log(), "Deadlock durante flush batch, retry {}/{} dopo {:.2f}s", attempt + 1,
                     IMPORT_WRITE_ATTEMPTS, wait);
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      }
    }
    std::size_t hands = m_batch.size();
    std::size_t actions = m_rows.actions.size();
    if (refused) {
      // A value the checks let through: the batch goes in parts, without
      // the hands the server refuses.
      VLOG_WARNING(log(), "Batch di {} mani rifiutato dal database ({}): scritto in parti", hands,
                   refused->what());
      const std::int64_t rejected_before = m_result.rejected;
      write_parts(cursor, 0, m_batch.size(), *refused);
      hands -= static_cast<std::size_t>(m_result.rejected - rejected_before);
      actions = m_accepted_actions;
    } else {
      accept(0, m_batch.size());
    }
    VLOG_INFO(log(), "Batch importato: {} mani, {} azioni", hands, actions);
    m_batch.clear();
    m_batch_names.clear();
    m_accepted_actions = 0;
    clear_import_rows(m_rows);
  }

  static bool is_data_error(const pg::DatabaseError& e) { return e.sqlstate().starts_with("22"); }

  static std::array<std::size_t, 9> row_counts(const ImportRows& rows) {
    return {rows.hands.size(),   rows.players.size(), rows.actions.size(),
            rows.showdown.size(), rows.summary.size(), rows.pnl.size(),
            rows.boards.size(),  rows.hole_cards.size(), rows.hand_histories.size()};
  }

  std::vector<std::string> batch_ids(std::size_t first, std::size_t last) const {
    std::vector<std::string> ids;
    ids.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) ids.push_back(m_batch[i].hand_id);
    return ids;
  }

  // The rows of the batch's hands [first, last).
  ImportRows batch_rows(std::size_t first, std::size_t last) const {
    const auto from = m_batch[first].rows;
    const auto to = last < m_batch.size() ? m_batch[last].rows : row_counts(m_rows);
    auto part = [&](const auto& rows, std::size_t table) {
      return std::decay_t<decltype(rows)>(rows.begin() + static_cast<std::ptrdiff_t>(from[table]),
                                          rows.begin() + static_cast<std::ptrdiff_t>(to[table]));
    };
    ImportRows out;
    out.hands = part(m_rows.hands, 0);
    out.players = part(m_rows.players, 1);
    out.actions = part(m_rows.actions, 2);
    out.showdown = part(m_rows.showdown, 3);
    out.summary = part(m_rows.summary, 4);
    out.pnl = part(m_rows.pnl, 5);
    out.boards = part(m_rows.boards, 6);
    out.hole_cards = part(m_rows.hole_cards, 7);
    out.hand_histories = part(m_rows.hand_histories, 8);
    std::unordered_set<std::string_view> listed;
    for (const auto& h : out.hands) listed.insert(h.hand_id);
    for (const auto& id : m_rows.undated_hand_ids) {
      if (listed.contains(id)) out.undated_hand_ids.push_back(id);
    }
    return out;
  }

  // Writes the hands [first, last) of a batch whose write failed with
  // `cause`, each half under its own savepoint, down to the single hands
  // the server refuses.
  void write_parts(pg::Connection& cursor, std::size_t first, std::size_t last,
                   const pg::DatabaseError& cause) {
    if (last - first == 1) {
      const BatchHand& hand = m_batch[first];
      const std::string reason = std::string("rifiutata dal database: ") + cause.what();
      VLOG_WARNING(log(), "Mano {} non importata{}: {}", hand.hand_id, file_note(hand.file),
                   reason);
      log_skipped_hand(hand.hand_id, m_rows.hand_histories[hand.rows[8]].hand_history, reason,
                       hand.file);
      ++m_result.rejected;
      return;
    }
    const std::size_t mid = first + (last - first) / 2;
    for (const auto& [from, to] : {std::pair{first, mid}, std::pair{mid, last}}) {
      const ImportRows rows = batch_rows(from, to);
      const std::vector<std::string> ids = batch_ids(from, to);
      try {
        pg::Savepoint savepoint(cursor, "sp_import_part");
        copy_import_rows(cursor, rows, false);
        postprocess_imported_hands(cursor, ids, rows);
        savepoint.release();
      } catch (const pg::DatabaseError& e) {
        if (cursor.is_broken() || !is_data_error(e)) throw;
        write_parts(cursor, from, to, e);
        continue;
      }
      accept(from, to);
      m_accepted_actions += rows.actions.size();
    }
  }

  // The batch's hands [first, last) are written.
  void accept(std::size_t first, std::size_t last) {
    const std::size_t names_to = last < m_batch.size() ? m_batch[last].names : m_batch_names.size();
    for (std::size_t i = first; i < last; ++i) m_result.imported_ids.push_back(m_batch[i].hand_id);
    for (std::size_t n = m_batch[first].names; n < names_to; ++n) {
      if (m_names.insert(m_batch_names[n]).second) m_result.player_names.push_back(m_batch_names[n]);
    }
  }

  void count_check(pg::Connection& cursor) {
    const auto expected = static_cast<std::int64_t>(m_result.imported_ids.size());
    try {
      const auto found = cursor
                             .exec("SELECT count(*) FROM hands WHERE hand_id = ANY($1::text[])",
                                   m_result.imported_ids)
                             .scalar<std::int64_t>();
      cursor.rollback();
      if (found != expected) {
        VLOG_CRITICAL(log(),
                      "DISCREPANZA CRITICA: buffer dice {} mani importate, ma il DB ne contiene "
                      "solo {} dopo commit!",
                      expected, found);
      } else {
        VLOG_INFO(log(), "Verifica DB post-commit OK: {} mani confermate su {} attese", found,
                  expected);
      }
    } catch (const pg::DatabaseError& e) {
      VLOG_ERROR(log(), "Verifica DB post-commit non riuscita: {}", e.what());
    }
  }

  std::vector<ParsedHandEntry>& m_parsed;
  std::vector<EvOutcome>& m_ev;
  std::unordered_set<std::string>& m_stored;
  std::int64_t m_total;
  const ProgressCallback& m_progress;
  Clock::time_point m_start;
  std::vector<std::size_t> m_order;                    // entries to write, in list order
  std::vector<std::vector<HandFragment>> m_fragments;  // per build task
  ImportRows m_rows;
  // The hands of the buffered batch, with where each starts in the row
  // buffers and in m_batch_names, so that a refused batch can be split.
  struct BatchHand {
    std::string hand_id;
    const std::filesystem::path* file = nullptr;
    std::array<std::size_t, 9> rows{};
    std::size_t names = 0;
  };
  std::vector<BatchHand> m_batch;
  std::vector<std::string> m_batch_names;
  std::size_t m_accepted_actions = 0;  // of a batch written in parts
  std::unordered_set<std::string> m_names;
  std::int64_t m_processed = 0;
  std::int64_t m_last_report = 0;
  WriteResult m_result;
};

}  // namespace

// ---------------------------------------------------------------------------

namespace detail {
void set_pool_task_hook(std::function<void(std::size_t)> hook) {
  std::lock_guard lock(hook_mutex());
  pool_task_hook() = std::move(hook);
}
}  // namespace detail

void register_post_import_refresh(PostImportRefresh refresh) {
  std::lock_guard lock(refresh_mutex());
  refresh_slot() = std::move(refresh);
}

PostImportRefresh registered_post_import_refresh() {
  std::lock_guard lock(refresh_mutex());
  return refresh_slot();
}

namespace {
void check_database_reachable() {
  try {
    auto conn = get_postgres_connection();
    conn->exec("SELECT 1");
    conn->rollback();
  } catch (const pg::DatabaseError& e) {
    VLOG_ERROR(log(), "Database non raggiungibile, importazione non avviata: {}", e.what());
    throw pg::DatabaseError(
        std::string("Database non raggiungibile, importazione non avviata: ") + e.what(),
        e.sqlstate(), e.detail());
  }
}
}  // namespace

int import_pool_size() {
  const int count = QThread::idealThreadCount();
  return std::min(8, count > 0 ? count : 4);
}

const PlatformConfig& hand_format(std::string_view raw_text) {
  if (raw_text.starts_with(BOM)) raw_text.remove_prefix(BOM.size());
  return raw_text.starts_with("CoinPoker") ? COINPOKER : POKERSTARS;
}

std::string_view hand_room(std::string_view raw_text) {
  return &hand_format(raw_text) == &COINPOKER ? "coinpoker" : "pokerstars";
}

ParseStageResult parse_raw_hands(std::vector<RawHand> raw_hands, std::optional<int> max_workers,
                                 bool log_errors, const StageProgress& progress,
                                 bool check_money) {
  const std::size_t total = raw_hands.size();
  std::vector<ParseOutcome> outcomes(total);
  ParseStageResult result;
  std::int64_t done = 0;

  auto take = [&](std::size_t i) {
    const ParseOutcome& o = outcomes[i];
    const RawHand& raw = raw_hands[i];
    if (!o.hand) {
      if (o.unsupported) {
        ++result.unsupported;
        if (log_errors) VLOG_WARNING(log(), "Non supportata {}: {}", raw.hand_id, o.error);
      } else {
        ++result.failed;
        if (log_errors) {
          if (o.incoherent) {
            VLOG_WARNING(log(), "Mano {} non importata{}: {}", raw.hand_id, file_note(raw.file),
                         o.error);
          } else {
            VLOG_WARNING(log(), "Errore parsing {}{}: {}", raw.hand_id, file_note(raw.file),
                         o.error);
          }
          log_skipped_hand(raw.hand_id, raw.text, o.error, raw.file);
        }
      }
    }
    ++done;
    if (progress && total > 0) progress(done, static_cast<std::int64_t>(total));
  };
  auto parse_range = [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) outcomes[i] = parse_one(raw_hands[i], check_money);
  };
  auto sequential = [&] {
    result = ParseStageResult{};
    done = 0;
    for (std::size_t i = 0; i < total; ++i) {
      outcomes[i] = parse_one(raw_hands[i], check_money);
      take(i);
    }
  };

  const int workers = max_workers.value_or(import_pool_size());
  const std::size_t tasks = (total + PARSE_TASK_SIZE - 1) / PARSE_TASK_SIZE;
  if (total > 0) {
    bool pool_ok = true;
    try {
      run_on_pool(
          tasks, workers,
          [&](std::size_t t) {
            const std::size_t first = t * PARSE_TASK_SIZE;
            run_pool_task_hook(first);
            parse_range(first, std::min(total, first + PARSE_TASK_SIZE));
          },
          [&](std::size_t t, bool ok) {
            const std::size_t first = t * PARSE_TASK_SIZE;
            const std::size_t last = std::min(total, first + PARSE_TASK_SIZE);
            if (!ok) {
              VLOG_WARNING(log(), "Task di parsing fallito (mani {}-{}): ripetuto in sequenza",
                           first + 1, last);
              parse_range(first, last);
            }
            for (std::size_t i = first; i < last; ++i) take(i);
          });
    } catch (const std::exception& e) {
      pool_ok = false;
      VLOG_WARNING(log(), "Pool di parsing non disponibile, parsing sequenziale: {}", e.what());
    }
    if (!pool_ok) sequential();
  }

  result.parsed.reserve(total - static_cast<std::size_t>(result.failed + result.unsupported));
  for (std::size_t i = 0; i < total; ++i) {
    ParseOutcome& o = outcomes[i];
    if (!o.hand) continue;
    RawHand& raw = raw_hands[i];
    result.parsed.push_back(ParsedHandEntry{std::move(raw.hand_id), std::move(*o.hand),
                                            std::move(raw.text), o.config,
                                            o.config == &COINPOKER ? "coinpoker" : "pokerstars",
                                            raw.file, std::move(o.commit)});
    o.hand.reset();
  }
  return result;
}

std::vector<EvResult> compute_ev_batch(std::span<const EvWorkItem> chunk) {
  std::vector<EvResult> out;
  out.reserve(chunk.size());
  for (const auto& item : chunk)
    out.push_back(EvResult{std::string(item.hand_id), compute_ev_one(item)});
  return out;
}

std::vector<EvOutcome> compute_ev_stage(std::span<const EvWorkItem> items,
                                        const StageProgress& progress,
                                        std::optional<int> max_workers) {
  std::vector<EvOutcome> outcomes(items.size());
  if (items.empty()) return outcomes;
  const std::size_t n = items.size();
  const std::size_t chunks = (n + EV_BATCH_CHUNK_SIZE - 1) / EV_BATCH_CHUNK_SIZE;
  const int workers = max_workers.value_or(import_pool_size());
  VLOG_INFO(log(), "Calcolo EV per {} mani in {} chunk con {} workers...", n, chunks, workers);

  auto run_chunk = [&](std::size_t c) {
    const std::size_t first = c * EV_BATCH_CHUNK_SIZE;
    const std::size_t last = std::min(n, first + EV_BATCH_CHUNK_SIZE);
    for (std::size_t i = first; i < last; ++i) outcomes[i] = compute_ev_one(items[i]);
  };
  std::size_t chunks_done = 0;
  auto report = [&] {
    ++chunks_done;
    if (progress) {
      progress(static_cast<std::int64_t>(std::min(chunks_done * EV_BATCH_CHUNK_SIZE, n)),
               static_cast<std::int64_t>(n));
    }
  };

  const int cap = montecarlo_cap_per_worker(workers);
  bool pool_ok = true;
  try {
    run_on_pool(
        chunks, workers,
        [&](std::size_t c) {
          set_montecarlo_thread_cap(cap);
          run_pool_task_hook(c * EV_BATCH_CHUNK_SIZE);
          run_chunk(c);
        },
        [&](std::size_t c, bool ok) {
          if (!ok) {
            VLOG_WARNING(log(), "Task EV fallito (chunk {}): ripetuto in sequenza", c + 1);
            run_chunk(c);
          }
          report();
        });
  } catch (const std::exception& e) {
    pool_ok = false;
    VLOG_WARNING(log(), "Pool EV non disponibile, calcolo EV sequenziale: {}", e.what());
  }
  if (!pool_ok) {
    std::fill(outcomes.begin(), outcomes.end(), std::nullopt);
    chunks_done = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
      run_chunk(c);
      report();
    }
  }
  return outcomes;
}

void update_cache_for_players(const std::vector<std::string>& imported_hand_ids,
                              const std::vector<std::string>& player_names,
                              Clock::time_point import_start, const ProgressCallback& progress) {
  const auto names = static_cast<std::int64_t>(player_names.size());
  if (progress) progress("stats", 0, names > 0 ? names : 1, seconds_since(import_start));
  if (imported_hand_ids.empty() || player_names.empty()) return;
  const PostImportRefresh refresh = registered_post_import_refresh();
  if (!refresh) return;
  try {
    refresh(imported_hand_ids, player_names, import_start, progress);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Errore aggiornamento cache (non critico): {}", e.what());
  } catch (...) {
    VLOG_WARNING(log(), "Errore aggiornamento cache (non critico): errore sconosciuto");
  }
}

ImportSummary import_all_hands_from_directory(const std::filesystem::path& directory_path,
                                              const ProgressCallback& progress_callback) {
  const auto start = Clock::now();
  auto progress = [&](std::string_view phase, std::int64_t current, std::int64_t total) {
    if (progress_callback) progress_callback(phase, current, total, seconds_since(start));
  };
  const std::string directory = directory_path.string();
  VLOG_INFO(log(), "Inizio importazione dalla directory: {}", directory);
  skipped_hands_directory();

  // 0. A database that cannot be reached fails the import before any work.
  check_database_reachable();

  // 1. Schema.
  try {
    initialize_full_schema();
  } catch (const pg::DatabaseError& e) {
    VLOG_WARNING(log(), "⚠ Errore verifica schema (non critico): {}", e.what());
  }
  progress("schema", 0, 1);

  // 2. Scan and split.
  ImportSummary summary;
  const HandHistoryFileList listing = list_hand_history_files(directory_path);
  summary.unreadable_files = static_cast<std::int64_t>(listing.unreadable_folders.size());
  std::vector<RawHand> raw_hands;
  std::int64_t file_count = 0;
  for (const auto& file : listing.files) {
    ++file_count;
    VLOG_DEBUG(log(), "Processando file {}: {}", file_count, file.string());
    std::vector<RawHand> hands;
    try {
      hands = split_hands_from_file(file);
    } catch (const std::exception& e) {
      ++summary.unreadable_files;
      VLOG_ERROR(log(), "File non leggibile, saltato: {}: {}", file.string(), e.what());
      continue;
    }
    VLOG_DEBUG(log(), "Trovate {} mani nel file {}", hands.size(), file.string());
    if (hands.empty()) {
      ++summary.empty_files;
      VLOG_WARNING(log(), "Nessuna mano nel file, saltato: {}", file.string());
      continue;
    }
    for (auto& hand : hands) hand.file = &file;
    if (raw_hands.empty()) {
      raw_hands = std::move(hands);
    } else {
      raw_hands.insert(raw_hands.end(), std::make_move_iterator(hands.begin()),
                       std::make_move_iterator(hands.end()));
    }
  }
  const auto total_found = static_cast<std::int64_t>(raw_hands.size());
  VLOG_INFO(log(), "Totale mani trovate nella cartella: {} da {} file", total_found, file_count);
  VLOG_INFO(log(), "Inizio parsing di {} mani...", total_found);
  progress("parsing", 0, total_found);

  // 3. Parse.
  const auto parse_start = Clock::now();
  ParseStageResult parsed = parse_raw_hands(
      std::move(raw_hands), std::nullopt, true,
      [&](std::int64_t done, std::int64_t total) { progress("parsing", done, total); }, true);
  const double parse_seconds = seconds_since(parse_start);
  const auto total_parsed = static_cast<std::int64_t>(parsed.parsed.size());
  VLOG_INFO(log(),
            "Parsing completato: {} mani parsate con successo in {:.2f} secondi ({:.1f} mani/sec)",
            total_parsed, parse_seconds,
            parse_seconds > 0 ? static_cast<double>(total_parsed) / parse_seconds : 0.0);
  VLOG_INFO(log(), "Mani saltate per errori di parsing: {}", parsed.failed);
  VLOG_INFO(log(), "Mani non supportate: {}", parsed.unsupported);
  progress("parsing", total_parsed, total_found);

  // 4. Hands already stored.
  std::unordered_set<std::string> stored;
  if (!parsed.parsed.empty()) {
    try {
      std::vector<std::string> ids;
      ids.reserve(parsed.parsed.size());
      for (const auto& e : parsed.parsed) ids.push_back(e.hand_id);
      auto conn = get_postgres_connection();
      const auto result =
          conn->exec("SELECT hand_id FROM hands WHERE hand_id = ANY($1::text[])", ids);
      stored.reserve(static_cast<std::size_t>(result.rows()));
      for (const auto& row : result) stored.insert(row.get<std::string>(0));
    } catch (const pg::DatabaseError& e) {
      VLOG_WARNING(log(), "Errore controllo duplicati hand_id (non critico): {}", e.what());
      stored.clear();
    }
  }

  // 5. EV of the new hands.
  VLOG_INFO(log(), "===== EV CALC START =====");
  std::vector<EvWorkItem> items;
  std::vector<std::size_t> item_entry;
  std::unordered_set<std::string_view> taken;  // a hand met twice is valued once
  for (std::size_t i = 0; i < parsed.parsed.size(); ++i) {
    const auto& e = parsed.parsed[i];
    if (stored.contains(e.hand_id) || !taken.insert(e.hand_id).second) continue;
    items.push_back(EvWorkItem{e.hand_id, &e.hand, e.raw_text, e.config->name, e.room});
    item_entry.push_back(i);
  }
  const auto ev_items = static_cast<std::int64_t>(items.size());
  progress("ev", 0, ev_items);
  const auto ev_start = Clock::now();
  std::vector<EvOutcome> ev_outcomes = compute_ev_stage(
      items, [&](std::int64_t done, std::int64_t total) { progress("ev", done, total); });
  const double ev_seconds = seconds_since(ev_start);
  if (ev_seconds > 0 && ev_items > 0) {
    VLOG_INFO(log(), "EV calcolate: {} mani in {:.2f}s ({:.1f} mani/sec)", ev_items, ev_seconds,
              static_cast<double>(ev_items) / ev_seconds);
  } else {
    VLOG_INFO(log(), "EV: 0 mani");
  }
  progress("ev", ev_items, ev_items > 0 ? ev_items : 1);
  std::vector<EvOutcome> ev_by_entry(parsed.parsed.size());
  for (std::size_t k = 0; k < item_entry.size(); ++k) {
    ev_by_entry[item_entry[k]] = std::move(ev_outcomes[k]);
  }
  items.clear();
  std::vector<EvOutcome>().swap(ev_outcomes);

  // 6. Write phase.
  WriteResult written;
  try {
    written =
        WritePhase(parsed.parsed, ev_by_entry, stored, ev_items, progress_callback, start).run();
  } catch (const pg::DatabaseError& e) {
    // The transaction is rolled back with the connection: say so to the user.
    VLOG_ERROR(log(), "Importazione annullata durante la scrittura, nessuna mano salvata: {}",
               e.what());
    throw pg::DatabaseError(
        std::string("Importazione annullata durante la scrittura, nessuna mano salvata: ") +
            e.what(),
        e.sqlstate(), e.detail());
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Importazione annullata durante la scrittura, nessuna mano salvata: {}",
               e.what());
    throw;
  }
  std::vector<ParsedHandEntry>().swap(parsed.parsed);
  std::vector<EvOutcome>().swap(ev_by_entry);

  // 7. Statistics of the players concerned (best effort).
  update_cache_for_players(written.imported_ids, written.player_names, start, progress_callback);
  if (!written.imported_ids.empty()) notify_data_changed(DataChange::Import);
  const auto names = static_cast<std::int64_t>(written.player_names.size());
  progress("stats", names > 0 ? names : 1, names > 0 ? names : 1);

  summary.imported = static_cast<std::int64_t>(written.imported_ids.size());
  summary.skipped = written.duplicates;
  summary.failed = parsed.failed + written.rejected;
  summary.unsupported = parsed.unsupported;
  summary.elapsed = seconds_since(start);

  const double speed =
      summary.elapsed > 0 ? static_cast<double>(summary.imported) / summary.elapsed : 0.0;
  VLOG_INFO(log(), "===== RIEPILOGO IMPORTAZIONE =====");
  VLOG_INFO(log(), "Directory processata: {}", directory);
  VLOG_INFO(log(), "File processati: {}", file_count);
  if (summary.unreadable_files > 0) {
    VLOG_INFO(log(), "File non leggibili: {}", summary.unreadable_files);
  }
  VLOG_INFO(log(), "Mani trovate nella cartella: {}", total_found);
  VLOG_INFO(log(), "Mani parsate con successo: {}", total_parsed);
  VLOG_INFO(log(), "Mani importate nel database: {}", summary.imported);
  VLOG_INFO(log(), "Mani saltate (duplicati): {}", summary.skipped);
  VLOG_INFO(log(), "Mani saltate (errori): {}", summary.failed);
  VLOG_INFO(log(), "Mani non supportate: {}", summary.unsupported);
  VLOG_INFO(log(), "Tempo totale: {:.2f} secondi", summary.elapsed);
  VLOG_INFO(log(), "Velocità media importazione: {:.1f} mani/sec", speed);
  VLOG_INFO(log(), "====================================");
  return summary;
}

}  // namespace velmarn
