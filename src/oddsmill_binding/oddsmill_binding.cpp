/*
 * Turns card texts into the engine's integer records, calls a shared library found through dlopen,
 * and refuses any answer that is not a set of equities. A request goes through calculate:
 * empty-board calls try the LRU cache first, then cards are parsed, then two hands are enumerated
 * if that export exists and the rest are simulated. Simulations pass through a thread grant kept
 * in process-wide atomics, so that concurrent calls share the cores. Only results that pass
 * valid_equities reach the caller or the cache. The card cache and the equity cache each have
 * their own mutex, and neither is held while the engine runs.
 */
#include "oddsmill_binding/oddsmill_binding.h"

#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <functional>
#include <shared_mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/logging_config.h"
#include "config/paths.h"
#include "shared/errors.h"

#ifndef VELMARN_ENGINE_FILE
// Default file name; a build may define the macro to load another one.
#define VELMARN_ENGINE_FILE "liboddsmill.so"
#endif

namespace velmarn {
namespace {

// Splits UTF-8 text into code points, so that length rules count characters
// and a stray multibyte sign in a card text is reported, not cut in half.
std::vector<std::string_view> code_points(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    // The lead byte gives the length: a heart sign starts with 0xE2 and so takes 3 bytes, which
    // makes "A" plus that sign two code points. A stray continuation byte (0x80 to 0xBF) counts as
    // one, so the loop moves forward on any input.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (lead >= 0xF0) {
      len = 4;
    } else if (lead >= 0xE0) {
      len = 3;
    } else if (lead >= 0xC0) {
      len = 2;
    }
    // A sequence cut off by the end of the text becomes a shorter last piece, and i ends exactly
    // at text.size().
    len = std::min(len, text.size() - i);
    out.push_back(text.substr(i, len));
    i += len;
  }
  return out;
}

// The cast to unsigned char matters because toupper is undefined for negative values, which the
// bytes of a multibyte sign are where char is signed.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Expects the upper-cased rank and maps 6 to 9 and T to A onto 6 to 14. The size test turns away
// multibyte signs and empty text; -1 means no such rank, as for "5".
int rank_of(std::string_view r) {
  if (r.size() != 1) return -1;
  switch (r[0]) {
    case '6':
      return 6;
    case '7':
      return 7;
    case '8':
      return 8;
    case '9':
      return 9;
    case 'T':
      return 10;
    case 'J':
      return 11;
    case 'Q':
      return 12;
    case 'K':
      return 13;
    case 'A':
      return 14;
    default:
      return -1;
  }
}

// Expects the lower-cased suit; the numbers 0 to 3 go to the engine as they are, so their order
// must not change.
int suit_of(std::string_view s) {
  if (s.size() != 1) return -1;
  switch (s[0]) {
    case 'c':
      return 0;
    case 'd':
      return 1;
    case 'h':
      return 2;
    case 's':
      return 3;
    default:
      return -1;
  }
}

// Valid card texts only (at most 36 cards in two letter cases each).
std::shared_mutex g_card_mutex;
// Keyed by the text as written, so "Ah" and "aH" are two entries with the same value {14, 2}.
// Entries are never erased.
std::unordered_map<std::string, CCard> g_card_cache;

// The two card texts of a hand, as written.
std::pair<std::string, std::string> split_hand(const HandInput& hand) {
  if (const auto* text = std::get_if<std::string>(&hand)) {
    const auto cps = code_points(*text);
    if (cps.size() != 4) throw ValueError(fmt::format("Formato mano non valido: {}", *text));
    // cps[2] is a view into the text itself, so the pointer difference is the byte offset of the
    // third character: 2 for "AhKd", more when a suit is a multibyte sign.
    const std::size_t cut = cps[2].data() - text->data();
    return {text->substr(0, cut), text->substr(cut)};
  }
  const auto& cards = std::get<std::vector<std::string>>(hand);
  // Only the number of cards is checked here; their contents are checked when parse_card_cached
  // reads them.
  if (cards.size() != 2) {
    throw ValueError(fmt::format("Formato mano non supportato: {}", hand_to_text(hand)));
  }
  return {cards[0], cards[1]};
}

