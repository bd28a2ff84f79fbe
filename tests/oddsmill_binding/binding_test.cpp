#include "oddsmill_binding/oddsmill_binding.h"

#include <dlfcn.h>
#include <sched.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/paths.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

struct FakeStats {
  int enum_calls, mc_calls, seed_calls, last_seed, last_iterations, last_n_board;
  int threads_peak, last_threads;
};

// Hooks of the stand-in engine (the same mapping the binding gets).
struct Fake {
  // dlopen on an already loaded file gives back the same mapping, so these hooks read the very
  // counters the binding's calls increase. The library stays loaded from one test to the next,
  // which is why the constructor resets: otherwise counts and failure bits would carry over.
  explicit Fake(const char* path) {
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    stats = reinterpret_cast<FakeStats (*)()>(dlsym(h, "fake_stats"));
    reset = reinterpret_cast<void (*)(int, int)>(dlsym(h, "fake_reset"));
    reset(0, 0);
  }
  FakeStats (*stats)();
  void (*reset)(int, int);
};

double weight(const std::string& hand) {
  return parse_card_cached(hand.substr(0, 2)).rank + parse_card_cached(hand.substr(2)).rank;
}

// Builds the string form of each hand; tests that read a hand back with std::get<std::string>
// depend on that.
std::vector<HandInput> hands_of(std::initializer_list<const char*> texts) {
  std::vector<HandInput> out;
  for (auto t : texts) out.emplace_back(std::string(t));
  return out;
}

// Passing this board keeps a call out of the preflop cache, so repeated calls all reach the
// engine.
const std::vector<std::string> FLOP = {"Ah", "7c", "9d"};

// Either case is accepted for both characters. Suits map to c = 0, d = 1, h = 2, s = 3, and these
// numbers go to the engine.
TEST(ParseCard, ReadsRankUpperAndSuitLower) {
  const struct {
    const char* text;
    CCard card;
  } cases[] = {{"Ah", {14, 2}}, {"ah", {14, 2}}, {"AH", {14, 2}}, {"Tc", {10, 0}},
               {"6d", {6, 1}},  {"ks", {13, 3}}, {"Jh", {11, 2}}, {"9S", {9, 3}}};
  for (const auto& c : cases) EXPECT_EQ(parse_card_cached(c.text), c.card) << c.text;
}

