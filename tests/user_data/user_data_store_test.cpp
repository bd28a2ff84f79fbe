/*
 * Exercises the user data stores against a real test database: filters, populations, HUD layouts,
 * popup and multi-stat templates, and preferences. Each test follows a row through saving,
 * reading, renaming or deleting, and checks the error messages for refused input. Names are
 * trimmed before use, and saving under an existing name updates that row and keeps its id. Many
 * steps build on rows left by earlier steps in the same test, so their order matters. The last
 * test also swaps the connection settings to see how stores behave without a server.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "HUD/hud_layout_schema.h"
#include "config/environment_config.h"
#include "database/connection_pool.h"
#include "database/filter_storage.h"
#include "database/hud_builtin_seed.h"
#include "database/hud_layout_storage.h"
#include "database/multi_template_storage.h"
#include "database/population_storage.h"
#include "database/popup_template_storage.h"
#include "database/preferences_storage.h"
#include "shared/errors.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

ordered_json J(const char* text) {
  return ordered_json::parse(text);
}
// Key order aside (JSONB keeps its own order for documents without a fixed form).
nlohmann::json unordered(const std::optional<ordered_json>& v) {
  // Dumping and parsing again moves the document into nlohmann::json, which sorts its keys, so two
  // documents compare equal whatever order they were stored in. A missing document becomes JSON
  // null.
  return v ? nlohmann::json::parse(v->dump()) : nullptr;
}

template <class F>
std::string error_of(F&& fn) {
  // Only ValueError is turned into text; another exception type escapes and fails the test. The
  // marker returned at the end differs from the expected messages, so a missing error shows up in
  // the comparison.
  try {
    fn();
  } catch (const ValueError& e) {
    return e.what();
  }
  return "<no error>";
}

class UserDataStoreTest : public testing::DatabaseTest {
 protected:
  // The table name goes into the SQL text unchanged, so callers pass plain table names.
  long long count(const std::string& table) {
    auto conn = get_postgres_connection();
    return conn->exec("SELECT count(*) FROM " + table).scalar<long long>();
  }
  // Points the settings at a port where no server listens, for the duration
  // of fn: the stores that must survive an unreachable database.
  template <class F>
  void with_dead_server(F&& fn) {
    // The real port is read before it is overwritten. The pool is shut down before each change of
    // settings, because connections already open would keep working and hide the new port.
    const int port = get_database_config().port;
    shutdown_pool();
    update_database_config(DatabaseConfigUpdate{.port = 1});
    fn();
    shutdown_pool();
    update_database_config(DatabaseConfigUpdate{.port = port});
  }
};

TEST_F(UserDataStoreTest, FiltersUpsertByTrimmedNameAndImportLegacyFolders) {
  EXPECT_EQ(error_of([] { save_filter("  ", J(R"({"a": 1})")); }), "Nome filtro obbligatorio.");
  EXPECT_EQ(error_of([] { save_filter("F", J("[1]")); }),
            "I criteri del filtro devono essere un oggetto (dict).");
  EXPECT_EQ(error_of([] { save_filter("F", J("{}")); }), "I criteri del filtro sono vuoti.");

  const auto id = save_filter("  Città  ", J(R"({"room": "pokerstars"})"));
  // The first save was trimmed to "Città", so this one hits the same row: same id, new criteria.
  EXPECT_EQ(save_filter("Città", J(R"({"room": "coinpoker"})")), id);
  EXPECT_EQ(save_filter("Città", J(R"({"room": "other"})"), true), id);  // the stored filter wins
  EXPECT_EQ(unordered(get_filter_by_name(" Città ")), unordered(J(R"({"room": "coinpoker"})")));
  EXPECT_EQ(get_filter_by_name("nope"), std::nullopt);
  EXPECT_EQ(get_filter_by_name(""), std::nullopt);
  {
    // Reads the column directly to check what is stored. No WHERE is needed: the three saves left
    // a single row. The block gives the connection up before the stores are used again.
    auto conn = get_postgres_connection();
    EXPECT_EQ(conn->exec("SELECT criteria->>'room' FROM saved_filters").scalar<std::string>(),
              "coinpoker");
  }

  // The database name keeps test runs on different databases out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("velmarn_filters_" + database_name());
  fs::create_directories(dir);
  std::ofstream(dir / "b_file.json") << R"({"filter_name": " Y ", "stake": 0.1})";
  std::ofstream(dir / "a_broken.json") << "{not json";
  std::ofstream(dir / "c_list.json") << "[1, 2]";
  std::ofstream(dir / "d_named by file.json") << R"({"stake": 0.2})";
  std::ofstream(dir / "e_not_json.txt") << R"({"stake": 0.3})";
  // Two of the five files count: "b_file.json" under its inner name, and "d_named by file.json"
  // under its file name because it has none inside. Broken JSON, a list and a .txt file are
  // skipped without stopping the import.
  EXPECT_EQ(migrate_from_directory(dir), 2);
  // Importing again still reports 2, yet the list below holds three filters, so nothing was
  // duplicated.
  EXPECT_EQ(migrate_from_directory(dir), 2);
  EXPECT_EQ(migrate_from_directory(dir / "missing"), 0);
  fs::remove_all(dir);

  const auto filters = list_filters();
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].filter_name, "Città");
  EXPECT_EQ(filters[1].filter_name, "Y");
  // Upper case sorts before lower case here: "Y" precedes "d".
  EXPECT_EQ(filters[2].filter_name, "d_named by file");
  // Only the name used as the key is trimmed; the criteria keep the file's own " Y ".
  EXPECT_EQ(unordered(get_filter_by_name("Y")),
            unordered(J(R"({"filter_name": " Y ", "stake": 0.1})")));
  EXPECT_TRUE(delete_filter(" Y"));
  // The result tells whether a row was removed, so deleting a second time gives false.
  EXPECT_FALSE(delete_filter("Y"));
  EXPECT_FALSE(delete_filter(" "));
}

TEST_F(UserDataStoreTest, PopulationsStoreTheNormalisedDocument) {
  EXPECT_EQ(error_of([] { save_population_type(" ", J("{}")); }), "Nome popolazione obbligatorio.");
  EXPECT_EQ(
      error_of([] { save_population_type("P", J(R"({"stat_ranges": {"vpip": {"min": "10"}}})")); }),
      "Il min di 'vpip' deve essere numerico o null.");
  // Validation comes before storage: the two refused saves left no row.
  EXPECT_EQ(count("population_types"), 0);

  const auto id = save_population_type(
      " Regs ", J(R"({"note": "x", "stat_ranges": {"vpip": {"min": 30, "max": 30}}})"),
      "è regolare");
  // Saving again replaces the criteria as a whole. The vpip range from the first save is gone, and
  // the omitted members return to their defaults.
  EXPECT_EQ(save_population_type("Regs", J(R"({"min_hands": 100})"), "due"), id);
  const auto full = get_population_type_full("Regs");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->id, id);
  EXPECT_EQ(full->description, "due");
  EXPECT_EQ(full->criteria,
            J(R"({"version": 1, "min_hands": 100, "stat_ranges": {}, "include_names": [],
                                   "exclude_names": []})"));
  save_population_type("Fish",
                       J(R"({"note": "x", "stat_ranges": {"vpip": {"min": 30, "max": 30}}})"));
  // The stored form is the normalised one, so the unknown member is already gone when read back.
  EXPECT_FALSE(get_population_type_by_name("Fish")->contains("note"));
  EXPECT_EQ(get_population_type_by_name("nobody"), std::nullopt);
  const auto listed = list_population_types();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Fish");
  EXPECT_EQ(listed[1].description, "due");
  EXPECT_TRUE(delete_population_type("Fish"));
  EXPECT_FALSE(delete_population_type("Fish"));
}

TEST_F(UserDataStoreTest, BuiltInHudRowsAreSeededAndProtected) {
  const auto active = get_active_layout();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->profile_name, BUILTIN_LAYOUT_PROFILE);
  EXPECT_TRUE(active->is_builtin);
  EXPECT_EQ(active->rows, DEFAULT_ROWS);
  EXPECT_EQ(get_template(BUILTIN_TEMPLATE_PREFLOP)->tiles, DEFAULT_POPUP_TEMPLATES[0]["tiles"]);
  EXPECT_EQ(get_multi_template(BUILTIN_MULTI_CBET_DEFENSE)->stat_ids.size(), 4u);

  // Seeding again changes nothing and keeps one active profile.
  save_layout("Mine", DEFAULT_ROWS);
  // Saving a profile does not activate it; that takes this separate call.
  ASSERT_TRUE(set_active_layout("Mine"));
  {
    auto conn = get_postgres_connection();
    // Seeding works on the caller's connection, and the caller commits.
    seed_hud_builtins(*conn);
    conn->commit();
  }
  EXPECT_EQ(get_active_layout()->profile_name, "Mine");
  // The built-in profile and "Mine": seeding did not add a second built-in row.
  EXPECT_EQ(count("hud_layouts"), 2);

  const std::string builtin(BUILTIN_LAYOUT_PROFILE);
  EXPECT_FALSE(delete_layout(builtin));
  EXPECT_FALSE(rename_layout(builtin, "Other"));
  EXPECT_FALSE(delete_template(BUILTIN_TEMPLATE_POSTFLOP));
  EXPECT_FALSE(rename_multi_template(BUILTIN_MULTI_3BET_DEFENSE, "X"));
  struct Rename {
    const char* from;
    const char* to;
    bool ok;
  };
  // Run in order, as the last two depend on each other. Refused are a name equal to the old one
  // after trimming, a blank one, one already taken, and an unknown source. Then "Mine" becomes
  // "Other" and goes back, so later checks still find it.
  const Rename renames[] = {{"Mine", " Mine ", false},        {"Mine", " ", false},
                            {"Mine", builtin.c_str(), false}, {"Nope", "Other", false},
                            {"Mine", " Other ", true},        {"Other", "Mine", true}};
  for (const auto& r : renames)
    EXPECT_EQ(rename_layout(r.from, r.to), r.ok) << r.from << " -> " << r.to;

  EXPECT_FALSE(set_active_layout("Nope"));
  // A failed activation must not clear the current one.
  EXPECT_EQ(get_active_layout()->profile_name, "Mine");
  const auto listed = list_layouts();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].profile_name, "Mine");
  EXPECT_TRUE(listed[0].is_active);

  // Deleting the active profile makes the built-in one active.
  EXPECT_TRUE(delete_layout("Mine"));
  EXPECT_EQ(get_active_layout()->profile_name, builtin);

  // Saved under its own name with the default flag, a built-in row becomes
  // ordinary; then with no built-in left the first by name is activated, and
  // the last row always stays.
  save_layout(builtin, DEFAULT_ROWS);
  // "b" is saved before "a", so activating "a" later proves that the choice goes by name and not
  // by age.
  save_layout("b", J("[]"));
  save_layout("a", J(R"([{"label": " R "}])"));
  // Rows are normalised on saving: the label is trimmed, and missing visibility and stats get
  // defaults.
  EXPECT_EQ(get_layout("a")->rows, J(R"([{"label": "R", "visibility": "always", "stats": []}])"));
  EXPECT_FALSE(get_layout("a")->is_active);
  EXPECT_TRUE(delete_layout(builtin));
  EXPECT_EQ(get_active_layout()->profile_name, "a");
  EXPECT_TRUE(delete_layout("b"));
  // "a" is the only row left, so the deletion is refused and the count stays 1.
  EXPECT_FALSE(delete_layout("a"));
  EXPECT_EQ(count("hud_layouts"), 1);
  EXPECT_EQ(error_of([] { save_layout(" ", J("[]")); }), "Nome profilo obbligatorio.");
  EXPECT_EQ(error_of([] { save_layout("x", J("{}")); }),
            "Il layout deve essere una lista di righe.");
}

TEST_F(UserDataStoreTest, TemplatesStoreValidatedFormsAndListBuiltInsFirst) {
  EXPECT_EQ(error_of([] { save_template(" ", 3, J("[]")); }), "Nome template obbligatorio.");
  // A boolean would convert to 1 in C++, so it has to be refused explicitly.
  EXPECT_EQ(error_of([] { save_template("T", true, J(R"([{"stat_id": "vpip"}])")); }),
            "'columns' deve essere un intero (ricevuto True).");
  const auto id =
      save_template(" Mine ", "2", J(R"([{"stat_id": " vpip ", "row": 1.9, "col": 1}])"));
  // The column count may come as text, as in the "2" above, and a fractional row is cut, not
  // rounded: 1.9 becomes 1.
  EXPECT_EQ(save_template("Mine", 3, J(R"([{"stat_id": "pfr", "row": 1.9, "col": 2}])")), id);
  const auto mine = get_template("Mine");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->columns, 3);
  EXPECT_EQ(mine->tiles, J(R"([{"stat_id": "pfr", "row": 1, "col": 2}])"));
  EXPECT_FALSE(mine->is_builtin);
  EXPECT_EQ(get_template("nope"), std::nullopt);
  const auto tiles = list_templates();
  // Two built-in templates plus "Mine", which comes last because built-in rows are listed first.
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0].template_name, BUILTIN_TEMPLATE_POSTFLOP);
  EXPECT_EQ(tiles[2].template_name, "Mine");
  EXPECT_TRUE(rename_template("Mine", "Yours"));
  EXPECT_TRUE(delete_template("Yours"));

  EXPECT_EQ(error_of([] { save_multi_template("M", J("[]")); }),
            "'stat_ids' non puo' essere vuoto.");
  save_multi_template("M", J(R"([" vpip", "vpip"])"));
  // Ids are trimmed but not made unique, so " vpip" and "vpip" stay as two entries.
  EXPECT_EQ(get_multi_template("M")->stat_ids, (std::vector<std::string>{"vpip", "vpip"}));
  const auto multis = list_multi_templates();
  ASSERT_EQ(multis.size(), 3u);
  EXPECT_TRUE(multis[0].is_builtin);
  EXPECT_EQ(multis[2].template_name, "M");
  EXPECT_TRUE(delete_multi_template("M"));
  EXPECT_TRUE(delete_multi_template(BUILTIN_MULTI_3BET_DEFENSE) == false);
}

TEST_F(UserDataStoreTest, PreferencesRoundTripAndSurviveADeadServer) {
  EXPECT_EQ(get_preference("last_import_directory", "C:/hh"), "C:/hh");
  set_preference("last_import_directory", "D:/mani più vecchie");
  set_preference("auto_import.networks", J(R"({"pokerstars": true})"));
  // A string of digits must come back as a string, not as the number 2024.
  set_preference("n", "2024");
  EXPECT_EQ(get_preference("last_import_directory"), "D:/mani più vecchie");
  EXPECT_EQ(get_preference("auto_import.networks"), J(R"({"pokerstars": true})"));
  EXPECT_EQ(get_preference("n"), "2024");
  {
    auto conn = get_postgres_connection();
    // The value is stored as a JSON string, hence the quotes, with "ù"-like letters kept as they
    // are and not escaped.
    EXPECT_EQ(conn->exec("SELECT setting_value::text FROM user_preferences WHERE setting_key = "
                         "'last_import_directory'")
                  .scalar<std::string>(),
              "\"D:/mani più vecchie\"");
  }
  delete_preference("n");
  // Deleting a key that was never set is not an error.
  delete_preference("never set");
  // Without a default, a missing key reads as JSON null.
  EXPECT_EQ(get_preference("n"), nullptr);

  with_dead_server([] {
    // The key does have a stored value, so getting 7 shows that the default also covers a failed
    // connection. Writes and deletes return without throwing, and the readers give empty results.
    EXPECT_EQ(get_preference("auto_import.networks", 7), 7);
    set_preference("x", 1);
    delete_preference("x");
    EXPECT_EQ(get_active_layout(), std::nullopt);
    EXPECT_EQ(get_template(BUILTIN_TEMPLATE_PREFLOP), std::nullopt);
    EXPECT_TRUE(list_multi_templates().empty());
  });
  // With the port restored, the stored value is reachable again and unchanged.
  EXPECT_EQ(get_preference("auto_import.networks"), J(R"({"pokerstars": true})"));
}

}  // namespace
}  // namespace velmarn
