// Cost of valuing one hand, by route: fresh deals of each fixture hand, so the
// engine really computes (the preflop cache holds 10,000 keys; 12,000 deals
// cycle past it). The two-way preflop hand is the baseline.

#include <random>

#include <benchmark/benchmark.h>

#include "ev_bench_support.h"
#include "parsing/hand_parser.h"
#include "player_commit_ev/total_player_commit_ev.h"

namespace {

struct Deals {
  std::vector<std::string> texts;
  std::vector<velmarn::HandHistoryInfo> parsed;
};

const Deals& deals(const std::string& file) {
  static std::map<std::string, Deals> cache;
  auto& d = cache[file];
  if (d.texts.empty()) {
    const std::string hand = velmarn::bench::read_file(std::string(VELMARN_SOURCE_DIR) +
                                                       "/tests/data/player_commit_ev/" + file);
    std::mt19937 rng(7);
    velmarn::HandHistoryParser parser;
    for (int i = 0; i < 12000; ++i) {
      d.texts.push_back(velmarn::bench::fresh_deal(hand, rng));
      d.parsed.push_back(parser.parse(d.texts.back()));
    }
  }
  return d;
}

void ev_of(benchmark::State& state, const std::string& file) {
  const Deals& d = deals(file);
  velmarn::TotalPlayerEV ev;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ev.calculate(d.parsed[i], d.texts[i]));
    i = (i + 1) % d.texts.size();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(ev_of, fold_out, std::string("all_fold.txt"));
BENCHMARK_CAPTURE(ev_of, showdown, std::string("showdown.txt"));
BENCHMARK_CAPTURE(ev_of, two_way_preflop_baseline, std::string("preflop_allin.txt"));
BENCHMARK_CAPTURE(ev_of, two_way_flop, std::string("flop_allin.txt"));
BENCHMARK_CAPTURE(ev_of, three_way_allin, std::string("sidepots_3way.txt"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ev_of, four_way_allin, std::string("sidepots_4way.txt"))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
