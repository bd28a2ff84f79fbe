// Every statistic of the registry over imported generated hands: the sample
// hands listed for a player are exactly the hands its numerator counts,
// overall and under a position, player-count and stack filter.

#include <gtest/gtest.h>

#include <set>

#include "HUD/hand_history_popup.h"
#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "import/import_test_support.h"
#include "stats_builder/stats_registry.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

// A small pool, so that every player meets most situations many times.
void write_hands(const fs::path& folder, long hands) {
  hhgen::Options options;
  options.seed = 37;
  options.pool_size = 8;
  options.pokerstars_share = 0.7;
  options.sisal_share = 0.3;
  options.coinpoker_share = 0.0;
  testing::write_generated_folder(folder, hands, options);
}

class SampleHandsNumeratorTest : public testing::DatabaseTest {};

struct Filters {
  std::optional<std::string> position;
  std::optional<int> player_count;
  std::optional<std::string> stack_range;
};

// The aggression factor counts bets and raises, not hands: its hands are those
// holding at least one of them.
std::int64_t aggressive_hands(const std::string& player, const Filters& f) {
  auto conn = get_postgres_connection();
  return conn
      ->exec("SELECT COUNT(*) FROM hand_action_flags f WHERE f.player_name = $1"
             " AND ($2::text IS NULL OR f.position = $2) AND ($3::int IS NULL OR f.player_count = $3)"
             " AND ($4::text IS NULL OR f.stack_range = $4) AND EXISTS (SELECT 1 FROM actions a"
             " WHERE a.hand_id = f.hand_id AND a.player = f.player_name"
             " AND a.street IN ('flop', 'turn', 'river')"
             " AND a.action IN ('bet', 'bets', 'raise', 'raises'))",
             player, f.position, f.player_count, f.stack_range)
      .scalar<std::int64_t>();
}

TEST_F(SampleHandsNumeratorTest, EveryStatisticListsTheHandsOfItsNumerator) {
  testing::ScopedProgramRoot root;
  testing::TempDir folder("sample_numerator");
  write_hands(folder.path(), 1500);
  ASSERT_GT(import_all_hands_from_directory(folder.path()).imported, 1350);

  // The hero and the two other players with the most hands.
  std::vector<std::string> players;
  for (const auto& row : get_postgres_connection()->exec(
           "SELECT player_name FROM hand_action_flags GROUP BY player_name"
           " ORDER BY COUNT(*) DESC, player_name LIMIT 3")) {
    players.push_back(row.get<std::string>(0));
  }
  ASSERT_EQ(players.size(), 3u);

  // The general statistics honour the player count only.
  const std::vector<Filters> cases = {{}, {"BTN", std::nullopt, std::nullopt},
                                      {std::nullopt, 3, std::nullopt},
                                      {"CO", 6, "90-120 BB"}};
  int checked = 0;
  std::set<std::string> with_hands;
  std::vector<std::string> wrong;
  for (const StatType* type : STAT_REGISTRY) {
    for (const auto& player : players) {
      for (const Filters& f : cases) {
        if (type->kind == StatKind::General && (f.position || f.stack_range)) continue;
        auto stat = type->create();
        const StatResult counted =
            stat->calculate(player, f.position, f.stack_range, f.player_count);
        const std::int64_t expected = type->stat_id == "af_general"
                                          ? aggressive_hands(player, f)
                                          : counted.numerator;
        const auto ids =
            get_stat_hand_ids(player, type->stat_id, f.position, f.player_count, f.stack_range);
        const std::set<std::string> distinct(ids.begin(), ids.end());
        ++checked;
        if (expected > 0) with_hands.insert(type->stat_id);
        if (static_cast<std::int64_t>(ids.size()) != expected || distinct.size() != ids.size()) {
          wrong.push_back(type->stat_id + " " + player + " " + f.position.value_or("-") + "/" +
                          (f.player_count ? std::to_string(*f.player_count) : "-") + "/" +
                          f.stack_range.value_or("-") + ": " + std::to_string(ids.size()) +
                          " listed, " + std::to_string(expected) + " counted");
        }
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << checked << ", first: "
                             << (wrong.empty() ? std::string() : wrong.front());
  // The corpus reaches most statistics: the comparison is not one of zeros.
  EXPECT_GT(with_hands.size(), STAT_REGISTRY.size() / 2) << with_hands.size();
}

}  // namespace
}  // namespace velmarn
