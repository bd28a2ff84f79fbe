#include "database/import_controller.h"

#include "database/data_change_notifier.h"

#include <QThread>
#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/hand_inserter.h"
#include "database/hand_action_flags.h"
#include "database/hand_validation.h"
#include "database/import_bulk_load.h"
#include "database/import_postprocess.h"
#include "database/import_slices.h"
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

std::atomic<std::size_t>& slice_hands_setting() {
  static std::atomic<std::size_t> hands{0};
  return hands;
}
std::size_t slice_hands() {
  const std::size_t set = slice_hands_setting();
  return set > 0 ? set : IMPORT_SLICE_HANDS;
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
  if (raw.nul_in_header) {
    // Its id may be cut too: the hand is named, never read.
    out.incoherent = true;
    out.error = "byte NUL nella riga d'intestazione (mano danneggiata durante la scrittura)";
    return out;
  }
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

// Trailing blank lines come and go as a client appends the next hand, so
// texts are compared without them.
constexpr std::string_view TEXT_TAIL_BLANKS = " \t\r\n";

std::int64_t trimmed_size(std::string_view text) {
  const std::size_t end = text.find_last_not_of(TEXT_TAIL_BLANKS);
  return end == std::string_view::npos ? 0 : static_cast<std::int64_t>(end + 1);
}

// The tables are keyed by the hand number alone, so the later of two hands
// of different rooms with one number is not stored; it is not a duplicate.
void log_other_room(std::string_view hand_id, std::string_view room,
                    const std::filesystem::path* file, std::string_view other_room, bool stored) {
  VLOG_WARNING(log(),
               "Mano {} di {}{} non importata: stesso numero di una mano di un'altra sala ({}, {})",
               hand_id, room, file_note(file), other_room,
               stored ? "già salvata" : "importata prima");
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
// Slices: each bounded slice of the folder is parsed, valued and turned into
// rows before the write phase takes it; the next one is prepared meanwhile.

// Hands whose rows are built per pool task.
constexpr std::size_t BUILD_TASK_SIZE = 100;
// Texts of repeated hands held for the completion of stored texts.
constexpr std::size_t MAX_PENDING_COMPLETION_BYTES = std::size_t{32} << 20;

struct WriteResult {
  std::vector<std::string> imported_ids;
  std::vector<std::string> player_names;
  std::int64_t duplicates = 0;  // found stored only when the write lock was held
  std::int64_t other_room = 0;  // the same, with the number of a hand of another room
  std::int64_t rejected = 0;
  std::int64_t completed_texts = 0;  // stored texts replaced by their complete copy
};

// Gives the memory that the batches and slices freed back to the system.
// Rows are built on pool threads and freed on this one, so the allocator's
// per-thread arenas keep what each has ever held, and the peak would follow
// the folder's size instead of a few slices.
void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Frees what an entry holds once its rows are built.
void release_entry(ParsedHandEntry& entry) {
  entry.hand = HandHistoryInfo{};
  std::string().swap(entry.raw_text);
  entry.commit.reset();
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
  std::string hand_id;
  const std::filesystem::path* file = nullptr;
  ImportRows rows;
  std::vector<std::string> names;    // the header's players
  std::optional<std::string> error;  // rows could not be built
  std::string raw_text;              // kept only for a rejected hand
  bool net_result_ev = false;        // EV failed: net result stored as EV
};

HandFragment build_fragment(const ParsedHandEntry& entry, const EvOutcome& evs) {
  HandFragment f;
  f.hand_id = entry.hand_id;
  f.file = entry.file;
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

// The rows of every entry, built on the pool in tasks of BUILD_TASK_SIZE; a
// task that fails is redone on this thread. Entries are freed as they are
// built.
std::vector<HandFragment> build_fragments(std::vector<ParsedHandEntry>& entries,
                                          std::vector<EvOutcome>& evs) {
  const std::size_t n = entries.size();
  const std::size_t tasks = (n + BUILD_TASK_SIZE - 1) / BUILD_TASK_SIZE;
  std::vector<std::vector<HandFragment>> parts(tasks);
  auto build_task = [&](std::size_t t) {
    const std::size_t first = t * BUILD_TASK_SIZE;
    const std::size_t last = std::min(n, first + BUILD_TASK_SIZE);
    std::vector<HandFragment> part;
    part.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) part.push_back(build_fragment(entries[i], evs[i]));
    parts[t] = std::move(part);
    // Only after the whole task, so a task that fails leaves its hands
    // intact for the redo.
    for (std::size_t i = first; i < last; ++i) {
      release_entry(entries[i]);
      evs[i].reset();
    }
  };
  run_on_pool(
      tasks, import_pool_size(),
      [&](std::size_t t) {
        run_pool_task_hook(t * BUILD_TASK_SIZE);
        build_task(t);
      },
      [&](std::size_t t, bool ok) {
        if (ok) return;
        VLOG_WARNING(log(), "Task di scrittura fallito (mani {}-{}): righe ricostruite in sequenza",
                     t * BUILD_TASK_SIZE + 1, std::min(n, (t + 1) * BUILD_TASK_SIZE));
        build_task(t);
      });
  std::vector<HandFragment> fragments;
  fragments.reserve(n);
  for (auto& part : parts) {
    for (auto& f : part) fragments.push_back(std::move(f));
  }
  return fragments;
}

// What became of the hands of one slice.
struct SliceCounts {
  std::int64_t found = 0;      // hands cut from the files
  std::int64_t stored = 0;     // already stored: not parsed
  std::int64_t repeated = 0;   // met earlier in this import
  std::int64_t other_room = 0;  // the number of a hand of another room, stored or met earlier
  std::int64_t parsed = 0;     // parsed and checked
  std::int64_t failed = 0;     // failed to parse or a check
  std::int64_t unsupported = 0;
  double parse_seconds = 0.0;
  double ev_seconds = 0.0;
  std::int64_t ev_items = 0;
};

// The complete text of a hand that is stored (or taken earlier in the
// import) with the same money: it replaces the stored text when that is a
// cut copy of it.
struct TextCompletion {
  std::string hand_id;
  std::string text;
  std::string_view room;
};

struct PreparedSlice {
  std::vector<HandFragment> fragments;  // the hands to write, in folder order
  std::vector<TextCompletion> completions;
  SliceCounts counts;
  // The stored ids were read before this import held the write lock (or
  // could not be read): the write phase reads them again.
  bool recheck_stored = true;
};

// The ids of the hands taken so far in an import. Digit ids (every site's)
// are kept as numbers in one open-addressed table, any other id as text: a
// few bytes a hand in one block, where a node per hand would scatter small
// long-lived blocks over the heap and keep far more of it resident.
class HandIdSet {
 public:
  // True when the id was not in the set yet.
  bool insert(std::string_view id) {
    if (auto n = as_number(id)) return insert_key(*n + 1);
    return m_other.insert(std::string(id)).second;
  }
  bool contains(std::string_view id) const {
    if (auto n = as_number(id)) {
      if (m_slots.empty()) return false;
      const std::uint64_t key = *n + 1;
      const std::size_t mask = m_slots.size() - 1;
      for (std::size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
        if (m_slots[i] == key) return true;
        if (m_slots[i] == 0) return false;
      }
    }
    return m_other.contains(std::string(id));
  }

 private:
  static std::optional<std::uint64_t> as_number(std::string_view id) {
    // 19 digits stay below 2^64 - 1, so the key n + 1 never wraps to 0.
    if (id.empty() || id.size() > 19 || (id.size() > 1 && id[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : id) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  }
  static std::size_t slot_of(std::uint64_t key, std::size_t mask) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key) & mask;
  }
  // key: the id plus one; 0 marks a free slot.
  bool insert_key(std::uint64_t key) {
    if ((m_used + 1) * 2 > m_slots.size()) grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
      if (m_slots[i] == key) return false;
      if (m_slots[i] == 0) {
        m_slots[i] = key;
        ++m_used;
        return true;
      }
    }
  }
  void grow() {
    std::vector<std::uint64_t> old(std::max<std::size_t>(m_slots.size() * 2, 1024), 0);
    old.swap(m_slots);
    m_used = 0;
    for (std::uint64_t key : old) {
      if (key != 0) insert_key(key);
    }
  }

  std::vector<std::uint64_t> m_slots;  // a power of two, at most half used
  std::size_t m_used = 0;
  std::unordered_set<std::string> m_other;
};

// Progress of the first slice, which runs on the importing thread before
// anything is written (phase, current, total).
using SliceProgress = std::function<void(std::string_view, std::int64_t, std::int64_t)>;

// Turns raw slices into prepared ones; keeps what spans the slices.
class SlicePreparer {
 public:
  PreparedSlice prepare(std::vector<RawHand> raw, const SliceProgress& progress = nullptr,
                        std::int64_t found = 0, bool last = true) {
    PreparedSlice out;
    SliceCounts& c = out.counts;
    c.found = static_cast<std::int64_t>(raw.size());

    // Hands already stored are neither parsed nor valued, unless this copy
    // is longer than the stored text: it may complete a text cut while the
    // client was writing it.
    out.recheck_stored = !m_write_lock_held.load();
    const StoredHands stored = stored_hands(raw, out.recheck_stored);
    std::vector<RawHand> longer;  // stored, with a longer text here
    std::int64_t dropped = 0;
    if (!stored.empty()) {
      std::erase_if(raw, [&](RawHand& h) {
        const auto it = stored.find(h.hand_id);
        if (it == stored.end()) return false;
        const std::string_view room = hand_room(h.text);
        if (it->second.room != room) {
          log_other_room(h.hand_id, room, h.file, it->second.room, true);
          ++c.other_room;
          return true;
        }
        ++c.stored;
        if (it->second.text_bytes && trimmed_size(h.text) > *it->second.text_bytes) {
          longer.push_back(std::move(h));
        }
        return true;
      });
      dropped = c.found - static_cast<std::int64_t>(raw.size());
      if (progress) progress("parsing", m_handled + dropped, found);
    }
    // A longer copy of a stored hand completes its text only when it passes
    // the checks; one that does not is still a stored hand, not a failure.
    if (!longer.empty()) {
      for (auto& e : parse_raw_hands(std::move(longer), std::nullopt, false, nullptr, true).parsed) {
        add_completion(out, e);
      }
    }

    const auto parse_start = Clock::now();
    const std::int64_t before = m_handled;
    ParseStageResult parsed = parse_raw_hands(
        std::move(raw), std::nullopt, true,
        progress ? StageProgress([&](std::int64_t done, std::int64_t) {
          progress("parsing", before + dropped + done, found);
        })
                 : StageProgress(),
        true);
    c.parse_seconds = seconds_since(parse_start);
    c.parsed = static_cast<std::int64_t>(parsed.parsed.size());
    c.failed = parsed.failed;
    c.unsupported = parsed.unsupported;
    m_handled += c.found;
    m_parsed_total += c.parsed;
    if (progress && last) progress("parsing", m_parsed_total, found);

    // A hand met twice is valued and written once: the first copy that
    // parsed and passed the checks; a later, longer copy of it may complete
    // its text. A hand of another room with the same number is not stored:
    // the number is the tables' key.
    std::vector<ParsedHandEntry>& entries = parsed.parsed;
    std::erase_if(entries, [&](ParsedHandEntry& e) {
      const bool coinpoker = e.config == &COINPOKER;
      if (m_taken[coinpoker ? 0 : 1].contains(e.hand_id)) {
        log_other_room(e.hand_id, e.room, e.file, coinpoker ? "pokerstars" : "coinpoker", false);
        ++c.other_room;
        return true;
      }
      if (m_taken[coinpoker ? 1 : 0].insert(e.hand_id)) return false;
      ++c.repeated;
      add_completion(out, e);
      return true;
    });

    std::vector<EvWorkItem> items;
    items.reserve(entries.size());
    for (const auto& e : entries) {
      items.push_back(EvWorkItem{e.hand_id, &e.hand, e.raw_text, e.config->name, e.room});
    }
    c.ev_items = static_cast<std::int64_t>(items.size());
    if (progress) progress("ev", 0, c.ev_items);
    const auto ev_start = Clock::now();
    std::vector<EvOutcome> evs = compute_ev_stage(
        items, progress ? StageProgress([&](std::int64_t done, std::int64_t total) {
          progress("ev", done, total);
        })
                        : StageProgress());
    c.ev_seconds = seconds_since(ev_start);
    if (progress) progress("ev", c.ev_items, c.ev_items > 0 ? c.ev_items : 1);
    items.clear();

    out.fragments = build_fragments(entries, evs);
    // Every table's key starts with the hand number, and numbers grow with
    // time across a room's tables: in number order a batch's rows mostly go
    // to the keys' last pages, not all over the indexes, as the files'
    // interleaved runs would send them.
    std::stable_sort(out.fragments.begin(), out.fragments.end(),
                     [](const HandFragment& a, const HandFragment& b) { return a.hand_id < b.hand_id; });
    VLOG_DEBUG(log(),
               "Fetta preparata: {} mani ({} salvate, {} ripetute, {} errori, {} non supportate), "
               "parsing {:.2f}s, EV {:.2f}s",
               c.found, c.stored, c.repeated, c.failed, c.unsupported, c.parse_seconds,
               c.ev_seconds);
    return out;
  }

  // From now on, no other import can store hands until this one commits.
  void write_lock_taken() { m_write_lock_held = true; }
  // The write phase is about to hold the hand tables exclusively: a lookup
  // on another connection would wait for its commit, so the stored hands of
  // later slices are left to the write phase's own check. Returns once no
  // lookup is under way.
  void stop_stored_lookups() {
    std::lock_guard lock(m_lookup_mutex);
    m_lookups_stopped = true;
  }

 private:
  struct StoredHand {
    std::string room;
    std::optional<std::int64_t> text_bytes;  // of its stored text
  };
  using StoredHands = std::unordered_map<std::string, StoredHand>;

  // On its own short connection; an error counts as none stored (the write
  // phase then reads them again under the lock).
  StoredHands stored_hands(const std::vector<RawHand>& raw, bool& recheck) {
    StoredHands stored;
    if (raw.empty()) return stored;
    std::lock_guard lock(m_lookup_mutex);
    if (m_lookups_stopped) {
      recheck = true;
      return stored;
    }
    try {
      std::vector<std::string> ids;
      ids.reserve(raw.size());
      for (const auto& h : raw) ids.push_back(h.hand_id);
      auto conn = get_postgres_connection();
      // The stored length with its trailing blanks: read from the value's
      // header alone, where trimming would read every stored text; looked up
      // for stored hands only.
      const auto result = conn->exec(
          "SELECT h.hand_id, h.room,"
          " (SELECT octet_length(hh.hand_history) FROM hand_histories hh"
          "  WHERE hh.hand_id = h.hand_id)"
          " FROM hands h WHERE h.hand_id = ANY($1::text[])",
          ids);
      conn->rollback();
      stored.reserve(static_cast<std::size_t>(result.rows()));
      for (const auto& row : result) {
        stored.insert_or_assign(row.get<std::string>(0),
                                StoredHand{row.get<std::string>(1),
                                           row.get<std::optional<std::int64_t>>(2)});
      }
    } catch (const pg::DatabaseError& e) {
      VLOG_WARNING(log(), "Errore controllo duplicati hand_id (non critico): {}", e.what());
      stored.clear();
      recheck = true;
    }
    return stored;
  }

  // A checked hand's text that may complete the text stored for its id.
  static void add_completion(PreparedSlice& out, ParsedHandEntry& e) {
    // Texts the table refuses never replace a stored one.
    if (e.raw_text.find('\0') != std::string::npos || !is_valid_utf8(e.raw_text)) return;
    out.completions.push_back(TextCompletion{e.hand_id, std::move(e.raw_text), e.room});
  }

  // The ids taken so far, per room: PokerStars/Sisal, CoinPoker.
  std::array<HandIdSet, 2> m_taken;
  std::atomic<bool> m_write_lock_held{false};
  std::mutex m_lookup_mutex;
  bool m_lookups_stopped = false;
  std::int64_t m_handled = 0;  // raw hands of the slices prepared so far
  std::int64_t m_parsed_total = 0;
};

// Prepares the slices after the first on a thread of its own, at most one
// ahead of the write phase, so that memory stays at a few slices.
class SlicePipeline {
 public:
  SlicePipeline(SliceReader& reader, SlicePreparer& preparer) {
    m_thread = std::thread([this, &reader, &preparer] { run(reader, preparer); });
  }
  ~SlicePipeline() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  SlicePipeline(const SlicePipeline&) = delete;
  SlicePipeline& operator=(const SlicePipeline&) = delete;

  // The next slice; nullopt after the last. Raises what failed the preparer.
  std::optional<PreparedSlice> next() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_ready || m_finished || m_error; });
    if (m_error) std::rethrow_exception(m_error);
    if (!m_ready) return std::nullopt;
    std::optional<PreparedSlice> slice = std::move(m_ready);
    m_ready.reset();
    m_cv.notify_all();
    return slice;
  }

 private:
  void run(SliceReader& reader, SlicePreparer& preparer) {
    try {
      while (!reader.done()) {
        {
          // The slice before must be taken first: one slice waits, one is
          // being written.
          std::unique_lock lock(m_mutex);
          m_cv.wait(lock, [&] { return !m_ready || m_stop; });
          if (m_stop) return;
        }
        PreparedSlice slice = preparer.prepare(reader.next());
        std::lock_guard lock(m_mutex);
        if (m_stop) return;
        m_ready = std::move(slice);
        m_cv.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(m_mutex);
      m_error = std::current_exception();
      m_cv.notify_all();
      return;
    }
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_cv.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::optional<PreparedSlice> m_ready;
  bool m_finished = false;
  bool m_stop = false;
  std::exception_ptr m_error;
  std::thread m_thread;  // last: started once the rest exists
};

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

// ---------------------------------------------------------------------------
// Write phase: one transaction for the whole folder, a savepointed batch of
// IMPORT_ROW_BATCH_SIZE hands at a time, whatever the slices.

class WritePhase {
 public:
  // found: the hands the folder was counted to hold (for the progress total
  // while later slices are still unread).
  WritePhase(SlicePreparer& preparer, std::int64_t found, const ProgressCallback& progress,
             Clock::time_point start, const AbortCheck& should_abort)
      : m_preparer(preparer),
        m_found(found),
        m_progress(progress),
        m_start(start),
        m_should_abort(should_abort) {}
  ~WritePhase() { wait_for_release(); }
  WritePhase(const WritePhase&) = delete;
  WritePhase& operator=(const WritePhase&) = delete;

  // Writes the first slice and then every slice of `more` (none for a folder
  // of one slice).
  WriteResult run(PreparedSlice first, SlicePipeline* more) {
    take_counts(first);
    report(0);
    auto pooled = get_postgres_connection();
    pg::Connection& cursor = *pooled;
    // One write phase at a time across processes; the lock ends with the
    // transaction. Hands another import stored meanwhile are skipped.
    cursor.exec("SELECT pg_advisory_xact_lock($1)", IMPORT_WRITE_LOCK_KEY);
    m_preparer.write_lock_taken();
    // The batch statements are short; compiling them costs more than it saves,
    // and the tables' statistics predate the import, which inflates the
    // estimates past the compile threshold. For this transaction only.
    cursor.exec("SET LOCAL jit = off");
    // Sorts and hashes of a batch (flags, transitions) stay in memory.
    cursor.exec("SET LOCAL work_mem = '64MB'");
    start_bulk_load_if_wanted(cursor, first);

    m_rows = new_import_rows();
    // The ids of a folder's hands, at most: no doubling of the list midway.
    m_result.imported_ids.reserve(static_cast<std::size_t>(std::max<std::int64_t>(m_found, 0)));
    write_slice(cursor, first);
    if (more) {
      while (auto slice = more->next()) {
        check_abort();
        take_counts(*slice);
        write_slice(cursor, *slice);
      }
    }
    flush(cursor);
    complete_texts(cursor);
    check_abort();
    if (m_bulk) {
      m_bulk->finish();
      m_bulk.reset();
    }
    // The last chance: after the commit the import runs to its end.
    check_abort();
    cursor.commit();
    count_check(cursor);
    m_total = std::max<std::int64_t>(m_processed, 1);
    report(m_total);
    return std::move(m_result);
  }

  const SliceCounts& counts() const { return m_counts; }

 private:
  void report(std::int64_t current) {
    m_last_report = current;
    if (m_progress) m_progress("db", current, m_total, seconds_since(m_start));
  }

  // Many new hands for what the tables hold: the tables are loaded without
  // their secondary indexes (see database/import_bulk_load). The folder's
  // new hands are estimated from the first slice's share of them.
  void start_bulk_load_if_wanted(pg::Connection& cursor, const PreparedSlice& first) {
    const std::int64_t found = first.counts.found;
    if (found <= 0) return;
    const std::int64_t fresh = static_cast<std::int64_t>(first.fragments.size());
    const std::int64_t estimate = static_cast<std::int64_t>(
        static_cast<double>(std::max(m_found, found)) * static_cast<double>(fresh) /
        static_cast<double>(found));
    if (!bulk_load_wanted(estimate, 0)) return;
    const std::int64_t stored = stored_hands_up_to(cursor, estimate / IMPORT_BULK_RATIO + 1);
    if (!bulk_load_wanted(estimate, stored)) return;
    // Read before the tables are held: the flag-row workers must not wait
    // for them.
    m_worker_tables = std::make_shared<const std::string>(flag_worker_tables_sql(cursor));
    m_preparer.stop_stored_lookups();
    m_bulk.emplace(cursor);
    if (!m_bulk->active()) m_bulk.reset();
  }

  // The hands to write: those of the slices taken, then an estimate of the
  // folder's rest.
  void take_counts(const PreparedSlice& slice) {
    const SliceCounts& c = slice.counts;
    m_counts.found += c.found;
    m_counts.stored += c.stored;
    m_counts.repeated += c.repeated;
    m_counts.other_room += c.other_room;
    m_counts.parsed += c.parsed;
    m_counts.failed += c.failed;
    m_counts.unsupported += c.unsupported;
    m_counts.parse_seconds += c.parse_seconds;
    m_counts.ev_seconds += c.ev_seconds;
    m_counts.ev_items += c.ev_items;
    m_to_write += static_cast<std::int64_t>(slice.fragments.size());
    const std::int64_t unread = std::max<std::int64_t>(m_found - m_counts.found, 0);
    m_total = std::max<std::int64_t>(m_to_write + unread, 1);
  }

  void write_slice(pg::Connection& cursor, PreparedSlice& slice) {
    if (slice.recheck_stored) drop_stored(cursor, slice);
    for (auto& completion : slice.completions) {
      m_completion_bytes += completion.text.size();
      m_completions.push_back(std::move(completion));
    }
    std::vector<TextCompletion>().swap(slice.completions);
    for (HandFragment& fragment : slice.fragments) {
      add(fragment);
      if (m_rows.hands.size() >= IMPORT_ROW_BATCH_SIZE) {
        flush(cursor);
        report(m_processed);
      }
      fragment = HandFragment{};
    }
    std::vector<HandFragment>().swap(slice.fragments);
    // A folder of many copies of its hands must not hold all their texts.
    if (m_completion_bytes > MAX_PENDING_COMPLETION_BYTES) {
      flush(cursor);
      complete_texts(cursor);
    }
  }

  // Hands another import stored after this slice's ids were first checked.
  void drop_stored(pg::Connection& cursor, PreparedSlice& slice) {
    if (slice.fragments.empty()) return;
    std::vector<std::string> ids;
    ids.reserve(slice.fragments.size());
    for (const auto& f : slice.fragments) ids.push_back(f.hand_id);
    const auto result =
        cursor.exec("SELECT hand_id, room FROM hands WHERE hand_id = ANY($1::text[])", ids);
    if (result.rows() == 0) return;
    VLOG_INFO(log(), "{} mani salvate nel frattempo da un'altra importazione: saltate",
              result.rows());
    std::unordered_map<std::string, std::string> stored;
    for (const auto& row : result) stored.emplace(row.get<std::string>(0), row.get<std::string>(1));
    const std::size_t before = slice.fragments.size();
    std::erase_if(slice.fragments, [&](HandFragment& f) {
      const auto it = stored.find(f.hand_id);
      if (it == stored.end()) return false;
      if (f.rows.hands.empty()) {
        ++m_result.duplicates;  // its rows could not be built: nothing to compare
        return true;
      }
      const std::string_view room = f.rows.hands.front().room;
      if (room != it->second) {
        log_other_room(f.hand_id, room, f.file, it->second, true);
        ++m_result.other_room;
        return true;
      }
      ++m_result.duplicates;
      std::string& text = f.rows.hand_histories.front().hand_history;
      m_completion_bytes += text.size();
      m_completions.push_back(TextCompletion{f.hand_id, std::move(text),
                                             room == "coinpoker" ? "coinpoker" : "pokerstars"});
      return true;
    });
    const auto dropped = static_cast<std::int64_t>(before - slice.fragments.size());
    m_to_write -= dropped;
    m_total = std::max<std::int64_t>(m_total - dropped, 1);
  }

  // Replaces stored texts that are cut copies of a longer text met in this
  // import: same number and room, the stored text (less its trailing blank
  // lines) a prefix of the new one. The hand's rows stay as they are: its
  // money was right, or it would not be stored. Every hand these texts name
  // is written by now.
  void complete_texts(pg::Connection& cursor) {
    if (m_completions.empty()) return;
    // One text per hand, the longest.
    std::unordered_map<std::string_view, std::size_t> longest;
    std::vector<std::string> ids, texts, rooms;
    for (std::size_t i = 0; i < m_completions.size(); ++i) {
      const auto [it, fresh] = longest.try_emplace(m_completions[i].hand_id, ids.size());
      if (fresh) {
        ids.push_back(m_completions[i].hand_id);
        texts.push_back(std::move(m_completions[i].text));
        rooms.emplace_back(m_completions[i].room);
      } else if (m_completions[i].text.size() > texts[it->second].size()) {
        texts[it->second] = std::move(m_completions[i].text);
      }
    }
    const auto result = cursor.exec(
        "UPDATE hand_histories AS hh SET hand_history = n.text"
        " FROM unnest($1::text[], $2::text[], $3::text[]) AS n(hand_id, text, room), hands AS h"
        " WHERE hh.hand_id = n.hand_id AND h.hand_id = n.hand_id AND h.room = n.room"
        "   AND octet_length(rtrim(n.text, E' \\t\\r\\n'))"
        "     > octet_length(rtrim(hh.hand_history, E' \\t\\r\\n'))"
        "   AND starts_with(n.text, rtrim(hh.hand_history, E' \\t\\r\\n'))"
        " RETURNING hh.hand_id",
        ids, texts, rooms);
    for (const auto& row : result) {
      VLOG_INFO(log(), "Mano {}: testo salvato troncato, sostituito dalla copia completa",
                row.get<std::string>(0));
    }
    m_result.completed_texts += result.rows();
    m_completions.clear();
    m_completion_bytes = 0;
  }

  // Adds one built hand to the batch, or counts it as failed.
  void add(HandFragment& fragment) {
    ++m_processed;
    if (m_processed % IMPORT_LOG_EVERY == 0) VLOG_INFO(log(), "Processate {} mani...", m_processed);
    if (m_processed - m_last_report >= IMPORT_PROGRESS_EVERY) report(m_processed);
    if (fragment.error) {
      VLOG_WARNING(log(), "Mano {} scartata{}, righe non costruibili: {}", fragment.hand_id,
                   file_note(fragment.file), *fragment.error);
      log_skipped_hand(fragment.hand_id, fragment.raw_text, *fragment.error, fragment.file);
      ++m_result.rejected;
      return;
    }
    if (fragment.net_result_ev) {
      VLOG_INFO(log(), "EV non disponibile per la mano {}: salvato il risultato netto come EV",
                fragment.hand_id);
    }
    m_batch.push_back(
        BatchHand{fragment.hand_id, fragment.file, row_counts(m_rows), m_batch_names.size()});
    move_append(m_batch_names, fragment.names);
    move_rows(m_rows, fragment.rows);
  }

  // Raised out of the open transaction, which the connection's return rolls back.
  void check_abort() const {
    if (m_should_abort && m_should_abort()) throw ImportAbortedError();
  }

  void flush(pg::Connection& cursor) {
    if (m_rows.hands.empty()) return;
    check_abort();
    std::optional<pg::DatabaseError> refused;
    for (int attempt = 1;; ++attempt) {
      try {
        const auto copy_start = Clock::now();
        pg::Savepoint savepoint(cursor, "sp_import_batch");
        {
          // The batch's flag rows are computed on other connections from
          // its rows while the server takes the batch's COPYs.
          std::vector<std::string> ids = batch_ids(0, m_batch.size());
          FlagRowsJob flag_rows(m_rows, ids, std::nullopt, m_worker_tables);
          const double job_s = seconds_since(copy_start);
          const CopyImportResult copied = copy_import_rows(cursor, m_rows, false);
          const double copy_s = seconds_since(copy_start);
          postprocess_imported_hands(cursor, ids, m_rows, flag_rows);
          double sent = 0.0;
          for (const double s : copied.copy_seconds) sent += s;
          VLOG_DEBUG(log(),
                     "Batch: accumulo {:.3f}s, avvio flag {:.3f}s, formato {:.3f}s, COPY {:.3f}s "
                     "({:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f}), post {:.3f}s",
                     std::chrono::duration<double>(copy_start - m_last_flush_end).count(), job_s,
                     copied.format_seconds, sent, copied.copy_seconds[0], copied.copy_seconds[1],
                     copied.copy_seconds[2], copied.copy_seconds[3], copied.copy_seconds[4],
                     copied.copy_seconds[5], copied.copy_seconds[6], copied.copy_seconds[7],
                     copied.copy_seconds[8], seconds_since(copy_start) - copy_s);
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
    release_rows();
    m_last_flush_end = Clock::now();
  }

  // The written batch's rows are freed, and the heap trimmed, beside the
  // next batch's merge and COPYs: tens of milliseconds a batch that need no
  // server. One release at a time, so memory stays at a batch or two.
  void release_rows() {
    wait_for_release();
    m_release = std::thread([rows = std::exchange(m_rows, new_import_rows())]() mutable {
      rows = ImportRows{};
      release_free_memory();
    });
  }
  void wait_for_release() {
    if (m_release.joinable()) m_release.join();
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

  SlicePreparer& m_preparer;
  std::int64_t m_found;
  const ProgressCallback& m_progress;
  Clock::time_point m_start;
  const AbortCheck& m_should_abort;
  SliceCounts m_counts;        // of the slices taken so far
  std::int64_t m_to_write = 0;  // hands of those slices to write
  std::int64_t m_total = 1;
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
  // Texts that may complete stored ones, applied once the hands they name
  // are written.
  std::vector<TextCompletion> m_completions;
  std::size_t m_completion_bytes = 0;
  std::unordered_set<std::string> m_names;
  std::int64_t m_processed = 0;
  std::int64_t m_last_report = 0;
  Clock::time_point m_last_flush_end = Clock::now();
  WriteResult m_result;
  std::optional<ImportBulkLoad> m_bulk;
  std::shared_ptr<const std::string> m_worker_tables;  // of the flag-row workers
  std::thread m_release;  // freeing the last batch's rows
};

}  // namespace

// ---------------------------------------------------------------------------

namespace detail {
void set_pool_task_hook(std::function<void(std::size_t)> hook) {
  std::lock_guard lock(hook_mutex());
  pool_task_hook() = std::move(hook);
}
void set_import_slice_hands(std::size_t hands) { slice_hands_setting() = hands; }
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
                                              const ProgressCallback& progress_callback,
                                              const AbortCheck& should_abort) {
  const auto start = Clock::now();
  auto check_abort = [&] {
    if (should_abort && should_abort()) {
      VLOG_INFO(log(), "Importazione interrotta su richiesta: nessuna mano salvata ({})",
                directory_path.string());
      throw ImportAbortedError();
    }
  };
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
  check_abort();

  // 2. Count the folder's hands (the files are then read again a slice at a
  // time, so the folder is never held whole).
  ImportSummary summary;
  const HandHistoryFileList listing = list_hand_history_files(directory_path);
  const FolderHands folder = count_folder_hands(listing.files);
  summary.unreadable_files = static_cast<std::int64_t>(listing.unreadable_folders.size()) +
                             folder.unreadable_files;
  summary.empty_files = folder.empty_files;
  const auto file_count = static_cast<std::int64_t>(listing.files.size());
  VLOG_INFO(log(), "Totale mani trovate nella cartella: {} da {} file", folder.hands, file_count);
  VLOG_INFO(log(), "Inizio parsing di {} mani...", folder.hands);
  progress("parsing", 0, folder.hands);
  check_abort();

  // 3. The first slice, parsed and valued before anything is written; its
  // progress is the "parsing" and "ev" phases'. Later slices are prepared
  // while the write phase writes, under its "db" phase.
  SliceReader reader(folder, slice_hands());
  SlicePreparer preparer;
  VLOG_INFO(log(), "===== EV CALC START =====");
  PreparedSlice first = preparer.prepare(reader.next(), progress, folder.hands, reader.done());
  check_abort();

  // 4. Write phase, over every slice.
  WriteResult written;
  SliceCounts counts;
  try {
    WritePhase phase(preparer, folder.hands, progress_callback, start, should_abort);
    if (reader.done()) {
      written = phase.run(std::move(first), nullptr);
    } else {
      SlicePipeline more(reader, preparer);
      written = phase.run(std::move(first), &more);
    }
    counts = phase.counts();
  } catch (const ImportAbortedError&) {
    VLOG_INFO(log(), "Importazione interrotta su richiesta durante la scrittura: transazione "
                     "annullata, nessuna mano salvata ({})", directory);
    throw;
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
  summary.unreadable_files += reader.unreadable_files();
  VLOG_INFO(log(),
            "Parsing completato: {} mani parsate con successo in {:.2f} secondi ({:.1f} mani/sec)",
            counts.parsed, counts.parse_seconds,
            counts.parse_seconds > 0 ? static_cast<double>(counts.parsed) / counts.parse_seconds
                                     : 0.0);
  VLOG_INFO(log(), "Mani saltate per errori di parsing: {}", counts.failed);
  VLOG_INFO(log(), "Mani non supportate: {}", counts.unsupported);
  if (counts.ev_seconds > 0 && counts.ev_items > 0) {
    VLOG_INFO(log(), "EV calcolate: {} mani in {:.2f}s ({:.1f} mani/sec)", counts.ev_items,
              counts.ev_seconds, static_cast<double>(counts.ev_items) / counts.ev_seconds);
  } else {
    VLOG_INFO(log(), "EV: 0 mani");
  }

  // 7. Statistics of the players concerned (best effort).
  update_cache_for_players(written.imported_ids, written.player_names, start, progress_callback);
  if (!written.imported_ids.empty()) notify_data_changed(DataChange::Import);
  const auto names = static_cast<std::int64_t>(written.player_names.size());
  progress("stats", names > 0 ? names : 1, names > 0 ? names : 1);

  summary.imported = static_cast<std::int64_t>(written.imported_ids.size());
  summary.skipped = counts.stored + counts.repeated + written.duplicates;
  summary.other_room = counts.other_room + written.other_room;
  summary.failed = counts.failed + written.rejected;
  summary.unsupported = counts.unsupported;
  summary.elapsed = seconds_since(start);

  const double speed =
      summary.elapsed > 0 ? static_cast<double>(summary.imported) / summary.elapsed : 0.0;
  VLOG_INFO(log(), "===== RIEPILOGO IMPORTAZIONE =====");
  VLOG_INFO(log(), "Directory processata: {}", directory);
  VLOG_INFO(log(), "File processati: {}", file_count);
  if (summary.unreadable_files > 0) {
    VLOG_INFO(log(), "File non leggibili: {}", summary.unreadable_files);
  }
  if (summary.empty_files > 0) VLOG_INFO(log(), "File senza mani: {}", summary.empty_files);
  VLOG_INFO(log(), "Mani trovate nella cartella: {}", counts.found);
  VLOG_INFO(log(), "Mani parsate con successo: {}", counts.parsed);
  VLOG_INFO(log(), "Mani importate nel database: {}", summary.imported);
  VLOG_INFO(log(), "Mani saltate (duplicati): {}", summary.skipped);
  if (summary.other_room > 0) {
    VLOG_INFO(log(), "Mani saltate (stesso numero di una mano di un'altra sala): {}",
              summary.other_room);
  }
  if (written.completed_texts > 0) {
    VLOG_INFO(log(), "Testi di mani salvate completati: {}", written.completed_texts);
  }
  VLOG_INFO(log(), "Mani saltate (errori): {}", summary.failed);
  VLOG_INFO(log(), "Mani non supportate: {}", summary.unsupported);
  VLOG_INFO(log(), "Tempo totale: {:.2f} secondi", summary.elapsed);
  VLOG_INFO(log(), "Velocità media importazione: {:.1f} mani/sec", speed);
  VLOG_INFO(log(), "====================================");
  return summary;
}

}  // namespace velmarn
