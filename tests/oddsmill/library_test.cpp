// The built engine library, loaded by path with dlopen and called through its
// exports, as the program does; and its dynamic symbol table.

#include <dlfcn.h>
#include <elf.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "oddsmill/oddsmill.h"

namespace {

using oddsmill::CCard;
using oddsmill::CCombo;
using oddsmill::testing::cards;
using oddsmill::testing::combos;

using EnumerationFn = void (*)(const CCombo*, std::int32_t, const CCard*, std::int32_t, double*);
using MonteCarloFn = void (*)(const CCombo*, std::int32_t, const CCard*, std::int32_t, std::int32_t,
                              double*);
using EvaluateFn = std::int32_t (*)(const CCard*, std::int32_t);
using SetSeedFn = void (*)(std::int32_t);
using SetThreadsFn = void (*)(int);
using GetThreadsFn = int (*)();

class EngineLibrary : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_handle = dlopen(ODDSMILL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(s_handle, nullptr) << dlerror();
  }

  template <class Fn>
  static Fn symbol(const char* name) {
    return reinterpret_cast<Fn>(dlsym(s_handle, name));
  }

  void SetUp() override {
    ASSERT_NE(s_handle, nullptr);
    enumerate = symbol<EnumerationFn>("compute_equity_enumeration");
    montecarlo = symbol<MonteCarloFn>("compute_equity_montecarlo_ultra_fast");
    evaluate = symbol<EvaluateFn>("evaluate_hand_direct");
    set_seed = symbol<SetSeedFn>("set_seed");
    ASSERT_TRUE(enumerate && montecarlo && evaluate && set_seed);
  }

  std::vector<double> run_montecarlo(const char* hands_text, const char* board_text,
                                     int iterations) {
    const auto hands = combos(hands_text);
    const auto board = cards(board_text);
    std::vector<double> out(hands.size(), -1.0);
    montecarlo(hands.data(), static_cast<int>(hands.size()), board.data(),
               static_cast<int>(board.size()), iterations, out.data());
    return out;
  }

  static inline void* s_handle = nullptr;
  EnumerationFn enumerate = nullptr;
  MonteCarloFn montecarlo = nullptr;
  EvaluateFn evaluate = nullptr;
  SetSeedFn set_seed = nullptr;
};

TEST_F(EngineLibrary, EveryExportAnswers) {
  const auto hands = combos("AhAd 7c6c");
  std::vector<double> first(2), again(2);
  enumerate(hands.data(), 2, nullptr, 0, first.data());
  enumerate(hands.data(), 2, nullptr, 0, again.data());
  EXPECT_EQ(first, again);
  EXPECT_NEAR(first[0] + first[1], 1.0, 1e-12);
  EXPECT_GT(first[0], 0.5);

  set_seed(31337);
  const auto mc = run_montecarlo("AhAd 7c6c", "", 200000);
  set_seed(31337);
  EXPECT_EQ(run_montecarlo("AhAd 7c6c", "", 200000), mc);
  EXPECT_NEAR(mc[0] + mc[1], 1.0, 1e-9);
  EXPECT_NEAR(mc[0], first[0], 5 * std::sqrt(0.25 / 200000));

  const auto royal = cards("Ah Kh Qh Jh Th 6c 7d");
  EXPECT_EQ(evaluate(royal.data(), 7), 8000014);
  EXPECT_EQ(evaluate(royal.data(), 6), 0);
  const auto eight = cards("Ah Kh Qh Jh Th 6c 7d 8d");
  EXPECT_EQ(evaluate(eight.data(), 8), 0);
}