// The rank is reported in upper case and the suit in lower case, whatever was typed. Length is
// counted in characters, not bytes: "A€" takes four bytes in UTF-8 yet passes the length check and
// fails on its suit.
TEST(ParseCard, ErrorTexts) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"5h", "Rank non valido per Six-Plus: 5"},
      {"2c", "Rank non valido per Six-Plus: 2"},
      {"xh", "Rank non valido per Six-Plus: X"},
      {"Ax", "Suit non valido: x"},
      {"AX", "Suit non valido: x"},
      {"A", "Formato carta non valido: A"},
      {"Ahh", "Formato carta non valido: Ahh"},
      {"", "Formato carta non valido: "},
      {"A€", "Suit non valido: €"},
  };
  for (const auto& c : cases) {
    try {
      parse_card_cached(c.text);
      // Without this, a text that parses by mistake would leave the try block quietly and the case
      // would pass.
      ADD_FAILURE() << c.text << " parsed";
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The key sorts the two card texts, so card order and the string or list form make no difference.
// Case is kept, so "ahkd" and "AhKd" are different keys although they parse to the same cards.
TEST(HandKey, SortedCardTextsAsWritten) {
  EXPECT_EQ(hand_key(std::string("AhKd")), "AhKd");
  EXPECT_EQ(hand_key(std::string("KdAh")), "AhKd");
  EXPECT_EQ(hand_key(std::vector<std::string>{"Kd", "Ah"}), "AhKd");
  EXPECT_NE(hand_key(std::string("ahkd")), "AhKd");
  EXPECT_THAT([] { hand_key(std::string("AhK")); },
              testing::ThrowsMessage<ValueError>("Formato mano non valido: AhK"));
  EXPECT_THAT(
      [] {
        hand_key(std::vector<std::string>{"Ah", "Kd", "Qs"});
      },
      testing::ThrowsMessage<ValueError>("Formato mano non supportato: ['Ah', 'Kd', 'Qs']"));
}

TEST(EngineLoad, MissingFileMessageHasFullPath) {
  const std::string path = "/nonexistent/oddsmill_binding/build/Release/liboddsmill.so";
  EXPECT_THAT([&] { OddsmillEngine e(path); },
              testing::ThrowsMessage<EngineNotFoundError>("DLL non trovata: " + path));
}

// The file exists, so here it is the loading itself that fails, not the search for the file.
TEST(EngineLoad, FileThatIsNoLibraryIsAnError) {
  EXPECT_THROW(OddsmillEngine e(VELMARN_SOURCE_DIR "/CMakeLists.txt"), EngineError);
}

TEST(EngineLoad, ProcessEnginePathIsBesideTheBinding) {
  EXPECT_EQ(engine_library_path(),
            program_root() / "oddsmill_binding" / "build" / "Release" / "liboddsmill.so");
}

// Route table: every row a fresh call on a flop board (no caching).
TEST(Routing, MethodsAndEngineCalls) {
  // Exactly two hands go to enumeration when the library exports it. Three or more go to Monte
  // Carlo as multiway, while fewer than two, or two without the export, go there as "no
  // enumeration". The failure field holds the bits that fake_reset takes.
  const struct {
    const char* library;
    std::vector<HandInput> hands;
    int failure;
    std::string_view method;
    int enum_calls, mc_calls;
  } cases[] = {
      {FAKE_ENGINE, hands_of({"KsKd", "QsQc"}), 0, METHOD_ENUMERATION, 1, 0},
      {FAKE_ENGINE, hands_of({"KsKd", "QsQc", "Td9s"}), 0, METHOD_MULTIWAY, 0, 1},
      {FAKE_ENGINE, hands_of({"KsKd", "QsQc", "Td9s", "8h8c"}), 0, METHOD_MULTIWAY, 0, 1},
      {FAKE_ENGINE, hands_of({"KsKd", "QsQc", "Td9s", "8h8c", "AhKh"}), 0, METHOD_MULTIWAY, 0, 1},
      {FAKE_ENGINE_NO_ENUM, hands_of({"KsKd", "QsQc", "Td9s"}), 0, METHOD_MULTIWAY, 0, 1},
      {FAKE_ENGINE, hands_of({"KsKd"}), 0, METHOD_NO_ENUMERATION, 0, 1},
      {FAKE_ENGINE, {}, 0, METHOD_NO_ENUMERATION, 0, 1},
      {FAKE_ENGINE_NO_ENUM, hands_of({"KsKd", "QsQc"}), 0, METHOD_NO_ENUMERATION, 0, 1},
      // A failed enumeration (NaN) is computed again by Monte Carlo.
      {FAKE_ENGINE, hands_of({"KsKd", "QsQc"}), 1, METHOD_FALLBACK, 1, 1},
  };
  for (const auto& c : cases) {
    Fake fake(c.library);
    fake.reset(c.failure, 0);
    // A new engine for each row starts with an empty cache, and the reset above keeps the counts
    // to this row's single call.
    OddsmillEngine engine(c.library);
    const auto report = engine.calculate(c.hands, 1234, FLOP);
    EXPECT_EQ(report.method, c.method);
    const auto s = fake.stats();
    EXPECT_EQ(s.enum_calls, c.enum_calls) << c.method;
    EXPECT_EQ(s.mc_calls, c.mc_calls) << c.method;
    EXPECT_EQ(s.last_n_board, 3);
    if (c.mc_calls) {
      EXPECT_EQ(s.last_iterations, 1234);
    }
    ASSERT_EQ(report.results.size(), c.hands.size());
    double total = 0;
    for (const auto& h : c.hands) total += weight(std::get<std::string>(h));
    for (std::size_t i = 0; i < c.hands.size(); ++i) {
      EXPECT_EQ(report.results[i].hand, c.hands[i]);
      // For KsKd against QsQc the weights are 26 and 24, giving 0.52 and 0.48. With no hands the
      // total is 0, but the loop does not run, so nothing is divided by it.
      EXPECT_DOUBLE_EQ(report.results[i].equity, weight(std::get<std::string>(c.hands[i])) / total);
    }
  }
}

TEST(Routing, EngineFailureIsAnErrorNeverEquities) {
  for (int failure : {3, 2, 4}) {  // both NaN; multiway NaN; not adding up to 1
    Fake fake(FAKE_ENGINE);
    fake.reset(failure, 0);
    OddsmillEngine engine(FAKE_ENGINE);
    // Failure 3 needs two hands, so that enumeration fails first and the Monte Carlo fallback
    // fails after it. The others use five hands to go straight to Monte Carlo; with failure 4 each
    // gets 0.9, a sum of 4.5.
    const auto hands = failure == 3 ? hands_of({"KsKd", "QsQc"})
                                    : hands_of({"KsKd", "QsQc", "9h9c", "Tc6c", "JsJd"});
    // No board is passed, so this call could be cached; that is what gives the check after the
    // reset its meaning.
    EXPECT_THROW(engine.calculate(hands, 1000), EngineError) << failure;
    // Nothing wrong was cached: the next sound answer is computed afresh.
    fake.reset(0, 0);
    EXPECT_NE(engine.calculate(hands, 1000).method, METHOD_CACHE_HIT);
  }
}

TEST(Routing, HandsAndBoardAreParsedBeforeTheEngineIsCalled) {
  Fake fake(FAKE_ENGINE);
  OddsmillEngine engine(FAKE_ENGINE);
  EXPECT_THAT(
      [&] {
        engine.calculate(hands_of({"AhKd", "5s5c"}), 10, FLOP);
      },
      testing::ThrowsMessage<ValueError>("Rank non valido per Six-Plus: 5"));
  EXPECT_THAT(
      [&] {
        engine.calculate(hands_of({"AhKd", "QsQ"}), 10, FLOP);
      },
      testing::ThrowsMessage<ValueError>("Formato mano non valido: QsQ"));
  EXPECT_THAT(
      [&] {
        // The same bad hand without a board takes the cacheable path and must give the same
        // message.
        engine.calculate(hands_of({"AhKd", "QsQ"}), 10);
      },
      testing::ThrowsMessage<ValueError>("Formato mano non valido: QsQ"));
  EXPECT_THAT(
      [&] {
        engine.calculate(hands_of({"AhKd", "QsQc"}), 10, std::vector<std::string>{"Ah", "7"});
      },
      testing::ThrowsMessage<ValueError>("Formato carta non valido: 7"));
  EXPECT_EQ(fake.stats().enum_calls + fake.stats().mc_calls, 0);
}

TEST(PreflopCache, SharedAcrossInputOrderAndForms) {
  Fake fake(FAKE_ENGINE);
  OddsmillEngine engine(FAKE_ENGINE);
  const auto first = engine.calculate(hands_of({"AhKd", "QsQc"}), 500);
  EXPECT_EQ(first.method, METHOD_ENUMERATION);

  // Reversed order and the list form of a hand: one entry, each call's own order.
  std::vector<HandInput> reversed = {std::string("QsQc"), std::vector<std::string>{"Kd", "Ah"}};
  const auto second = engine.calculate(reversed, 500);
  EXPECT_EQ(second.method, METHOD_CACHE_HIT);
  ASSERT_EQ(second.results.size(), 2u);
  EXPECT_EQ(second.results[0].hand, reversed[0]);
  EXPECT_EQ(second.results[1].hand, reversed[1]);
  // The results follow the order of the caller's hands, not that of the cached entry: QsQc was
  // second at 24/51 and is now first with the same value.
  EXPECT_DOUBLE_EQ(second.results[0].equity, first.results[1].equity);
  EXPECT_DOUBLE_EQ(second.results[1].equity, first.results[0].equity);

  // An empty board is the same as none.
  EXPECT_EQ(engine.calculate(hands_of({"AhKd", "QsQc"}), 500, std::vector<std::string>{}).method,
            METHOD_CACHE_HIT);
  // Another iteration count, a lower-case spelling and any board miss.
  EXPECT_EQ(engine.calculate(hands_of({"AhKd", "QsQc"}), 501).method, METHOD_ENUMERATION);
  const auto lower = engine.calculate(hands_of({"ahkd", "QsQc"}), 500);
  EXPECT_EQ(lower.method, METHOD_ENUMERATION);
  EXPECT_DOUBLE_EQ(lower.results[0].equity, first.results[0].equity);
  EXPECT_EQ(engine.calculate(hands_of({"AhKd", "QsQc"}), 500, FLOP).method, METHOD_ENUMERATION);
  // The four enumerations are the first call, 501 iterations, the lower-case spelling and the
  // flop. The flop answer is not stored, which leaves three entries.
  EXPECT_EQ(fake.stats().enum_calls, 4);
  EXPECT_EQ(engine.cache_size(), 3u);
}

// Five hands are used so that the calls go to Monte Carlo. The second call is answered from the
// cache, yet its seed still reaches the engine; a call without a seed leaves the engine's seed
// alone.
TEST(PreflopCache, SeedIsSetEvenOnAHit) {
  Fake fake(FAKE_ENGINE);
  OddsmillEngine engine(FAKE_ENGINE);
  engine.calculate(hands_of({"AhKd", "QsQc", "9h9c", "Tc6c", "JsJd"}), 100, std::nullopt, 7);
  const auto hit =
      engine.calculate(hands_of({"AhKd", "QsQc", "9h9c", "Tc6c", "JsJd"}), 100, std::nullopt, 42);
  EXPECT_EQ(hit.method, METHOD_CACHE_HIT);
  EXPECT_EQ(fake.stats().seed_calls, 2);
  EXPECT_EQ(fake.stats().last_seed, 42);
  EXPECT_EQ(fake.stats().mc_calls, 1);
  engine.calculate(hands_of({"AhKd", "QsQc", "9h9c", "Tc6c", "JsJd"}), 100);
  EXPECT_EQ(fake.stats().seed_calls, 2);
}

TEST(PreflopCache, LeastRecentlyUsedGoesFirstAtTenThousand) {
  Fake fake(FAKE_ENGINE);
  OddsmillEngine engine(FAKE_ENGINE);
  auto call = [&](int iterations) {
    return engine.calculate(hands_of({"AhKd", "QsQc"}), iterations).method;
  };
  // The iteration count is part of the key, so one pair of hands can fill the cache with 10000
  // separate entries.
  for (int i = 1; i <= 10000; ++i) call(i);
  EXPECT_EQ(engine.cache_size(), 10000u);
  EXPECT_EQ(call(1), METHOD_CACHE_HIT);  // 1 is now the most recent; 2 the least
  call(10001);
  EXPECT_EQ(engine.cache_size(), 10000u);
  EXPECT_EQ(call(1), METHOD_CACHE_HIT);
  // Must come before the check of 2. That call misses and inserts an entry, which would push out 3
  // if 3 were still the least recently used.
  EXPECT_EQ(call(3), METHOD_CACHE_HIT);
  EXPECT_EQ(call(2), METHOD_ENUMERATION);  // dropped when 10001 arrived
}

TEST(ThreadCap, OwnCapIsPassedToTheEngine) {
  Fake fake(FAKE_ENGINE);
  OddsmillEngine engine(FAKE_ENGINE);
  ASSERT_TRUE(engine.threads_can_be_capped());
  std::thread([&] {
    set_montecarlo_thread_cap(2);
    engine.calculate(hands_of({"AhKd", "QsQc", "9h9c", "Tc6c", "JsJd"}), 100, FLOP);
    EXPECT_EQ(fake.stats().last_threads, 2);
    // Zero lifts the cap, after which one call gets every CPU in this thread's affinity mask; that
    // can be fewer than the machine has.
    set_montecarlo_thread_cap(0);
    engine.calculate(hands_of({"AhKd", "QsQc", "9h9c", "Tc6c", "JsJd"}), 100, FLOP);
    cpu_set_t set;
    sched_getaffinity(0, sizeof(set), &set);
    EXPECT_EQ(fake.stats().last_threads, CPU_COUNT(&set));
  }).join();
}

TEST(ThreadCap, ConcurrentCallsShareTheCores) {
  Fake fake(FAKE_ENGINE);
  fake.reset(0, 3);  // each Monte Carlo call lasts 3 ms, so calls overlap
  OddsmillEngine engine(FAKE_ENGINE);
  const int workers = 8;
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        engine.calculate(hands_of({"AhKd", "QsQc", "9h9c", "Tc6c", "JsJd"}), 100, FLOP);
    });
  }
  for (auto& t : pool) t.join();
  cpu_set_t set;
  sched_getaffinity(0, sizeof(set), &set);
  EXPECT_EQ(fake.stats().mc_calls, workers * 20);
  // Uncapped, eight calls of all cores each would run 8 x cores threads.
  EXPECT_LE(fake.stats().threads_peak, CPU_COUNT(&set) + workers - 1);
}

