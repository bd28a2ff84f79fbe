// The custom filter's search with Hand Strength ticks (board texture and
// hand value) and with stack and pot ranges, as its worker thread runs it,
// over an imported database: the time to the result, the hands found, and
// how the progress came (reports and the longest wait between two). The
// hero is the player with the most hands; beside the searches the same
// documents without their Hand Strength ticks.
//
//   bench_filter_strength [--db NAME] [--runs R] [--only TEXT]
//
// The database (default "velmarn_bench_cache") must hold imported hands.
// Nothing is written.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "GUI/dialogs/_custom_filter_document.h"
#include "GUI/dialogs/_custom_filter_query.h"
#include "bench_database.h"
#include "bench_support.h"
#include "database/connection_pool.h"

namespace {

using namespace velmarn;
using Clock = std::chrono::steady_clock;
using ordered_json = nlohmann::ordered_json;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Run {
  double ms = 0;
  std::size_t found = 0;
  int reports = 0;
  double longest_gap_ms = 0;  // between two progress reports (or the start and the first)
};

Run run_once(const ordered_json& doc, const std::vector<std::string>& heroes) {
  Run r;
  const auto t0 = Clock::now();
  auto last = t0;
  FilterSearchProgress progress;
  progress.progress = [&](std::int64_t, std::int64_t) {
    const auto now = Clock::now();
    r.longest_gap_ms =
        std::max(r.longest_gap_ms, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    ++r.reports;
  };
  r.found = run_filter_search(doc, heroes, progress).size();
  r.ms = ms_since(t0);
  return r;
}

void report(const char* what, int runs, const ordered_json& doc,
            const std::vector<std::string>& heroes) {
  std::vector<Run> all;
  for (int i = 0; i < runs; ++i) all.push_back(run_once(doc, heroes));
  std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
  const Run& median = all[all.size() / 2];
  double gap = 0;
  for (const auto& r : all) gap = std::max(gap, r.longest_gap_ms);
  std::printf("  %-46s median %8.1f ms  worst %8.1f ms  %3zu hands  %4d reports, longest gap %7.1f ms\n",
              what, median.ms, all.back().ms, median.found, median.reports, gap);
}

// A document with the given Hand Strength state (hand value per street,
// board sections per street) and drawer ranges.
ordered_json document(const ordered_json& by_street, const ordered_json& board,
                      const DefaultRanges& ranges = {},
                      const std::vector<std::pair<std::string, std::string>>& cards = {}) {
  CustomFilterState state;
  for (const auto& [street, caption] : cards) {
    state.actions[*street_index(street)].push_back(FilterActionCard::create(street, caption));
  }
  state.default_properties = ranges;
  ordered_json doc = state.to_json();
  doc["hand_strength"]["hand_value"]["by_street"] = by_street;
  for (const auto& [street, sections] : board.items()) {
    for (const auto& [key, entries] : sections.items()) {
      doc["hand_strength"]["board"][street][key] = entries;
    }
  }
  return doc;
}

ordered_json streets(const ordered_json& flop, const ordered_json& turn = ordered_json::array(),
                     const ordered_json& river = ordered_json::array()) {
  return {{"flop", flop}, {"turn", turn}, {"river", river}};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // --only TEXT: the searches whose name holds the text.
  std::string only;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(rest.size());
  argv = rest.data();
  const auto args = parse_bench_database_args(argc, argv, 3);
  if (!args) return 2;
  const std::string& db = args->db;
  const int runs = args->runs;
  use_bench_database(db);

  std::string hero;
  std::int64_t hands = 0;
  {
    auto conn = get_postgres_connection();
    hands = conn->exec("SELECT COUNT(*) FROM hands").scalar<std::int64_t>();
    const auto r =
        conn->exec("SELECT name FROM players GROUP BY 1 ORDER BY COUNT(*) DESC LIMIT 1");
    if (r.empty()) {
      std::fprintf(stderr, "no hands in %s\n", db.c_str());
      return 1;
    }
    hero = r[0].get<std::string>(0);
    conn->rollback();
  }
  std::printf("database %s: %lld hands, hero %s, %d runs, load %s\n", db.c_str(),
              static_cast<long long>(hands), hero.c_str(), runs, load_average().c_str());
  const std::vector<std::string> heroes = {hero};
  const ordered_json none = ordered_json::array();
  const ordered_json no_board = ordered_json::object();

  DefaultRanges deep;
  deep.eff_stack_min = 150;
  DefaultRanges big_pot;
  big_pot.init_pot_min = 100;

  const std::vector<std::pair<const char*, ordered_json>> documents = {
      {"ranges only: effective stack 150+ bb", document(streets(none), no_board, deep)},
      {"ranges only: final pot 100+ bb", document(streets(none), no_board, big_pot)},
      {"board: flop high card A", document(streets(none), {{"flop", {{"high_card", {"A"}}}}})},
      {"board: monotone flop, paired turn",
       document(streets(none), {{"flop", {{"suitedness", {"All three card of one suit"}}}},
                                {"turn", {{"pairness", {"xxyz"}}}}})},
      {"board: river 5-straight", document(streets(none), {{"river", {{"straightness", {"5-straight"}}}}})},
      {"hand value: flop top pair", document(streets({"Pair.Top pair"}), no_board)},
      {"hand value: flop flush draw", document(streets({"Draw.Flush draw"}), no_board)},
      {"hand value: river nuts", document(streets(none, none, {"Nuts.Nuts"}), no_board)},
      {"hand value: flop nut draw", document(streets({"Nuts.Nut draw"}), no_board)},
      {"hero bets the flop with top pair, A-high flop",
       document(streets({"Pair.Top pair"}), {{"flop", {{"high_card", {"A"}}}}}, {},
                {{"flop", "Hero Bets"}})},
      {"rare: quads on the river board",
       document(streets(none), {{"river", {{"pairness", {"xxxxx"}}}}})},
      {"none: an overpair on a 6-high flop (every hand read)",
       document(streets({"Pair.Overpair"}), {{"flop", {{"high_card", {"6"}}}}})},
  };
  std::printf("custom filter search with Hand Strength ticks (at most %d hands)\n",
              FILTER_RESULT_LIMIT);
  for (const auto& [what, doc] : documents) {
    if (std::string(what).find(only) != std::string::npos) report(what, runs, doc, heroes);
  }
  std::printf("baseline: the same hero with no tick\n");
  report("no tick (the query alone)", runs, document(streets(none), no_board), heroes);
  std::printf("load %s\n", load_average().c_str());
  return 0;
}
