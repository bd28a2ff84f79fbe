// The side list's pages and the HUD statistics loader, through a presenter
// with a recording view; the shared caches and what empties them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "GUI/_replay_loaders.h"
#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "database/hand_history_deleter.h"
#include "database/import_controller.h"
#include "replay_fixtures.h"
#include "shared/alias_resolver.h"

namespace velmarn::testing {
namespace {

class SidebarTest : public ReplayDbTest {
 protected:
  void TearDown() override {
    presenter.reset();
    ReplayDbTest::TearDown();
  }
  void open(const QString& hand, std::optional<QString> hero,
            std::optional<QStringList> ids = std::nullopt) {
    presenter = std::make_unique<HandReplayPresenter>(&view, hand, hero, ids);
  }
  // Asks for the next page and waits for it.
  void next_page() {
    ASSERT_FALSE(presenter->no_more_sidebar_hands());
    presenter->load_more_sidebar_hands();
    ASSERT_TRUE(presenter->loading_more_hands());
    ASSERT_TRUE(run_until([&] { return !presenter->loading_more_hands(); }));
  }

  RecordingView view;
  std::unique_ptr<HandReplayPresenter> presenter;
};

TEST_F(SidebarTest, PagesOfTheHerosHands) {
  insert_hero_hands("PagerHero", 250, 1000000, 0.25, 0.5);
  open("1000200", QStringLiteral("PagerHero"));
  ASSERT_EQ(view.list.size(), 100u);
  EXPECT_EQ(view.list.front().hand_id, "1000249");  // newest id first
  EXPECT_EQ(view.list.front().date, "2024-01-01 04:09");
  EXPECT_EQ(view.selected, "1000200");
  EXPECT_EQ(presenter->sidebar_offset(), 100);
  // Each row in its own hand's unit: hand g won g antes, whatever the ante.
  EXPECT_DOUBLE_EQ(*view.list[0].result_bb, 249.0);  // ante 0.5
  EXPECT_DOUBLE_EQ(*view.list[1].result_bb, 248.0);  // ante 0.25
  next_page();
  EXPECT_EQ(view.list.size(), 200u);
  EXPECT_EQ(view.list[100].hand_id, "1000149");
  next_page();
  EXPECT_EQ(view.list.size(), 250u);
  EXPECT_TRUE(presenter->no_more_sidebar_hands());  // the short third page ends paging
  EXPECT_EQ(view.list.back().hand_id, "1000000");
  presenter->load_more_sidebar_hands();
  EXPECT_FALSE(presenter->loading_more_hands());

  // Any hand change puts the list back to its first page.
  presenter->go_to_hand_id("1000160");
  EXPECT_EQ(view.list.size(), 100u);
  EXPECT_EQ(view.selected, "1000160");
  EXPECT_FALSE(presenter->no_more_sidebar_hands());

  // A hand further down: every page up to its own, so that it is listed.
  presenter->go_to_hand_id("1000010");
  ASSERT_EQ(view.list.size(), 250u);  // pages 1 to 3, the third short
  EXPECT_EQ(view.list[239].hand_id, "1000010");
  EXPECT_EQ(view.selected, "1000010");
  EXPECT_TRUE(presenter->no_more_sidebar_hands());
  presenter->go_to_hand_id("1000120");  // on the second page
  ASSERT_EQ(view.list.size(), 200u);
  EXPECT_EQ(view.list[129].hand_id, "1000120");
  EXPECT_FALSE(presenter->no_more_sidebar_hands());
  EXPECT_EQ(presenter->sidebar_offset(), 200);
}

TEST_F(SidebarTest, ExactlyOneFullPageAndASupersededLoader) {
  insert_hero_hands("PagerHero", 100, 1000000);
  open("1000000", QStringLiteral("PagerHero"));
  ASSERT_EQ(view.list.size(), 100u);
  EXPECT_FALSE(presenter->no_more_sidebar_hands());
  next_page();  // the next request returns nothing and ends paging
  EXPECT_EQ(view.list.size(), 100u);
  EXPECT_TRUE(presenter->no_more_sidebar_hands());

  // A page requested and then overtaken by a hand change is never shown.
  insert_hero_hands("PagerHero", 150, 2000000);
  presenter->go_to_hand_id("2000105");
  ASSERT_EQ(view.list.size(), 100u);
  presenter->load_more_sidebar_hands();
  QPointer<SidebarHandsLoader> loader = presenter->sidebar_loader();
  ASSERT_TRUE(loader);
  presenter->go_to_hand_id("2000106");
  EXPECT_FALSE(presenter->sidebar_loader());
  ASSERT_TRUE(run_until([&] { return loader.isNull(); }));  // finished and deleted itself
  EXPECT_EQ(view.list.size(), 100u);
  EXPECT_EQ(presenter->sidebar_offset(), 100);
  next_page();  // the page after the rows listed, never repeating them
  EXPECT_EQ(view.list.size(), 200u);
  EXPECT_EQ(view.list[100].hand_id, "2000049");
}

TEST_F(SidebarTest, CustomListKeepsTheCallersOrder) {
  insert_hero_hands("PagerHero", 148, 1000000);
  QStringList ids;
  for (int i = 147; i >= 0; i -= 2) ids << QString::number(1000000 + i);
  for (int i = 0; i < 148; i += 2) ids << QString::number(1000000 + i);
  ids.insert(5, "42");  // not stored
  ids.insert(120, "43");
  open(ids[0], QStringLiteral("PagerHero"), ids);
  ASSERT_EQ(view.list.size(), 100u);
  next_page();
  ASSERT_EQ(view.list.size(), 150u);
  EXPECT_TRUE(presenter->no_more_sidebar_hands());
  for (int i = 0; i < 150; ++i) EXPECT_EQ(view.list[i].hand_id, ids[i]) << i;
  EXPECT_FALSE(view.list[5].result_bb);
  EXPECT_TRUE(view.list[5].date.isEmpty());
  EXPECT_FALSE(view.list[120].result_bb);
  EXPECT_DOUBLE_EQ(*view.list[0].result_bb, 147.0);

  // An empty list is no list.
  presenter.reset();
  open("1000147", QStringLiteral("PagerHero"), QStringList{});
  EXPECT_FALSE(presenter->custom_hand_ids());
  EXPECT_EQ(view.list.size(), 100u);
}

TEST_F(SidebarTest, NoHeroListsNothing) {
  insert_hero_hands("PagerHero", 5, 1000000);
  open("1000000", QString());  // an empty hero text
  EXPECT_TRUE(view.list.empty());
  EXPECT_TRUE(presenter->no_more_sidebar_hands());
  presenter.reset();
  open("1000000", QStringLiteral("Nobody"));
  EXPECT_TRUE(view.list.empty());
}

TEST_F(SidebarTest, MissingHandKeepsTheShownOne) {
  insert_hero_hands("PagerHero", 5, 1000000);
  open("1000003", QStringLiteral("PagerHero"));
  view.title = "Hand Replay - 1000003";
  presenter->go_to_hand_id("999999999");
  EXPECT_EQ(presenter->hand_id(), "1000003");
  EXPECT_EQ(view.title, "Hand Replay - 1000003");
  EXPECT_EQ(view.selected, "1000003");
  EXPECT_EQ(view.table_players, 2);
  EXPECT_FALSE(view.message_on_empty_table);
  EXPECT_TRUE(view.message.contains("999999999"));

  // Opened on a hand that is not stored: an empty state with the message.
  presenter.reset();
  view = RecordingView();
  open("77", QStringLiteral("PagerHero"));
  EXPECT_FALSE(presenter->hand_loaded());
  EXPECT_TRUE(view.message_on_empty_table);
  EXPECT_EQ(view.table_players, 0);
  EXPECT_TRUE(view.list.empty());
  presenter->go_to_previous_hand();  // the neighbours still work
  EXPECT_EQ(presenter->hand_id(), "1000004");
  EXPECT_TRUE(presenter->hand_loaded());
}

// Statistics: one cell per player for 3-handed tables, an alias of three.
void insert_cache_rows() {
  auto conn = get_postgres_connection();
  conn->exec(
      "INSERT INTO hands (hand_id, stake, game_type) VALUES ('3000001', 0.5, '6+ Hold''em'),"
      " ('3000002', 0.5, '6+ Hold''em')");
  conn->exec(
      "INSERT INTO players (hand_id, seat, name, stack, position) VALUES"
      " ('3000001', 1, 'A1', 50, 'BTN'), ('3000001', 3, 'Bob', 50, 'CO'),"
      " ('3000001', 5, 'Cy', 50, 'UTG'), ('3000002', 1, 'A1', 50, 'BTN'),"
      " ('3000002', 2, 'Bob', 50, 'UTG')");
  conn->exec(
      "INSERT INTO player_stats_cache (player_name, stat_name, player_count, stat_value,"
      " count_value, sample_size) VALUES"
      " ('A1', 'vpip', 3, 25, 1, 4), ('A2', 'vpip', 3, 50, 2, 4),"
      " ('A1', 'af_general', 3, 2, 4, 2), ('A2', 'af_general', 3, 0.5, 1, 2),"
      " ('A3', 'af_general', 3, 1, 2, 2), ('A1', 'cbet_flop', 3, 50, 1, 2),"
      " ('A1', 'fold_to_three_bet', 3, 100, 1, 1), ('Bob', 'vpip', 3, 10, 1, 10)");
  conn->commit();
}

TEST_F(SidebarTest, StatisticsPreflopFirstThenFromTheCache) {
  clear_replayer_stats_cache();
  insert_cache_rows();
  ASSERT_TRUE(AliasManager().save_alias("Trio", {"A1", "A2", "A3"}));
  invalidate_cache();
  open("3000001", QStringLiteral("Cy"));
  ASSERT_TRUE(run_until([&] { return presenter->stats_loader() == nullptr ||
                                      presenter->stats_loader()->isFinished(); }));
  run_until([] { return false; }, 100);

  std::map<QString, std::vector<PanelStats>> by_player;
  for (const auto& [player, payload] : view.stats) by_player[player].push_back(payload);
  ASSERT_EQ(by_player["A1"].size(), 2u);
  const PanelStats& pre = by_player["A1"][0];
  EXPECT_EQ(*pre.get("_table_size"), 3.0);
  EXPECT_EQ(*pre.get("_player_count_filter"), 3.0);
  EXPECT_EQ(*pre.get("total_hands"), 1.0);  // the seated name's own hands at 3-handed tables
  EXPECT_DOUBLE_EQ(**pre.get("vpip"), 37.5);  // (1 + 2) / (4 + 4), over the alias
  // The aggression factor summed over the members stays a ratio: 7 / 6.
  EXPECT_DOUBLE_EQ(**pre.get("af_general"), 1.17);
  EXPECT_DOUBLE_EQ(**pre.get("AF"), 1.17);
  EXPECT_DOUBLE_EQ(**pre.get("fold_to_3bet"), 100.0);
  EXPECT_FALSE(pre.contains("cbet_flop"));
  const PanelStats& post = by_player["A1"][1];
  EXPECT_DOUBLE_EQ(**post.get("cbet_flop"), 50.0);
  EXPECT_FALSE(post.contains("vpip"));
  EXPECT_DOUBLE_EQ(**by_player["Bob"][0].get("vpip"), 10.0);

  // The next hand with the same players at the same size: one payload each,
  // from the cache.
  view.stats.clear();
  presenter->_start_stats_loader(std::nullopt);
  ASSERT_TRUE(run_until([&] { return view.stats.size() >= 3; }));
  run_until([] { return false; }, 100);
  EXPECT_EQ(view.stats.size(), 3u);
  for (const auto& [player, payload] : view.stats) {
    if (player == "A1") {
      EXPECT_DOUBLE_EQ(**payload.get("cbet_flop"), 50.0);
    }
  }
}

TEST_F(SidebarTest, SupersededStatisticsLoaderDeliversNothing) {
  insert_cache_rows();
  open("3000001", QStringLiteral("Cy"));
  presenter->_start_stats_loader(2);  // a panel's filter: overtakes the first loader
  ASSERT_TRUE(run_until([&] { return view.stats.size() >= 3; }));
  run_until([] { return false; }, 200);
  for (const auto& [player, payload] : view.stats) {
    EXPECT_EQ(*payload.get("_player_count_filter"), 2.0) << player.toStdString();
  }
  // The chosen filter holds for the next hand.
  view.stats.clear();
  presenter->go_to_hand_id("3000002");
  ASSERT_TRUE(run_until([&] { return view.stats.size() >= 2; }));
  for (const auto& [player, payload] : view.stats) {
    EXPECT_EQ(*payload.get("_player_count_filter"), 2.0);
  }
}

TEST_F(SidebarTest, PresenterGoesWhileItsLoadersRun) {
  insert_hero_hands("PagerHero", 250, 1000000);
  open("1000000", QStringLiteral("PagerHero"));
  presenter->load_more_sidebar_hands();
  QPointer<SidebarHandsLoader> pages = presenter->sidebar_loader();
  QPointer<ReplayerStatsLoader> stats = presenter->stats_loader();
  presenter.reset();  // the window closed
  ASSERT_TRUE(run_until([&] { return pages.isNull() && stats.isNull(); }));
}

TEST_F(SidebarTest, CachesAreEmptiedWhenStoredDataChanges) {
  install_replayer_cache_invalidation();
  insert_hero_hands("PagerHero", 2, 1000000);
  const auto fill = [] {
    replayer_stats_cache_put({"X", 3}, PanelStats{});
    replayer_breakdown_cache_put({"X", "vpip", 3}, StatBreakdown{});
  };
  fill();
  ASSERT_TRUE(delete_hand_history("1000000"));
  EXPECT_EQ(replayer_stats_cache_size(), 0u);
  EXPECT_FALSE(replayer_breakdown_cache_get({"X", "vpip", 3}));

  fill();
  import_replay_fixtures();
  EXPECT_EQ(replayer_stats_cache_size(), 0u);
}

}  // namespace
}  // namespace velmarn::testing