// Calls an equity export on a million hands with the address space capped just
// above what the process holds, and exits 0 when out is NaN throughout.
[[noreturn]] void call_short_of_memory(EnumerationFn enumerate, MonteCarloFn montecarlo) {
  const int n = 1 << 20;  // the dead-card list alone needs 16 MB
  std::vector<CCombo> hands(n, combos("AhAd")[0]);
  std::vector<double> out(n, 0.25);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (8u << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  if (enumerate) enumerate(hands.data(), n, nullptr, 0, out.data());
  if (montecarlo) montecarlo(hands.data(), n, nullptr, 0, 1000, out.data());
  bool all_nan = true;
  for (double v : out) all_nan = all_nan && std::isnan(v);
  _exit(all_nan ? 0 : 1);
}

// A failed computation must not pass for equities: NaN in every entry.
TEST_F(EngineLibrary, AFailureWritesNaN) {
  EXPECT_EXIT(call_short_of_memory(enumerate, nullptr), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(call_short_of_memory(nullptr, montecarlo), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::isnan(run_montecarlo("AhAd 7c6c", "", 0)[0]));
}

// A pool worker caps the OpenMP threads of its own Monte Carlo calls through
// the engine's OpenMP runtime: omp_set_num_threads sets the calling thread's
// value, which the engine reads at each call.
TEST_F(EngineLibrary, ThreadsCanBeCappedPerCallingThread) {
  const auto set_threads = symbol<SetThreadsFn>("omp_set_num_threads");
  const auto max_threads = symbol<GetThreadsFn>("omp_get_max_threads");
  ASSERT_TRUE(set_threads && max_threads);
  const int before = max_threads();

  // With one seed, the split over threads decides the draws: equal results
  // mean equal thread counts.
  auto capped_run = [&](int threads) {
    std::vector<double> out;
    int seen = 0;
    std::thread worker([&] {
      set_threads(threads);
      seen = max_threads();
      set_seed(4242);
      out = run_montecarlo("AhKd QsQc 9s8s", "Qh Tc 6d", 30000);
    });
    worker.join();
    EXPECT_EQ(seen, threads);
    return out;
  };
  const auto one = capped_run(1);
  EXPECT_EQ(capped_run(1), one);
  EXPECT_NE(capped_run(3), one);
  EXPECT_EQ(capped_run(3), capped_run(3));
  EXPECT_EQ(max_threads(), before);  // other threads keep their own value
}

// What `nm -D --defined-only` lists: the defined symbols of .dynsym.
std::set<std::string> defined_dynamic_symbols(const std::vector<char>& elf,
                                              std::vector<std::string>* needed) {
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(elf.data() + header->e_shoff);
  std::set<std::string> names;
  for (int s = 0; s < header->e_shnum; ++s) {
    const Elf64_Shdr& sec = sections[s];
    const char* strings = elf.data() + sections[sec.sh_link].sh_offset;
    if (sec.sh_type == SHT_DYNSYM) {
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(elf.data() + sec.sh_offset);
      for (std::size_t i = 1; i < sec.sh_size / sizeof(Elf64_Sym); ++i) {
        if (syms[i].st_shndx == SHN_UNDEF || ELF64_ST_TYPE(syms[i].st_info) == STT_SECTION) {
          continue;
        }
        names.insert(strings + syms[i].st_name);
      }
    }
    if (sec.sh_type == SHT_DYNAMIC) {
      const auto* dyn = reinterpret_cast<const Elf64_Dyn*>(elf.data() + sec.sh_offset);
      for (std::size_t i = 0; i < sec.sh_size / sizeof(Elf64_Dyn); ++i) {
        if (dyn[i].d_tag == DT_NEEDED) needed->push_back(strings + dyn[i].d_un.d_val);
      }
    }
  }
  return names;
}

TEST(EngineLibraryFile, ExportsExactlyTheFourFunctions) {
  std::ifstream file(ODDSMILL_LIBRARY, std::ios::binary);
  const std::vector<char> elf{std::istreambuf_iterator<char>(file), {}};
  ASSERT_GT(elf.size(), sizeof(Elf64_Ehdr));
  ASSERT_EQ(std::string(elf.data(), 4), "\177ELF");
  std::vector<std::string> needed;
  EXPECT_EQ(
      defined_dynamic_symbols(elf, &needed),
      (std::set<std::string>{"compute_equity_enumeration", "compute_equity_montecarlo_ultra_fast",
                             "evaluate_hand_direct", "set_seed"}));
  // Only the platform runtime and OpenMP, nothing of the repository.
  const std::set<std::string> allowed = {"libgomp.so.1",  "libstdc++.so.6", "libm.so.6",
                                         "libgcc_s.so.1", "libc.so.6",      "ld-linux-x86-64.so.2"};
  for (const auto& lib : needed) EXPECT_TRUE(allowed.count(lib)) << lib;
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libgomp.so.1"), needed.end());
}

}  // namespace