// Values the engine wrote are equities only when they are finite, within 0..1
// and add up to 1; a failed engine call writes NaN.
bool valid_equities(const std::vector<double>& values) {
  // No hands means no values to add up, so the sum test must not run.
  if (values.empty()) return true;
  double sum = 0.0;
  for (double v : values) {
    // The margin of 1e-9 lets rounding slightly below 0 or above 1 pass.
    if (!std::isfinite(v) || v < -1e-9 || v > 1.0 + 1e-9) return false;
    sum += v;
  }
  // A buffer still full of zeros adds up to 0 and is refused, so an engine call that wrote nothing
  // is noticed as well.
  return std::fabs(sum - 1.0) <= 1e-6;
}

std::string values_text(const std::vector<double>& values) {
  return fmt::format("[{}]", fmt::join(values, ", "));
}

// The affinity mask counts the cores this process may use, which can be fewer than the machine
// has. hardware_concurrency may return 0 when it can't tell, hence the lower bound of 1.
int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// One value for each thread, so a pool worker's cap leaves other callers alone; 0 means no cap.
thread_local int t_thread_cap = 0;
std::atomic<int> g_montecarlo_calls{0};    // Monte Carlo calls running now
std::atomic<int> g_montecarlo_threads{0};  // OpenMP threads they were given

}  // namespace

// Looks the text up under a shared lock, which is released before parsing. Two threads may
// therefore parse the same new text; emplace keeps the first entry, and both computed the same
// card.
CCard parse_card_cached(std::string_view card_str) {
  {
    std::shared_lock lock(g_card_mutex);
    if (auto it = g_card_cache.find(std::string(card_str)); it != g_card_cache.end()) {
      return it->second;
    }
  }
  const auto cps = code_points(card_str);
  if (cps.size() != 2) throw ValueError(fmt::format("Formato carta non valido: {}", card_str));
  // Case is levelled before the lookup tables: "aH" becomes "A" and "h", which gives {14, 2}.
  const std::string rank_char = ascii_upper(cps[0]);
  const int rank = rank_of(rank_char);
  if (rank < 0) throw ValueError(fmt::format("Rank non valido per Six-Plus: {}", rank_char));
  const std::string suit_char = ascii_lower(cps[1]);
  const int suit = suit_of(suit_char);
  if (suit < 0) throw ValueError(fmt::format("Suit non valido: {}", suit_char));
  const CCard card{rank, suit};
  // Reached only by texts that parsed, so malformed ones never enter the cache.
  std::unique_lock lock(g_card_mutex);
  g_card_cache.emplace(std::string(card_str), card);
  return card;
}

std::string hand_to_text(const HandInput& hand) {
  if (const auto* text = std::get_if<std::string>(&hand)) return *text;
  const auto& cards = std::get<std::vector<std::string>>(hand);
  std::string out = "[";
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i) out += ", ";
    out += "'" + cards[i] + "'";
  }
  return out + "]";
}

// Sorting the two texts makes the key independent of card order. Letter case is kept, so "ahKd"
// and "AhKd" have different keys.
std::string hand_key(const HandInput& hand) {
  auto [a, b] = split_hand(hand);
  return a <= b ? a + b : b + a;
}

std::filesystem::path engine_library_path() {
  return program_path("oddsmill_binding") / "build" / "Release" / VELMARN_ENGINE_FILE;
}

// Negative values become 0, which returns the thread to fair sharing.
void set_montecarlo_thread_cap(int threads) {
  t_thread_cap = std::max(0, threads);
}

int montecarlo_thread_cap() {
  return t_thread_cap;
}

// The folding depends on order, so equal sets of hands hash alike only because hand_keys is sorted
// beforehand.
std::size_t OddsmillEngine::CacheKeyHash::operator()(const CacheKey& k) const {
  std::size_t h = std::hash<int>{}(k.iterations);
  for (const auto& s : k.hand_keys) h = h * 1000003u ^ std::hash<std::string>{}(s);
  return h;
}

