#include <gtest/gtest.h>

#include "HUD/_overlay_position_manager.h"
#include "config/environment_config.h"
#include "database/connection_pool.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

TableInfo window(int x, int y, int w, int h) { return TableInfo{1, "T", x, y, w, h}; }

struct Row {
  std::string ns;
  int table_size;
  int seat;
  std::string table;
  double rel_x;
  double rel_y;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows() {
  auto conn = get_postgres_connection();
  std::vector<Row> out;
  for (const auto& r : conn->exec(
           "SELECT namespace, table_size, seat, table_name, rel_x, rel_y FROM hud_positions "
           "ORDER BY namespace, table_name, seat")) {
    out.push_back(Row{r.get<std::string>(0), r.get<int>(1), r.get<int>(2), r.get<std::string>(3),
                      r.get<double>(4), r.get<double>(5)});
  }
  return out;
}

class PositionManagerTest : public velmarn::testing::DatabaseTest {};

TEST_F(PositionManagerTest, PlacementPrefersTableThenSeatThenTemplateThenFallBack) {
  ASSERT_TRUE(_OverlayPositionManager::_db_upsert_position("live", 3, 0.25, 0.5, "Tavolo Uno"));
  ASSERT_TRUE(_OverlayPositionManager::_db_upsert_position("live", 4, 0.1, 0.2, "Altro"));
  _OverlayPositionManager mgr;
  EXPECT_EQ(mgr.saved_positions().size(), 4u);  // two per-table keys, two generic ones
  const TableInfo w = window(100, 50, 1000, 800);

  // Saved for the table.
  EXPECT_EQ(mgr._get_panel_position(3, "Tavolo Uno", w, 3), QPoint(350, 450));
  // Saved for the seat at another table (the generic key).
  EXPECT_EQ(mgr._get_panel_position(4, "Tavolo Uno", w, 3), QPoint(200, 210));
  // Templates: six seats for three players, nine for nine; a seat the
  // 6-seat template lacks goes to the window's centre.
  EXPECT_EQ(mgr._get_panel_position(2, "Tavolo Uno", w, 3), QPoint(100 + 180, 50 + 560));
  EXPECT_EQ(mgr._get_panel_position(2, "Tavolo Uno", w, 9), QPoint(100 + 280, 50 + 640));
  EXPECT_EQ(mgr._get_panel_position(8, "Tavolo Uno", w, 3), QPoint(600, 450));
  EXPECT_EQ(mgr._get_panel_position(1, "Tavolo Uno", w, 0), QPoint(600, 50 + 672));
  // No window: the fall-back point by seat, also for a seat that has a saved row.
  EXPECT_EQ(mgr._get_panel_position(7, "Tavolo Uno", std::nullopt, 3), QPoint(960, 720));
  EXPECT_EQ(mgr._get_panel_position(3, "Tavolo Uno", std::nullopt, 3), QPoint(690, 420));
  EXPECT_EQ(fallback_panel_position(0), QPoint(1230, 660));
  EXPECT_EQ(fallback_panel_position(-1), QPoint(1230, 420));
}

TEST_F(PositionManagerTest, SavesFractionsPerTableAndSeatClampedToTheWindow) {
  _OverlayPositionManager mgr;
  const TableInfo a = window(100, 50, 1000, 700);
  // Dragged left of the window and below it: fractions 0 and 1.
  EXPECT_TRUE(mgr._save_player_position_impl({"v", "Tavolo A", 2, a, QPoint(40, 900)}));
  // A position of four decimals.
  EXPECT_TRUE(mgr._save_player_position_impl({"w", "Tavolo A", 3, a, QPoint(223, 151)}));
  EXPECT_EQ(rows(), (std::vector<Row>{{"live", 0, 2, "Tavolo A", 0.0, 1.0},
                                      {"live", 0, 3, "Tavolo A", 0.123, 0.1443}}));
  // Seat 2 saved at A also places a seat-2 panel at B, which has no row of its own.
  const TableInfo b = window(0, 0, 500, 400);
  EXPECT_EQ(mgr._get_panel_position(2, "Tavolo B", b, 6), QPoint(0, 400));
  // A second save of the same seat replaces its row.
  EXPECT_TRUE(mgr._save_player_position_impl({"v", "Tavolo A", 2, a, QPoint(600, 450)}));
  EXPECT_EQ(rows().front(), (Row{"live", 0, 2, "Tavolo A", 0.5, 0.5714}));

  // Without a seat or a window nothing is stored.
  velmarn::testing::LogCapture logs("HUD.positions");
  EXPECT_FALSE(mgr._save_player_position_impl({"x", "Tavolo A", std::nullopt, a, QPoint(1, 1)}));
  EXPECT_FALSE(mgr._save_player_position_impl({"x", "Tavolo C", 4, std::nullopt, QPoint(7, 8)}));
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_TRUE(logs.contains("Saved HUD position for x: (7, 8)"));

  // A new manager reads what was saved.
  _OverlayPositionManager again;
  EXPECT_EQ(again.saved_positions().at(table_position_key("Tavolo A", 3)),
            (RelPosition{0.123, 0.1443}));
  EXPECT_EQ(again.saved_positions().at(generic_position_key(2)), (RelPosition{0.5, 0.5714}));
}

TEST_F(PositionManagerTest, SaveAllAndTheReplayerRows) {
  _OverlayPositionManager mgr;
  const TableInfo t = window(0, 0, 1000, 1000);
  velmarn::testing::LogCapture logs("HUD.positions");
  mgr._save_all_positions({{"a", "T", 1, t, QPoint(100, 100)},
                           {"b", "T", 2, t, QPoint(200, 200)},
                           {"c", "T", 3, t, QPoint(300, 300)}});
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_TRUE(logs.contains("[HUD] Posizioni salvate per 3 pannelli"));

  EXPECT_FALSE(_OverlayPositionManager::_db_load_replayer_position(4, 1));
  ASSERT_TRUE(_OverlayPositionManager::_db_upsert_position("replayer", 1, 0.3, 0.7, "", 4));
  EXPECT_EQ(_OverlayPositionManager::_db_load_replayer_position(4, 1), (RelPosition{0.3, 0.7}));
  EXPECT_FALSE(_OverlayPositionManager::_db_load_replayer_position(5, 1));
  // The live loader reads only the generic rows (table name "").
  EXPECT_FALSE(_OverlayPositionManager::_db_load_live_position(1));
  ASSERT_TRUE(_OverlayPositionManager::_db_upsert_position("live", 1, 0.4, 0.6));
  EXPECT_EQ(_OverlayPositionManager::_db_load_live_position(1), (RelPosition{0.4, 0.6}));
}

TEST(PositionManagerNoDatabase, UnreachableServerLeavesNoSavedPositions) {
  // A closed port: loading and saving log their errors and raise nothing.
  update_database_config(DatabaseConfigUpdate{.port = 1});
  shutdown_pool();
  velmarn::testing::LogCapture logs("HUD.positions");
  _OverlayPositionManager mgr;
  EXPECT_TRUE(mgr.saved_positions().empty());
  EXPECT_TRUE(logs.contains("Error loading HUD positions from DB"));
  EXPECT_FALSE(_OverlayPositionManager::_db_upsert_position("live", 1, 0.1, 0.1, "T"));
  EXPECT_TRUE(logs.contains("Error saving HUD position to DB"));
  EXPECT_FALSE(_OverlayPositionManager::_db_load_live_position(1));
}

}  // namespace
}  // namespace velmarn
