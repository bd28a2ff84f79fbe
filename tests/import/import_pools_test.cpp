/*
 * Runs the parsing and EV stages over the same fixture hands under different conditions and
 * requires matching results. Parsing is compared between an undisturbed run and one where a task
 * throws, and EV between the default worker count and a single worker, then again with a throwing
 * chunk. The failures come from a process-wide hook that stays set until it is cleared, so each
 * test installs it only after its undisturbed runs.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "database/hand_splitter.h"
#include "database/import_controller.h"
#include "support/log_capture.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

std::vector<RawHand> nested_hands() {
  std::vector<RawHand> raw;
  const fs::path root = fs::path(VELMARN_TEST_DATA_DIR) / "import" / "nested";
  for (const auto& f : iter_hand_history_files(root)) {
    for (auto& h : split_hands_from_file(f)) raw.push_back(std::move(h));
  }
  return raw;
}

// Three or more hands all-in are valued by Monte Carlo: equal within its noise.
void expect_same_evs(const std::vector<EvOutcome>& a, const std::vector<EvOutcome>& b) {
  // A fatal assertion here leaves only this helper; the calling test carries on.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].has_value(), b[i].has_value()) << i;
    if (!a[i]) continue;
    // Equal key sets guarantee that the lookup below finds every player before its result is
    // dereferenced.
    ASSERT_EQ(a[i]->keys(), b[i]->keys()) << i;
    for (const auto& [player, ev] : *a[i]) EXPECT_NEAR(ev, *b[i]->get(player), 0.5) << i;
  }
}

std::vector<std::string> ids_of(const ParseStageResult& r) {
  std::vector<std::string> ids;
  for (const auto& e : r.parsed) ids.push_back(e.hand_id);
  return ids;
}

struct HookGuard {
  // Clearing in the destructor also covers a test that returns early on a failed ASSERT, so the
  // throwing hook cannot leak into later tests.
  ~HookGuard() { detail::set_pool_task_hook(nullptr); }
};

TEST(ImportPools, ParseKeepsInputOrderAndRedoesAFailedTask) {
  const auto raw = nested_hands();
  // The nine hands split into 7 parsed, 1 failed and 1 unsupported, as checked below.
  ASSERT_EQ(raw.size(), 9u);
  std::vector<std::int64_t> seen;
  const auto pooled = parse_raw_hands(raw, 8, false, [&](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, 9);
    seen.push_back(done);
  });
  EXPECT_EQ(pooled.parsed.size(), 7u);
  EXPECT_EQ(pooled.failed, 1);
  EXPECT_EQ(pooled.unsupported, 1);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  std::vector<std::string> expected;
  for (const auto& h : raw) {
    // These two ids are the hands that yield no parsed entry; the rest must appear in input order,
    // not in order of completion.
    if (h.hand_id != "241120334888" && h.hand_id != "241120334999") expected.push_back(h.hand_id);
  }
  EXPECT_EQ(ids_of(pooled), expected);
  // The CoinPoker hand of a file with a byte-order mark gets the CoinPoker settings.
  const auto cp = std::find_if(pooled.parsed.begin(), pooled.parsed.end(),
                               [](const ParsedHandEntry& e) { return e.hand_id == "5213378201"; });
  ASSERT_NE(cp, pooled.parsed.end());
  // Compares addresses, so the entry must point at the shared settings object and not at a copy.
  EXPECT_EQ(cp->config, &COINPOKER);
  EXPECT_EQ(cp->room, "coinpoker");

  HookGuard guard;
  detail::set_pool_task_hook([](std::size_t first) {
    if (first == 0) throw std::runtime_error("worker lost");
  });
  testing::LogCapture logs("import_controller");
  const auto redone = parse_raw_hands(raw, 8, false);
  EXPECT_EQ(ids_of(redone), ids_of(pooled));
  EXPECT_EQ(redone.failed, 1);
  EXPECT_EQ(redone.unsupported, 1);
  for (std::size_t i = 0; i < redone.parsed.size(); ++i) {
    EXPECT_EQ(redone.parsed[i].hand, pooled.parsed[i].hand) << redone.parsed[i].hand_id;
  }
  EXPECT_TRUE(logs.contains("Task di parsing fallito"));
}

TEST(ImportPools, EvInChunksOfFiftyEqualsOneWorker) {
  const auto parsed = parse_raw_hands(nested_hands(), 1, false);
  std::vector<EvWorkItem> items;
  // Seven parsed hands are repeated: 17 rounds give 119 items and the 18th adds one. Items point
  // into parsed, which must outlive them.
  for (int round = 0; items.size() < 120; ++round) {
    for (const auto& e : parsed.parsed) {
      if (items.size() == 120) break;
      items.push_back(EvWorkItem{e.hand_id, &e.hand, e.raw_text, e.config->name, e.room});
    }
  }
  std::vector<std::int64_t> seen;
  const auto pooled = compute_ev_stage(items, [&](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, 120);
    seen.push_back(done);
  });
  // Progress is cumulative per chunk: 50, 50 and 20 items.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{50, 100, 120}));
  ASSERT_EQ(pooled.size(), 120u);
  const auto single = compute_ev_stage(items, nullptr, 1);
  expect_same_evs(pooled, single);
  // The hand with an unreadable shown card has no EV; the others do.
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(pooled[i].has_value(), items[i].hand_id != "300000001002") << items[i].hand_id;
  }

  HookGuard guard;
  detail::set_pool_task_hook([](std::size_t first) {
    // Item 50 opens the second chunk, hence "chunk 2" in the log line expected below.
    if (first == 50) throw std::runtime_error("worker lost");
  });
  testing::LogCapture logs("import_controller");
  expect_same_evs(compute_ev_stage(items), single);
  EXPECT_TRUE(logs.contains("Task EV fallito (chunk 2): ripetuto in sequenza"));

  const auto batch = compute_ev_batch(std::span(items).first(3));
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[2].hand_id, items[2].hand_id);
  expect_same_evs({batch[2].evs}, {single[2]});
}

}  // namespace
}  // namespace velmarn