// The capacity is raised to at least 1, because with 0 the eviction loop of cache_store would call
// back() on an empty list.
OddsmillEngine::OddsmillEngine(const std::filesystem::path& library_path,
                               std::size_t cache_capacity)
    : m_path(library_path), m_capacity(std::max<std::size_t>(1, cache_capacity)) {
  auto log = get_logger("oddsmill_binding");
  // With an error code, a path that can't be examined counts as missing instead of throwing a
  // filesystem_error.
  std::error_code ec;
  if (!std::filesystem::exists(m_path, ec)) {
    throw EngineNotFoundError(fmt::format("DLL non trovata: {}", m_path.string()));
  }
  // Never closed: OpenMP worker threads of the engine's runtime may still be
  // parked inside it when the object goes away.
  void* handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and the pointer kept.
    const char* why = dlerror();
    throw EngineError(fmt::format("Impossibile caricare la libreria {}: {}", m_path.string(),
                                  why ? why : "errore sconosciuto"));
  }
  m_set_seed = reinterpret_cast<SetSeedFn>(dlsym(handle, "set_seed"));
  m_montecarlo =
      reinterpret_cast<MonteCarloFn>(dlsym(handle, "compute_equity_montecarlo_ultra_fast"));
  // Both exports are required; the message names set_seed first if both are missing.
  if (!m_set_seed || !m_montecarlo) {
    throw EngineError(
        fmt::format("Funzione mancante nella libreria {}: {}", m_path.string(),
                    m_set_seed ? "compute_equity_montecarlo_ultra_fast" : "set_seed"));
  }
  // Optional: when null, calculate sends two-hand calls to Monte Carlo too.
  m_enumerate = reinterpret_cast<EnumerateFn>(dlsym(handle, "compute_equity_enumeration"));
  // The engine's OpenMP runtime is one of its own dependencies, so the lookup
  // through its handle finds the runtime the engine really uses.
  m_set_num_threads = reinterpret_cast<SetThreadsFn>(dlsym(handle, "omp_set_num_threads"));
  // The thread budget of the process: the runtime's default (OMP_NUM_THREADS
  // when set), else the cores this process may run on.
  m_thread_budget = available_cores();
  // The smaller of the two limits wins: 8 usable cores with OMP_NUM_THREADS=4 give a budget of 4.
  if (auto max_threads = reinterpret_cast<int (*)()>(dlsym(handle, "omp_get_max_threads"))) {
    m_thread_budget = std::max(1, std::min(m_thread_budget, max_threads()));
  }
  VLOG_DEBUG(log, "Libreria oddsmill caricata: {} (enumerazione: {}, limite thread: {})",
             m_path.string(), m_enumerate != nullptr, m_set_num_threads != nullptr);
}

