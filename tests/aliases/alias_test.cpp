/*
 * Exercises storing player aliases in the database, turning a selection into the players it stands
 * for, and the one-time import of a legacy JSON file. AliasManager writes the table, while
 * resolve_player_selection and add_alias_options are called without a store and see the same data.
 * The fixture points the program root at a folder of its own, where the import finds
 * player_aliases.json.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/paths.h"
#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "database/preferences_storage.h"
#include "shared/alias_resolver.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class AliasTest : public testing::DatabaseTest {
 protected:
  // The database comes first, because its name goes into the folder name. The former root is
  // remembered before it is replaced, and the cache is dropped last, so that nothing from an
  // earlier database or root is carried into the test.
  void SetUp() override {
    testing::DatabaseTest::SetUp();
    m_root = program_root();
    m_private_root = fs::temp_directory_path() / ("velmarn_alias_" + database_name());
    fs::create_directories(m_private_root);
    set_program_root(m_private_root);
    invalidate_cache();
  }
  // The root is put back before the folder is removed, so it does not point at a missing folder.
  void TearDown() override {
    set_program_root(m_root);
    fs::remove_all(m_private_root);
    testing::DatabaseTest::TearDown();
  }
  fs::path m_root;
  fs::path m_private_root;
};

TEST_F(AliasTest, StoreOperations) {
  AliasManager store;
  EXPECT_TRUE(store.get_all_aliases().empty());
  EXPECT_TRUE(store.save_alias("Zed", {"z1", "z2"}));
  EXPECT_TRUE(store.save_alias("Alpha", {"a2", "a1"}));
  // Saving under an existing name replaces its players instead of adding to them: Zed goes from
  // z1, z2 to z3 alone.
  EXPECT_TRUE(store.save_alias("Zed", {"z3"}));
  const AliasMap all = store.get_all_aliases();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.begin()->first, "Alpha");
  EXPECT_EQ(all.begin()->second, (Names{"a2", "a1"}));
  EXPECT_EQ(store.get_players_for_alias("Zed"), Names{"z3"});
  EXPECT_EQ(store.get_players_for_alias("zed"), Names{});
  EXPECT_EQ(store.get_alias_for_player("a1"), "Alpha");
  EXPECT_EQ(store.get_alias_for_player("A1"), std::nullopt);
  EXPECT_TRUE(store.delete_alias("Zed"));
  EXPECT_FALSE(store.delete_alias("Zed"));
  AliasManager again("legacy/path.json");  // creating the table twice is harmless
  EXPECT_EQ(again.get_all_aliases().size(), 1u);
}

TEST_F(AliasTest, ResolutionRules) {
  AliasManager store;
  store.save_alias("Hero", {"h1", "h2"});
  store.save_alias("Main", {"P1", "P2"});
  store.save_alias("Solo", {"S1"});
  struct Case {
    const char* selection;
    const char* type;
    const char* name;
    std::optional<std::string> alias;
    Names players;
  };
  // The prefix is "[Alias]" with exactly one blank, so "[Alias]Hero" stays whole and a second
  // blank is kept in the name. With the prefix an alias matches in either case; without it "hero"
  // is a player who belongs to no alias. Player names match in either case too, so "p2" gives
  // Main.
  const Case cases[] = {
      {"[Alias] Hero", "alias", "Hero", "Hero", {"h1", "h2"}},
      {"Hero", "alias", "Hero", "Hero", {"h1", "h2"}},
      {"[Alias] hero", "alias", "hero", "Hero", {"h1", "h2"}},
      {"hero", "player", "hero", std::nullopt, {"hero"}},
      {"P1", "player", "P1", "Main", {"P1", "P2"}},
      {"p2", "player", "p2", "Main", {"P1", "P2"}},
      {"[Alias] p2", "player", "p2", "Main", {"P1", "P2"}},
      {"S1", "player", "S1", "Solo", {"S1"}},
      {"[Alias] Nobody", "player", "Nobody", std::nullopt, {"Nobody"}},
      {"[Alias]Hero", "player", "[Alias]Hero", std::nullopt, {"[Alias]Hero"}},
      {"[Alias]  Hero", "player", " Hero", std::nullopt, {" Hero"}},
  };
  for (const auto& c : cases) {
    const AliasResolution r = resolve_player_selection(c.selection);
    EXPECT_EQ(r.selected_type, c.type) << c.selection;
    EXPECT_EQ(r.selected_name, c.name) << c.selection;
    EXPECT_EQ(r.canonical_alias_id, c.alias) << c.selection;
    EXPECT_EQ(r.player_names, c.players) << c.selection;
    EXPECT_EQ(r.should_aggregate, c.players.size() > 1) << c.selection;
  }
  // An alias is offered when all of its players are in the list and it has more than one: here
  // Main lacks P2 and Solo has a single player.
  EXPECT_EQ(add_alias_options({"h1", "h2", "P1", "S1", "x"}), Names{"[Alias] Hero"});
  EXPECT_EQ(add_alias_options({"h2", "P2", "P1", "h1"}), (Names{"[Alias] Hero", "[Alias] Main"}));
}

TEST_F(AliasTest, LegacyFileIsImportedOnceIntoAnEmptyTable) {
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read. B has no players and C is not a list, so A alone is imported.
  std::ofstream(m_private_root / "player_aliases.json")
      << R"({"B": [], "A": ["x", "y"], "C": "z"})";
  EXPECT_EQ(add_alias_options({"x", "y"}), Names{"[Alias] A"});
  AliasManager store;
  const AliasMap all = store.get_all_aliases();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.begin()->second, (Names{"x", "y"}));
  EXPECT_EQ(get_preference(LEGACY_ALIAS_IMPORT_KEY), true);

  // The user empties the table: it stays empty although the file is still there.
  ASSERT_TRUE(store.delete_alias("A"));
  EXPECT_TRUE(add_alias_options({"x", "y"}).empty());
  EXPECT_TRUE(store.get_all_aliases().empty());
  EXPECT_EQ(resolve_player_selection("x").player_names, Names{"x"});
}

TEST_F(AliasTest, UnreadableLegacyFileIsIgnored) {
  testing::LogCapture logs("alias_resolver");
  const std::pair<const char*, const char*> cases[] = {
      {"{broken", "non è un JSON valido"}, {R"(["x", "y"])", "non contiene un oggetto JSON"}};
  for (const auto& [text, reason] : cases) {
    std::ofstream(m_private_root / "player_aliases.json") << text;
    EXPECT_TRUE(add_alias_options({"x"}).empty());
    EXPECT_EQ(get_preference(LEGACY_ALIAS_IMPORT_KEY), nullptr);  // tried again once mended
    AliasManager store;
    std::string problem;
    EXPECT_FALSE(import_legacy_aliases(store, &problem));
    EXPECT_EQ(problem, reason);
    // Said in the log, once however often the listing tries the file.
    EXPECT_EQ(logs.matching(std::string("non importati: ") + reason).size(), 1u) << reason;
  }
}

}  // namespace
}  // namespace velmarn
