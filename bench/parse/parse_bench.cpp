// Parse rate of HandHistoryParser on generated hands held in memory, one core.
// Prints hands/s for each format and for two baselines: the section split
// alone and a bare line count over the same text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "hand_generator.h"
#include "parsing/hand_parser.h"
#include "parsing/text_util.h"

namespace {

// Builds hands of a single format: the comparisons give 1 for the wanted share and 0 for the other
// two. The seed is fixed, so each run parses the same text.
std::vector<std::string> generated_hands(hhgen::Format format, long count) {
  hhgen::Options opt;
  opt.seed = 42;
  opt.pokerstars_share = format == hhgen::Format::POKERSTARS;
  opt.sisal_share = format == hhgen::Format::SISAL;
  opt.coinpoker_share = format == hhgen::Format::COINPOKER;
  opt.crlf_share = 0.5;
  hhgen::HandGenerator generator(opt);
  std::vector<std::string> hands;
  while (static_cast<long>(hands.size()) < count) {
    // Asks for no more than the hands still lacking. The lines below are views into file.content,
    // so they are copied into the hand before this file goes out of scope.
    auto file = generator.next_file(count - static_cast<long>(hands.size()));
    for (std::string_view line : velmarn::split_lines(file.content)) {
      std::string_view test = line;
      // The byte order mark is removed only from the view used for the test; the line stored in
      // the hand keeps it.
      if (test.starts_with("\xEF\xBB\xBF")) test.remove_prefix(3);
      if (test.starts_with("PokerStars Hand #") || test.starts_with("Sisal Hand #") ||
          test.starts_with("CoinPoker Hand #"))
        hands.emplace_back();
      // A header line opens a new hand and the lines after it join that hand. Lines ahead of the
      // very first header have no hand to go to and are dropped.
      if (!hands.empty()) {
        hands.back().append(line);
        hands.back().push_back('\n');
      }
    }
  }
  return hands;
}

// One corpus per format, generated on first use and kept for the whole program, so later callers
// get the same hands at no cost. The enum value is the index, so it must be 0 to 2. Callers fetch
// the corpus before they start timing.
const std::vector<std::string>& corpus(hhgen::Format format) {
  static std::vector<std::string> sets[3];
  auto& set = sets[static_cast<int>(format)];
  if (set.empty()) set = generated_hands(format, 20000);
  return set;
}

// Call after the timing loop, when the iteration count is final. One iteration is a pass over all
// hands, so 10 passes over 20,000 hands in 2 s report 100,000 hands/s.
void report(benchmark::State& state, const std::vector<std::string>& hands) {
  std::size_t bytes = 0;
  for (const auto& h : hands) bytes += h.size();
  state.counters["hands/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(hands.size()),
      benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// One parser serves all hands, so its construction is not timed, while destroying each parse
// result is.
void parse_format(benchmark::State& state, hhgen::Format format,
                  const velmarn::PlatformConfig* config) {
  const auto& hands = corpus(format);
  velmarn::HandHistoryParser parser(config);
  for (auto _ : state) {
    for (const auto& text : hands) {
      auto info = parser.parse(text);
      benchmark::DoNotOptimize(info);
    }
  }
  report(state, hands);
}

void BM_Parse_PokerStars(benchmark::State& state) {
  parse_format(state, hhgen::Format::POKERSTARS, &velmarn::POKERSTARS);
}
// The same corpus as BM_Parse_PokerStars but with no config given, so the difference between the
// two is the cost of doing without it.
void BM_Parse_PokerStars_Detect(benchmark::State& state) {
  parse_format(state, hhgen::Format::POKERSTARS, nullptr);
}
void BM_Parse_CoinPoker(benchmark::State& state) {
  parse_format(state, hhgen::Format::COINPOKER, &velmarn::COINPOKER);
}

// Baselines over the PokerStars corpus.
void BM_Baseline_SplitSections(benchmark::State& state) {
  const auto& hands = corpus(hhgen::Format::POKERSTARS);
  for (auto _ : state)
    for (const auto& text : hands)
      benchmark::DoNotOptimize(velmarn::split_sections(text, "SHOW DOWN"));
  report(state, hands);
}
void BM_Baseline_CountLines(benchmark::State& state) {
  const auto& hands = corpus(hhgen::Format::POKERSTARS);
  for (auto _ : state)
    for (const auto& text : hands) {
      std::size_t n = 0;
      // The length is recomputed from p to the end on each step. After a final newline p equals
      // the end, the length is 0, and memchr returns null, which ends the loop.
      for (const char* p = text.data();
           (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p)));) {
        ++n;
        ++p;
      }
      benchmark::DoNotOptimize(n);
    }
  report(state, hands);
}

// At least one second per benchmark, so that the rate rests on more than a brief sample.
BENCHMARK(BM_Parse_PokerStars)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Parse_PokerStars_Detect)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Parse_CoinPoker)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Baseline_SplitSections)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Baseline_CountLines)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The headline figure: passes over each corpus timed in CPU time of this
// thread, so that time spent waiting for the core on a shared machine does not
// count; the best and the median pass are printed.
double thread_seconds() {
  timespec t{};
  // The clock's start point has no meaning here; only the difference between two readings on the
  // same thread does.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The corpus is fetched before the first reading, so generating it is not counted. A pass over
// 20,000 hands in 0.25 s gives 80,000 hands/s.
void report_rates(const char* name, hhgen::Format format, const velmarn::PlatformConfig* config) {
  const auto& hands = corpus(format);
  velmarn::HandHistoryParser parser(config);
  std::vector<double> rates;
  for (int pass = 0; pass < 9; ++pass) {
    const double start = thread_seconds();
    for (const auto& text : hands) {
      auto info = parser.parse(text);
      benchmark::DoNotOptimize(info);
    }
    rates.push_back(static_cast<double>(hands.size()) / (thread_seconds() - start));
  }
  std::sort(rates.begin(), rates.end());
  // Sorted in rising order, the last rate is the best, and with nine passes index 4 is the exact
  // middle.
  std::printf("%-28s best %8.0f hands/s   median %8.0f hands/s   (%zu hands, one thread)\n", name,
              rates.back(), rates[rates.size() / 2], hands.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // These run after the library's benchmarks and ignore its filter, so the three lines are printed
  // even when no benchmark was selected. Corpora already generated are used again.
  report_rates("parse PokerStars 6-max", hhgen::Format::POKERSTARS, &velmarn::POKERSTARS);
  report_rates("parse PokerStars, detected", hhgen::Format::POKERSTARS, nullptr);
  report_rates("parse CoinPoker", hhgen::Format::COINPOKER, &velmarn::COINPOKER);
  return 0;
}
