// What the import's checks cost beside the work around them, one thread, on
// generated hands held in memory (thread CPU time, best of five passes):
//   parse            HandHistoryParser
//   chips            the chip accounting the import computes anyway
//   money check      check_hand_money
//   rows             append_import_rows
//   row check        find_unstorable_value
// and the checks' share of parse + chips + rows.
//
//   bench_import_checks [--hands 20000]

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "database/hand_inserter.h"
#include "database/hand_splitter.h"
#include "database/hand_validation.h"
#include "hand_generator.h"
#include "parsing/hand_parser.h"

namespace {

// Reads the CPU time used by the calling thread, so time spent waiting or preempted is not
// counted. Only the difference between two readings on the same thread means anything.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Best of five passes, in seconds.
double best(const std::function<void()>& pass) {
  // Starts far above any real duration, so the first pass replaces it. The minimum is kept because
  // disturbances such as cold caches only add time. A pass runs five times and must therefore be
  // repeatable.
  double out = 1e300;
  for (int i = 0; i < 5; ++i) {
    const double start = thread_seconds();
    pass();
    out = std::min(out, thread_seconds() - start);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long count = 20000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--hands") count = std::stol(argv[i + 1]);
  }
  hhgen::Options opt;
  opt.seed = 42;
  opt.pokerstars_share = 0.5;
  opt.sisal_share = 0.2;
  opt.coinpoker_share = 0.3;
  hhgen::HandGenerator generator(opt);
  std::vector<velmarn::RawHand> raw;
  // Each round asks only for the hands still lacking; the loop guarantees at least the requested
  // count, so n is taken from raw itself.
  while (static_cast<long>(raw.size()) < count) {
    for (auto& h : velmarn::split_hands_from_text(
             generator.next_file(count - static_cast<long>(raw.size())).content)) {
      raw.push_back(std::move(h));
    }
  }
  const std::size_t n = raw.size();
  velmarn::HandHistoryParser parser(nullptr);
  // Sized once and shared by index: each measure reads what the ones before it left here, so the
  // order parse, chips, money check, rows, row check must stay.
  std::vector<velmarn::HandHistoryInfo> hands(n);
  std::vector<velmarn::CommitmentMap> commits(n);
  std::vector<velmarn::ImportRows> rows(n);

  const double parse = best([&] {
    for (std::size_t i = 0; i < n; ++i) hands[i] = parser.parse(raw[i].text);
  });
  const double chips = best([&] {
    for (std::size_t i = 0; i < n; ++i) {
      commits[i] = velmarn::calculate_total_commit(hands[i], raw[i].text);
    }
  });
  long refused = 0;
  const double money = best([&] {
    // Zeroed per pass, or the money check would count a refused hand once for each of the five
    // passes.
    refused = 0;
    for (std::size_t i = 0; i < n; ++i) refused += velmarn::check_hand_money(hands[i], commits[i]) ? 1 : 0;
  });
  const double build = best([&] {
    for (std::size_t i = 0; i < n; ++i) {
      // Empties what the previous pass appended, so each pass builds the rows of one hand only.
      // This and the platform and room detection count towards the rows time.
      velmarn::clear_import_rows(rows[i]);
      const auto& config = velmarn::detect_platform(raw[i].text);
      velmarn::append_import_rows(rows[i], raw[i].hand_id, hands[i], raw[i].text, config,
                                  velmarn::detect_room(raw[i].text), nullptr, &commits[i]);
    }
  });
  const double row_check = best([&] {
    for (std::size_t i = 0; i < n; ++i) refused += velmarn::find_unstorable_value(rows[i]) ? 1 : 0;
  });

  auto line = [&](const char* what, double seconds) {
    // For example, 0.5 s over 20000 hands prints 25.0 us/hand and 40000 hands/s.
    std::printf("%-12s %8.1f us/hand  %9.0f hands/s\n", what, seconds / static_cast<double>(n) * 1e6,
                static_cast<double>(n) / seconds);
  };
  std::printf("%zu generated hands (PokerStars, Sisal, CoinPoker), one thread\n", n);
  line("parse", parse);
  line("chips", chips);
  line("money check", money);
  line("rows", build);
  line("row check", row_check);
  // The checks are left out of the divisor, so this is the cost they add: 0.03 s of checks beside
  // 1 s of other work gives 3.0 %.
  std::printf("checks: %.1f %% of parse + chips + rows; hands refused: %ld\n",
              100.0 * (money + row_check) / (parse + chips + build), refused);
  // A refused hand makes the run exit with 1, whatever the timings.
  return refused == 0 ? 0 : 1;
}
