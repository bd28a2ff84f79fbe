// The two cache replacements on a real server: the parallel COPY, a chunk
// that fails inside the server, a failed bulk path followed by the per-player
// fallback, and a per-player write meeting a full replacement.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cache_db_support.h"
#include "database/connection_pool.h"
#include "stats/stats_db_support.h"
#include "stats_builder/batch_stats_generator.h"
#include "stats_builder/bulk_stats_generator.h"
#include "stats_builder/stats_registry.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

class ReplacementTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    m_conn = std::make_unique<pg::Connection>(database().connect());
  }
  pg::Connection& conn() { return *m_conn; }

  // n rows over players "p0".. with 100 cells each; `odd` names the player
  // of row `odd_at`.
  static std::vector<CacheRow> rows(std::size_t n, const std::string& odd = "",
                                    std::size_t odd_at = 0) {
    std::vector<CacheRow> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      CacheRow r;
      r.player_name =
          (!odd.empty() && i / 100 == odd_at / 100) ? odd : "p" + std::to_string(i / 100);
      r.stat_name = "s" + std::to_string(i % 100);
      if (i % 2) r.position = "BTN";
      if (i % 3 == 1) r.stack_range = "50-70 BB";
      if (i % 5 == 2) r.player_count = 4;
      r.count_value = static_cast<std::int64_t>(i % 7);
      r.sample_size = 7;
      r.stat_value = percentage_value(r.count_value, 7);
      out.push_back(std::move(r));
    }
    return out;
  }

  std::unique_ptr<pg::Connection> m_conn;
};

