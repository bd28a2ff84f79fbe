#pragma once

// The program's only door to the equity engine. The engine is a shared library
// loaded at run time by path (never linked); this module turns card texts into
// the engine's records, picks the exact or the Monte Carlo export, checks what
// comes back and caches empty-board answers.
//
// Thread safety: the process-wide engine object, its caches and the card cache
// may be used by any number of threads at once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace velmarn {

// Records crossing the library boundary; layout fixed by the engine's interface.
struct CCard {
  std::int32_t rank;
  std::int32_t suit;
};

struct CCombo {
  CCard card1;
  CCard card2;
};

static_assert(sizeof(CCard) == 8 && offsetof(CCard, rank) == 0 && offsetof(CCard, suit) == 4);
static_assert(sizeof(CCombo) == 16 && offsetof(CCombo, card1) == 0 && offsetof(CCombo, card2) == 8);

inline bool operator==(const CCard& a, const CCard& b) {
  return a.rank == b.rank && a.suit == b.suit;
}

// A hand as callers write it: one four-character text ("AhKd") or two card texts.
using HandInput = std::variant<std::string, std::vector<std::string>>;

struct EquityResult {
  HandInput hand;  // the caller's input, unchanged
  double equity;   // 0..1
};

// The results plus the text naming how they were computed.
struct EquityReport {
  std::vector<EquityResult> results;
  std::string method;
};

inline constexpr int DEFAULT_ITERATIONS = 500000;
inline constexpr std::size_t PREFLOP_CACHE_CAPACITY = 10000;
// Calls with exactly this many hands are enumerated exactly when the engine
// can; three or more hands go to Monte Carlo with the caller's iterations.
inline constexpr int MAX_EXACT_HANDS = 2;

inline constexpr std::string_view METHOD_ENUMERATION = "ENUMERAZIONE_COMPLETA";
inline constexpr std::string_view METHOD_FALLBACK =
    "MONTECARLO_ULTRA_FAST (fallback da enumerazione)";
inline constexpr std::string_view METHOD_MULTIWAY = "MONTECARLO_ULTRA_FAST (più di 2 combo)";
inline constexpr std::string_view METHOD_NO_ENUMERATION =
    "MONTECARLO_ULTRA_FAST (enumerazione non disponibile)";
inline constexpr std::string_view METHOD_CACHE_HIT = "PREFLOP_CACHE_HIT";

// The engine file is missing. Once raised by the process-wide engine it is
// raised again on every later use: the binding stays unusable for the process.
class EngineNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine file could not be loaded, lacks a required export, or returned
// values that are no equities (a failed computation).
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Ah" -> {14, 2}; rank read upper-cased, suit lower-cased. Raises ValueError.
CCard parse_card_cached(std::string_view card_str);

// The hand's two card texts as written, sorted, joined: "KdAh" and {"Ah","Kd"}
// both give "AhKd". Raises ValueError for a malformed hand.
std::string hand_key(const HandInput& hand);

// "AhKd" or "['Ah', 'Kd']": a hand as error messages show it.
std::string hand_to_text(const HandInput& hand);

// <program root>/oddsmill_binding/build/Release/<platform file name>.
std::filesystem::path engine_library_path();

// Fixes the OpenMP threads of the Monte Carlo calls made from the calling thread
// (a pool worker sets it once). 0, the default, gives each call its fair share
// of the threads (the cores, or OMP_NUM_THREADS) not in use by other running calls, at least the
// calling thread itself, so concurrent calls never run more than cores + calls - 1 threads.
void set_montecarlo_thread_cap(int threads);
int montecarlo_thread_cap();

class OddsmillEngine {
 public:
  // Loads the library at that path; EngineNotFoundError "DLL non trovata: {path}"
  // when there is no file, EngineError when it cannot be loaded or lacks
  // set_seed or compute_equity_montecarlo_ultra_fast.
  explicit OddsmillEngine(const std::filesystem::path& library_path,
                          std::size_t cache_capacity = PREFLOP_CACHE_CAPACITY);
  OddsmillEngine(const OddsmillEngine&) = delete;
  OddsmillEngine& operator=(const OddsmillEngine&) = delete;
  // The library stays mapped: engine threads may outlive the object.
  ~OddsmillEngine() = default;

  // The engine of this process, loaded from engine_library_path() on first use.
  static OddsmillEngine& instance();

  EquityReport calculate(const std::vector<HandInput>& hands, int iterations = DEFAULT_ITERATIONS,
                         const std::optional<std::vector<std::string>>& board = std::nullopt,
                         std::optional<int> seed = std::nullopt);

  bool enumeration_available() const { return m_enumerate != nullptr; }
  const std::filesystem::path& library_path() const { return m_path; }
  std::size_t cache_size() const;
  void clear_cache();  // benchmarks compare cold runs
  bool threads_can_be_capped() const { return m_set_num_threads != nullptr; }

 private:
  using EnumerateFn = void (*)(const CCombo*, int, const CCard*, int, double*);
  using MonteCarloFn = void (*)(const CCombo*, int, const CCard*, int, int, double*);
  using SetSeedFn = void (*)(int);
  using SetThreadsFn = void (*)(int);

  struct CacheKey {
    int iterations;
    std::vector<std::string> hand_keys;  // sorted
    bool operator==(const CacheKey& o) const {
      return iterations == o.iterations && hand_keys == o.hand_keys;
    }
  };
  struct CacheKeyHash {
    std::size_t operator()(const CacheKey& k) const;
  };
  using CacheValue = std::unordered_map<std::string, double>;
  using LruList = std::list<std::pair<CacheKey, CacheValue>>;

  void run_montecarlo(const std::vector<CCombo>& combos, const CCard* board, int n_board,
                      int iterations, double* out);
  std::optional<std::vector<double>> cache_lookup(const CacheKey& key,
                                                  const std::vector<std::string>& keys);
  void cache_store(CacheKey key, const std::vector<std::string>& keys,
                   const std::vector<double>& equities);

  std::filesystem::path m_path;
  std::size_t m_capacity;
  EnumerateFn m_enumerate = nullptr;
  MonteCarloFn m_montecarlo = nullptr;
  SetSeedFn m_set_seed = nullptr;
  SetThreadsFn m_set_num_threads = nullptr;
  int m_thread_budget = 1;  // threads all Monte Carlo calls of the process share

  mutable std::mutex m_cache_mutex;
  LruList m_lru;  // most recently used first
  std::unordered_map<CacheKey, LruList::iterator, CacheKeyHash> m_index;
};

// calculate on the process-wide engine: results in the order of hands.
std::vector<EquityResult> calculate_equity(
    const std::vector<HandInput>& hands, int iterations = DEFAULT_ITERATIONS,
    const std::optional<std::vector<std::string>>& board = std::nullopt,
    std::optional<int> seed = std::nullopt);

// The same, with the method text (the debug form).
EquityReport calculate_equity_debug(
    const std::vector<HandInput>& hands, int iterations = DEFAULT_ITERATIONS,
    const std::optional<std::vector<std::string>>& board = std::nullopt,
    std::optional<int> seed = std::nullopt);

}  // namespace velmarn