OddsmillEngine& OddsmillEngine::instance() {
  // Loaded once; a failure is remembered and raised again on every use.
  static std::once_flag once;
  static std::unique_ptr<OddsmillEngine> engine;
  static bool not_found = false;
  static std::string failure;
  std::call_once(once, [] {
    // Exceptions must not leave this lambda: call_once would then count as not done, and the next
    // caller would try to load again.
    try {
      engine = std::make_unique<OddsmillEngine>(engine_library_path());
    } catch (const EngineNotFoundError& e) {
      not_found = true;
      failure = e.what();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  // The stored flag restores the exception type, so later callers see the same kind of error as
  // the first.
  if (!engine) {
    if (not_found) throw EngineNotFoundError(failure);
    throw EngineError(failure);
  }
  return *engine;
}

std::size_t OddsmillEngine::cache_size() const {
  std::lock_guard lock(m_cache_mutex);
  return m_lru.size();
}

// Both containers are emptied under one lock because m_index holds iterators into m_lru.
void OddsmillEngine::clear_cache() {
  std::lock_guard lock(m_cache_mutex);
  m_index.clear();
  m_lru.clear();
}

std::optional<std::vector<double>> OddsmillEngine::cache_lookup(
    const CacheKey& key, const std::vector<std::string>& keys) {
  std::lock_guard lock(m_cache_mutex);
  auto it = m_index.find(key);
  if (it == m_index.end()) return std::nullopt;
  // splice moves the node to the front without invalidating the iterator kept in m_index.
  m_lru.splice(m_lru.begin(), m_lru, it->second);
  const CacheValue& value = it->second->second;
  std::vector<double> out;
  out.reserve(keys.size());
  // Values are found by hand key, not by position, so the same hands in another order share one
  // entry and still get their equities in the caller's order.
  for (const auto& k : keys) out.push_back(value.at(k));
  return out;
}

void OddsmillEngine::cache_store(CacheKey key, const std::vector<std::string>& keys,
                                 const std::vector<double>& equities) {
  CacheValue value;
  for (std::size_t i = 0; i < keys.size(); ++i) value[keys[i]] = equities[i];
  std::lock_guard lock(m_cache_mutex);
  if (auto it = m_index.find(key); it != m_index.end()) {
    // Another thread computed the same key meanwhile.
    it->second->second = std::move(value);
    m_lru.splice(m_lru.begin(), m_lru, it->second);
    return;
  }
  // Makes room before inserting. The index entry goes first, since its key is read from the list
  // node that pop_back destroys.
  while (m_lru.size() >= m_capacity) {
    m_index.erase(m_lru.back().first);
    m_lru.pop_back();
  }
  // The key is copied into the list before it is moved into the index; swapping these lines would
  // store an emptied key.
  m_lru.emplace_front(key, std::move(value));
  m_index.emplace(std::move(key), m_lru.begin());
}

void OddsmillEngine::run_montecarlo(const std::vector<CCombo>& combos, const CCard* board,
                                    int n_board, int iterations, double* out) {
  const int n = static_cast<int>(combos.size());
  // Without the setter the engine keeps its own thread count, and the call takes no part in the
  // sharing below.
  if (!m_set_num_threads) {
    m_montecarlo(combos.data(), n, board, n_board, iterations, out);
    return;
  }
  // The engine runs one OpenMP region with the calling thread's maximum. Calls
  // from pool workers share the cores: each takes its fair share of what is
  // free, at least the calling thread itself, so all running calls together
  // hold at most cores + calls - 1 threads. A thread's own cap is taken as it
  // stands.
  const int cores = m_thread_budget;
  // Takes threads on construction and gives them back on destruction, so the counters are restored
  // however the scope is left.
  struct Grant {
    int threads;
    Grant(int cap, int cores) {
      const int calls = g_montecarlo_calls.fetch_add(1) + 1;
      if (cap > 0) {
        threads = cap;
        g_montecarlo_threads.fetch_add(cap);
        return;
      }
      // With 8 cores a lone call gets 8. A second one arriving meanwhile has a fair share of 4 but
      // finds 0 free, so it gets 1, for a total of 9 = 8 + 2 - 1.
      const int fair = std::max(1, cores / calls);
      int in_use = g_montecarlo_threads.load();
      // A failed exchange loads the current count into in_use, so the share is worked out again
      // from fresh numbers.
      do {
        threads = std::max(1, std::min(fair, cores - in_use));
      } while (!g_montecarlo_threads.compare_exchange_weak(in_use, in_use + threads));
    }
    ~Grant() {
      g_montecarlo_threads.fetch_sub(threads);
      g_montecarlo_calls.fetch_sub(1);
    }
  } grant(t_thread_cap, cores);
  // omp_set_num_threads acts on the calling thread, so it must run on the same thread as the
  // simulation and before it.
  m_set_num_threads(grant.threads);
  m_montecarlo(combos.data(), n, board, n_board, iterations, out);
}

EquityReport OddsmillEngine::calculate(const std::vector<HandInput>& hands, int iterations,
                                       const std::optional<std::vector<std::string>>& board,
                                       std::optional<int> seed) {
  // Done before the cache lookup, so the engine is seeded even when the answer comes from the
  // cache. The seed is not part of the cache key.
  if (seed) m_set_seed(*seed);
  static const std::vector<std::string> no_board;
  const std::vector<std::string>& board_cards = board ? *board : no_board;

  std::vector<std::string> keys;
  std::optional<CacheKey> cache_key;
  // The key holds no board, so only calls without board cards may use the cache; an empty list
  // counts the same as none.
  if (board_cards.empty()) {
    keys.reserve(hands.size());
    for (const auto& h : hands) keys.push_back(hand_key(h));
    CacheKey k{iterations, keys};
    // Only the copy in the key is sorted; keys stays in the order of hands for reading the values
    // back.
    std::sort(k.hand_keys.begin(), k.hand_keys.end());
    if (auto hit = cache_lookup(k, keys)) {
      EquityReport report{{}, std::string(METHOD_CACHE_HIT)};
      report.results.reserve(hands.size());
      for (std::size_t i = 0; i < hands.size(); ++i)
        report.results.push_back({hands[i], (*hit)[i]});
      return report;
    }
    cache_key = std::move(k);
  }

  std::vector<CCombo> combos;
  combos.reserve(hands.size());
  for (const auto& h : hands) {
    auto [a, b] = split_hand(h);
    combos.push_back({parse_card_cached(a), parse_card_cached(b)});
  }
  std::vector<CCard> cards;
  cards.reserve(board_cards.size());
  for (const auto& c : board_cards) cards.push_back(parse_card_cached(c));
  // The engine gets a null pointer with a count of 0 when there is no board.
  const CCard* board_ptr = cards.empty() ? nullptr : cards.data();
  const int n_board = static_cast<int>(cards.size());
  const int n = static_cast<int>(combos.size());

  std::vector<double> equities(combos.size(), 0.0);
  std::string method;
  // Two hands are always enumerated exactly (at most C(32,5) = 201,376
  // boards, below the engine's own limit); more hands go to Monte Carlo.
  if (n >= 2 && n <= MAX_EXACT_HANDS && m_enumerate) {
    m_enumerate(combos.data(), n, board_ptr, n_board, equities.data());
    method = METHOD_ENUMERATION;
    // The export returns void, so a failed enumeration shows only in the values it wrote.
    if (!valid_equities(equities)) {
      auto log = get_logger("oddsmill_binding");
      VLOG_WARNING(log, "Enumerazione non riuscita ({}), ricalcolo Monte Carlo",
                   values_text(equities));
      // Clears what the failed attempt left, so the next check judges the simulation alone.
      std::fill(equities.begin(), equities.end(), 0.0);
      run_montecarlo(combos, board_ptr, n_board, iterations, equities.data());
      method = METHOD_FALLBACK;
    }
  } else {
    run_montecarlo(combos, board_ptr, n_board, iterations, equities.data());
    method = n > 2 ? METHOD_MULTIWAY : METHOD_NO_ENUMERATION;
  }
  // Covers the fallback and plain simulations too; throwing here also keeps bad values out of the
  // cache.
  if (!valid_equities(equities)) {
    throw EngineError(
        fmt::format("Equity non valide dal motore ({}): {}", method, values_text(equities)));
  }

  EquityReport report{{}, std::move(method)};
  report.results.reserve(hands.size());
  for (std::size_t i = 0; i < hands.size(); ++i) report.results.push_back({hands[i], equities[i]});
  // cache_key is set only for an empty board that missed the cache.
  if (cache_key) cache_store(std::move(*cache_key), keys, equities);
  return report;
}

std::vector<EquityResult> calculate_equity(const std::vector<HandInput>& hands, int iterations,
                                           const std::optional<std::vector<std::string>>& board,
                                           std::optional<int> seed) {
  return OddsmillEngine::instance().calculate(hands, iterations, board, seed).results;
}

EquityReport calculate_equity_debug(const std::vector<HandInput>& hands, int iterations,
                                    const std::optional<std::vector<std::string>>& board,
                                    std::optional<int> seed) {
  return OddsmillEngine::instance().calculate(hands, iterations, board, seed);
}

}  // namespace velmarn
