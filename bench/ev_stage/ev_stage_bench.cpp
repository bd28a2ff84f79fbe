// The import's EV stage over a hand-history folder: every hand parsed first
// (not timed), then TotalPlayerEV on a thread pool in tasks of 50 hands, each
// worker thread with its own calculator. Prints hands/s for all threads and,
// as the baseline, for one thread over the same hands (each run starts with an
// empty preflop cache), then checks every EV map: Σ EV = −rake wherever every
// player who put chips in has an entry.
//
//   bench_ev_stage FOLDER [--threads N] [--limit N] [--no-baseline]

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include "ev_bench_support.h"
#include "oddsmill_binding/oddsmill_binding.h"
#include "parsing/hand_parser.h"
#include "player_commit/total_player_commit.h"
#include "player_commit_ev/total_player_commit_ev.h"

using namespace velmarn;

namespace {

constexpr int CHUNK = 50;

struct Hand {
  std::string text;
  std::optional<HandHistoryInfo> parsed;
  std::optional<EVMap> ev;
  std::string error;
  std::string type;      // how it was valued
  double seconds = 0.0;  // its own time
};

double run_stage(std::vector<Hand>& hands, int threads) {
  OddsmillEngine::instance().clear_cache();
  for (auto& h : hands) {
    h.ev.reset();
    h.error.clear();
  }
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  for (std::size_t i = 0; i < hands.size(); i += CHUNK) {
    chunks.emplace_back(i, std::min(hands.size(), i + CHUNK));
  }
  QThreadPool pool;
  pool.setMaxThreadCount(threads);
  // Each worker's Monte Carlo calls get its share of the cores, as the
  // import's pool does, so the workers never multiply the engine's threads.
  const int cap = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / threads);
  const auto start = std::chrono::steady_clock::now();
  QtConcurrent::blockingMap(&pool, chunks, [&](const std::pair<std::size_t, std::size_t>& c) {
    thread_local TotalPlayerEV ev;
    set_montecarlo_thread_cap(cap);
    for (std::size_t i = c.first; i < c.second; ++i) {
      Hand& h = hands[i];
      if (!h.parsed) continue;
      const auto t0 = std::chrono::steady_clock::now();
      try {
        h.ev = ev.calculate(*h.parsed, h.text, h.parsed->header.hand_id);
      } catch (const std::exception& e) {
        h.error = e.what();
      }
      h.type = ev.last_hand_type();
      h.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
  });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--threads N] [--limit N] [--no-baseline]\n", argv[0]);
    return 2;
  }
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  std::size_t limit = 0;
  bool baseline = true;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc)
      threads = std::stoi(argv[++i]);
    else if (a == "--limit" && i + 1 < argc)
      limit = std::stoul(argv[++i]);
    else if (a == "--no-baseline")
      baseline = false;
  }

  auto texts = bench::read_hands(argv[1]);
  if (limit && texts.size() > limit) texts.resize(limit);
  std::vector<Hand> hands(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) hands[i].text = std::move(texts[i]);
  std::size_t parse_failures = 0;
  {
    QThreadPool pool;
    QtConcurrent::blockingMap(&pool, hands, [](Hand& h) {
      thread_local HandHistoryParser parser;
      try {
        h.parsed = parser.parse(h.text);
      } catch (const std::exception&) {
      }
    });
    for (const auto& h : hands) parse_failures += h.parsed ? 0 : 1;
  }
  std::printf("hands: %zu (not parsed: %zu)\n", hands.size(), parse_failures);

  const double seconds = run_stage(hands, threads);
  std::printf("EV stage, %d threads: %.3f s, %.0f hands/s\n", threads, seconds,
              static_cast<double>(hands.size()) / seconds);

  // Where the time goes, by how the hands were valued.
  std::map<std::string, std::pair<std::size_t, double>> by_type;
  double busy = 0;
  for (const auto& h : hands) {
    auto& t = by_type[h.type.empty() ? "failed" : h.type];
    ++t.first;
    t.second += h.seconds;
    busy += h.seconds;
  }
  std::printf("%-15s %8s %7s %12s %7s\n", "valued as", "hands", "share", "us/hand", "time");
  for (const auto& [type, t] : by_type) {
    std::printf("%-15s %8zu %6.2f%% %12.1f %6.1f%%\n", type.c_str(), t.first,
                100.0 * static_cast<double>(t.first) / static_cast<double>(hands.size()),
                1e6 * t.second / static_cast<double>(t.first), 100.0 * t.second / busy);
  }

  // Check the results of the parallel run.
  std::size_t failed = 0, checked = 0, violations = 0, pot_mismatch = 0;
  std::map<std::string, std::size_t> messages;
  const TotalPlayerCommit commit;
  for (const auto& h : hands) {
    if (!h.parsed) continue;
    if (!h.ev) {
      ++failed;
      ++messages[h.error];
      continue;
    }
    const auto commitments = commit.calculate(h.text);
    const SummaryInfo* summary = h.parsed->summary();
    double committed = 0;
    for (const auto& [p, c] : commitments) committed += c;
    if (summary && std::fabs(committed - summary->total_pot) > 0.005) ++pot_mismatch;
    bool all = summary != nullptr;
    for (const auto& [p, c] : commitments) all = all && (c <= 0 || h.ev->contains(p));
    if (!all) continue;
    ++checked;
    double sum = 0;
    for (const auto& [p, v] : *h.ev) sum += v;
    if (std::fabs(sum + summary->rake) > 1e-6) {
      if (++violations <= 5) {
        std::printf("  violation: hand %s (%s) sum EV %.6f, rake %.2f\n",
                    h.parsed->header.hand_id.c_str(), h.type.c_str(), sum, summary->rake);
      }
    }
  }
  std::printf("EV failures: %zu\n", failed);
  for (const auto& [m, n] : messages) std::printf("  %zu x %s\n", n, m.c_str());
  std::printf("sum of commitments != total pot: %zu\n", pot_mismatch);
  std::printf("sum EV = -rake checked on %zu hands, violations: %zu\n", checked, violations);

  if (baseline) {
    const double one = run_stage(hands, 1);
    std::printf("baseline, 1 thread: %.3f s, %.0f hands/s (speed-up %.1fx)\n", one,
                static_cast<double>(hands.size()) / one, one / seconds);
  }
  return failed || violations ? 1 : 0;
}