TEST_F(ReplacementTest, ParallelCopyLoadsEveryRowAndRebuildsTheKeys) {
  conn().exec(
      "INSERT INTO player_stats_cache (player_name, stat_name, stat_value, count_value, "
      "sample_size) VALUES ('old', 'vpip', 50, 1, 2)");
  conn().commit();
  auto data = rows(50'000, "tab\tback\\slash", 31'000);
  testing::LogCapture logs("stats_builder.bulk_stats_generator");
  BulkStatsGenerator generator;
  generator._persist_all_flag_rows(PLAYER_STATS_CACHE, data, 4);

  EXPECT_TRUE(logs.contains("Parallel COPY: 50000 rows su 4 worker (chunk=12500)..."));
  EXPECT_EQ(testing::cache_rows(conn()), 50'000);
  EXPECT_TRUE(testing::has_unique_constraint(conn()));
  EXPECT_EQ(testing::cache_index_names(conn()), testing::expected_cache_indexes());
  EXPECT_EQ(conn()
                .exec("SELECT COUNT(*) FROM player_stats_cache WHERE player_name = $1",
                      std::string("tab\tback\\slash"))
                .scalar<std::int64_t>(),
            100);
  conn().rollback();

  // One row fewer than the split point: one COPY.
  testing::LogCapture single("stats_builder.bulk_stats_generator");
  data.pop_back();
  generator._persist_all_flag_rows(PLAYER_STATS_CACHE, data, 4);
  EXPECT_FALSE(single.contains("Parallel COPY:"));
  EXPECT_EQ(testing::cache_rows(conn()), 49'999);
}

TEST_F(ReplacementTest, AFailedChunkLeavesAnEmptyCacheWithItsKeysAndRaises) {
  testing::fail_cache_rows_of(conn(), "poison", false);
  const auto data = rows(60'000, "poison", 40'000);  // in the third of four chunks
  BulkStatsGenerator generator;
  testing::LogCapture logs("stats_builder.bulk_stats_generator");
  try {
    generator._persist_all_flag_rows(PLAYER_STATS_CACHE, data, 4);
    FAIL() << "the COPY failure was not raised";
  } catch (const pg::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("injected COPY failure"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(logs.contains("Parallel COPY fallita: "));
  // The chunks that did commit are gone: no half cache, keys and indexes back.
  EXPECT_EQ(testing::cache_rows(conn()), 0);
  EXPECT_TRUE(testing::has_unique_constraint(conn()));
  EXPECT_EQ(testing::cache_index_names(conn()), testing::expected_cache_indexes());
}

TEST_F(ReplacementTest, AFailedBulkPathIsRedoneByTheFallbackOnACleanCache) {
  testing::ensure_stat_tables(conn());
  testing::fill_random_flags(conn(), {"hero", "villain"}, 150, 3);
  // The first villain row the server sees fails; the fallback's rows pass.
  testing::fail_cache_rows_of(conn(), "villain", true);

  BatchStatsGenerator batch;
  const BatchGenerationResult r = batch.generate_all_stats(4, 1000);
  EXPECT_TRUE(r.bulk_generated_stats.empty());
  EXPECT_EQ(r.fallback_stats.size(), 224u);
  EXPECT_EQ(r.errors, 0);
  EXPECT_EQ(r.players_processed, 2);
  EXPECT_GT(r.fallback_dimensions, 0);
  EXPECT_EQ(r.stats_saved, r.fallback_dimensions);
  EXPECT_EQ(testing::cache_rows(conn()), r.fallback_dimensions);
  EXPECT_TRUE(testing::has_unique_constraint(conn()));
  const auto cache = testing::read_cache(conn());  // throws on a duplicate key
  // The per-player breakdowns: vpip of hero from its own breakdown.
  auto vpip = get_stat("vpip");
  vpip->set_connection(&conn());
  for (const auto& row : vpip->calculate_all_dimensions("hero")) {
    if (row.position && row.position->empty()) continue;
    const auto it = cache.find({"hero", "vpip", row.position, row.stack_range, row.player_count});
    ASSERT_NE(it, cache.end());
    EXPECT_EQ(it->second.numerator, row.numerator);
  }
  vpip->set_connection(nullptr);
}

TEST_F(ReplacementTest, PerPlayerWriteWaitsForAFullReplacementAndRollsBackOnFailure) {
  BulkStatsGenerator generator;
  const auto data = rows(300);
  generator._persist_all_flag_rows(PLAYER_STATS_CACHE, data);

  // A full replacement between its first and last phase holds the lock.
  pg::Connection holder = database().connect();
  holder.set_autocommit(true);
  holder.exec("SELECT pg_advisory_lock($1)", CACHE_WRITE_LOCK_KEY);

  std::vector<CacheRow> p1;
  for (const auto& r : data) {
    if (r.player_name == "p1") p1.push_back(r);
  }
  for (auto& r : p1) r.count_value = 0, r.stat_value = 0.0;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    pg::Connection own = database().connect();
    generator._persist_player_rows(own, {"p1"}, PLAYER_STATS_CACHE, p1);
    done = true;
  });
  bool waiting = false;
  for (int i = 0; i < 100 && !waiting; ++i) {
    waiting =
        holder.exec("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted")
            .scalar<std::int64_t>() > 0;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(waiting);
  EXPECT_FALSE(done.load());
  holder.exec("SELECT pg_advisory_unlock($1)", CACHE_WRITE_LOCK_KEY);
  writer.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(conn()
                .exec("SELECT COUNT(*) FROM player_stats_cache WHERE player_name = 'p1'"
                      " AND count_value = 0")
                .scalar<std::int64_t>(),
            100);
  conn().rollback();

  // A COPY failing inside the per-player write: the caller rolls back and
  // the player's old rows come back.
  testing::fail_cache_rows_of(conn(), "p2", false);
  std::vector<CacheRow> p2;
  for (const auto& r : data) {
    if (r.player_name == "p2") p2.push_back(r);
  }
  pg::Connection own = database().connect();
  EXPECT_THROW(generator._persist_player_rows(own, {"p2"}, PLAYER_STATS_CACHE, p2),
               pg::DatabaseError);
  own.rollback();
  EXPECT_EQ(testing::cache_rows(conn()), 300);
}

}  // namespace
}  // namespace velmarn