TEST(Concurrency, CacheAnswersAreConsistentUnderEightThreads) {
  Fake fake(FAKE_ENGINE);
  OddsmillEngine engine(FAKE_ENGINE, 50);  // small, so eviction runs concurrently too
  const std::vector<const char*> hands = {"AhKd", "QsQc", "9h9c", "Tc6c", "JsJd", "8d7d"};
  std::vector<std::thread> pool;
  std::atomic<int> wrong{0};
  for (int w = 0; w < 8; ++w) {
    pool.emplace_back([&, w] {
      for (int i = 0; i < 400; ++i) {
        // The offset w makes the threads ask for different pairs at the same moment, and often for
        // one pair in both orders, so shared entries must be put back into each caller's order.
        const auto a = hands[(i + w) % hands.size()], b = hands[(i * 7 + 1) % hands.size()];
        if (std::string(a) == b) continue;
        const auto r = engine.calculate(hands_of({a, b}), i % 60 + 1).results;
        const double wa = weight(a), wb = weight(b);
        // Exact comparison works because the weights are small whole numbers: their sum is the
        // same in either order, and both sides do the same single division. Mismatches are counted
        // in an atomic and checked once after the join.
        if (r[0].equity != wa / (wa + wb) || r[1].equity != wb / (wa + wb)) ++wrong;
      }
    });
  }
  for (auto& t : pool) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(engine.cache_size(), 50u);
}

}  // namespace
}  // namespace velmarn
