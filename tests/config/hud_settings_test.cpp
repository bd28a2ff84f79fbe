/*
 * Exercises the round trip of the HUD settings between memory and `config/settings.json`: defaults
 * and conversions on load, merging on save, setting aside text that holds no settings, and the
 * shared instance. A typical test writes raw bytes, calls load or save, then looks at the fields
 * or reads the file back as text or JSON. Each test has its own fixture object and program root,
 * so a file left by one is not the starting point of the next.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/hud_settings.h"
#include "config/test_support.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

// The fixture makes no file or folder by itself; only write() does, so a test that skips it starts
// with both missing.
class HudSettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return m_root.path() / "config" / "settings.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    // Binary mode keeps bytes such as 0xff and line ends unchanged. The temporary stream closes at
    // the end of the statement, so the text is on disk before the next load.
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  testing::ScopedProgramRoot m_root;
};

TEST_F(HudSettingsTest, MissingOrMalformedFileGivesDefaults) {
  // The null pointer means no file and must come first, because later rounds leave one behind. The
  // cast gives the list a single element type; a bare nullptr beside string literals would not
  // compile. The rest are broken syntax, an array instead of an object, and invalid UTF-8.
  for (const char* text : {static_cast<const char*>(nullptr), "{oops", "[1, 2]", "\xff\xfe{}"}) {
    if (text) write(text);
    const HUDSettings s = HUDSettings::load();
    EXPECT_DOUBLE_EQ(s.hud_opacity, 0.92);
    EXPECT_EQ(s.hud_font_size, 11);
    EXPECT_EQ(s.hud_min_sample, 20);
    EXPECT_FALSE(s.hud_autostart_on_import);
    EXPECT_EQ(s.hh_directory, "");
    EXPECT_DOUBLE_EQ(s.hh_scan_interval, 1.0);
    EXPECT_EQ(s.color_threshold("vpip", "red"), 60);
    EXPECT_EQ(s.color_threshold("wsd", "yellow"), 45);
  }
}

TEST_F(HudSettingsTest, ValuesAreConvertedToTheirFieldTypes) {
  // Numeric strings are parsed, 13.9 is cut to 13 rather than rounded to 14, and the number 1
  // becomes true.
  write(R"({"hud_opacity": "0.5", "hud_font_size": 13.9, "hud_min_sample": "40",
            "hud_autostart_on_import": 1, "hh_directory": "C:/mani", "hh_scan_interval": 0.01,
            "hud_color_thresholds": {"vpip": {"red": 55}}})");
  const HUDSettings s = HUDSettings::load();
  EXPECT_DOUBLE_EQ(s.hud_opacity, 0.5);
  EXPECT_EQ(s.hud_font_size, 13);
  EXPECT_EQ(s.hud_min_sample, 40);
  EXPECT_TRUE(s.hud_autostart_on_import);
  EXPECT_EQ(s.hh_directory, "C:/mani");
  EXPECT_DOUBLE_EQ(s.hh_scan_interval, 0.1);  // raised to the floor
  EXPECT_EQ(s.color_threshold("vpip", "red"), 55);
  EXPECT_EQ(s.color_threshold("pfr", "red"), std::nullopt);  // the stored map replaces the default
}

TEST_F(HudSettingsTest, ValueThatCannotBeConvertedFailsTheLoad) {
  // An absent key takes its default, but a key present with null fails. The string "11.5" is
  // refused for an integer field even though the number 13.9 is accepted.
  for (const char* text : {R"({"hud_opacity": "opaca"})", R"({"hud_font_size": "11.5"})",
                           R"({"hud_min_sample": null})", R"({"hh_scan_interval": [1]})"}) {
    write(text);
    EXPECT_THROW(HUDSettings::load(), ValueError) << text;
  }
}

TEST_F(HudSettingsTest, SaveMergesIntoTheFileKeepingForeignKeysInPlace) {
  write(R"({"hud_board_region": [10, 20, 300, 90], "hud_opacity": 0.5, "città": "Napoli"})");
  HUDSettings s = HUDSettings::load();
  EXPECT_DOUBLE_EQ(s.hud_opacity, 0.5);
  EXPECT_EQ(s.hud_font_size, 11);
  s.hud_font_size = 14;
  s.hh_directory = "D:/storie/è";
  s.save();

  const std::string saved = read();
  // The ordered type keeps keys as they stand in the file; plain nlohmann::json would sort them
  // and hide a change of order.
  const auto doc = nlohmann::ordered_json::parse(saved);
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  // Keys already in the file keep their places, so hud_opacity stays second. The settings that
  // were absent follow in a fixed order.
  const std::vector<std::string> expected = {
      "hud_board_region",     "hud_opacity",    "città",
      "hud_font_size",        "hud_min_sample", "hud_autostart_on_import",
      "hud_color_thresholds", "hh_directory",   "hh_scan_interval"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(doc["hud_board_region"], nlohmann::ordered_json::parse("[10, 20, 300, 90]"));
  EXPECT_NE(saved.find("\n  \"hud_opacity\": 0.5,\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"D:/storie/è\""), std::string::npos);  // non-ASCII written as is
  EXPECT_NE(saved.find("\"red\": 60"), std::string::npos);      // integers stay integers

  const HUDSettings again = HUDSettings::load();
  EXPECT_EQ(again.hud_font_size, 14);
  EXPECT_EQ(again.hh_directory, "D:/storie/è");
}

TEST_F(HudSettingsTest, SaveOverwritesACorruptFileAndCreatesAMissingOne) {
  write("{broken");
  HUDSettings().save();
  // Seven is the number of settings keys alone, so nothing of the broken text was merged.
  EXPECT_EQ(nlohmann::ordered_json::parse(read()).size(), 7u);
  EXPECT_TRUE(std::filesystem::exists(file().parent_path() / "settings.json.bak"));
  // Removing the whole folder makes the next save create that too.
  std::filesystem::remove_all(file().parent_path());
  HUDSettings().save();
  EXPECT_EQ(nlohmann::ordered_json::parse(read()).size(), 7u);
}

TEST_F(HudSettingsTest, AFileThatHoldsTextButNoSettingsIsKeptAsideBeforeASave) {
  namespace fs = std::filesystem;
  struct Case {
    const char* text;
    std::optional<std::string> problem;  // told at opening
  };
  const Case cases[] = {
      {R"({"db_default_password": "segreta", )", "non è un JSON valido"},
      {R"(["db_default_password", "segreta"])", "non contiene un oggetto JSON"},
      {"\xff\xfe{}", "non è un JSON valido"},
      {" \n\t", std::nullopt},  // nothing of the user's: simply replaced
  };
  for (const Case& c : cases) {
    // Backups from the previous case would shift the numbering, so each case starts with an empty
    // place.
    fs::remove_all(file().parent_path());
    write(c.text);
    const auto problem = settings_file_problem();
    // Both sides must agree before the block below dereferences them.
    ASSERT_EQ(problem.has_value(), c.problem.has_value()) << c.text;
    if (problem) {
      EXPECT_EQ(problem->reason, *c.problem);
      EXPECT_TRUE(problem->kept_aside_on_save);
    }
    // Twice: a second copy never replaces the first.
    for (const char* bak : {"settings.json.bak", "settings.json.bak.1"}) {
      // The first save left valid JSON, so the bad text has to be written again. With `.bak`
      // taken, the second copy must go to `.bak.1`.
      write(c.text);
      std::string error;
      fs::path aside;
      ASSERT_TRUE(HUDSettings().save(&error, &aside)) << error;
      EXPECT_EQ(nlohmann::ordered_json::parse(read()).size(), 7u);
      if (c.problem) {
        EXPECT_EQ(aside, file().parent_path() / bak);
        std::ifstream kept(aside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.text);
      } else {
        EXPECT_TRUE(aside.empty());
        EXPECT_FALSE(fs::exists(file().parent_path() / bak));
      }
    }
  }
}

TEST_F(HudSettingsTest, AFolderInPlaceOfTheFileIsToldAndLeftAlone) {
  // The inner folder makes the directory non-empty, so removing or replacing it would be noticed
  // at the end.
  std::filesystem::create_directories(file() / "inside");
  const auto problem = settings_file_problem();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->reason, "è una cartella");
  EXPECT_FALSE(problem->kept_aside_on_save);
  EXPECT_DOUBLE_EQ(HUDSettings::load().hud_opacity, 0.92);
  std::string error;
  std::filesystem::path aside;
  EXPECT_FALSE(HUDSettings().save(&error, &aside));
  EXPECT_NE(error.find("è una cartella"), std::string::npos) << error;
  // Nothing was moved, so no backup path may be reported.
  EXPECT_TRUE(aside.empty());
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
}

TEST_F(HudSettingsTest, TheFileAndTheFolderTheSaveCreatesAreTheOwnersOnly) {
  namespace fs = std::filesystem;
  HUDSettings().save();
  EXPECT_EQ(fs::status(file().parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // A file written world-readable by an older version is replaced by a private one.
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  HUDSettings().save();
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HudSettingsTest, SaveLeavesAnUnreadableFileAlone) {
  // Root ignores permission bits, so the file would still be readable and the case would not
  // arise.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write(R"({"keep": true})");
  std::filesystem::permissions(file(), std::filesystem::perms::none);
  HUDSettings().save();
  // Access must come back before read(), which would otherwise return an empty string.
  std::filesystem::permissions(file(), std::filesystem::perms::owner_all);
  EXPECT_EQ(read(), R"({"keep": true})");
}

TEST_F(HudSettingsTest, SharedInstanceIsReplacedOnlyByReload) {
  write(R"({"hud_min_sample": 33})");
  auto first = get_hud_settings();
  EXPECT_EQ(first->hud_min_sample, 33);
  // This compares pointers: the second call must return the same object, not merely equal values.
  EXPECT_EQ(get_hud_settings(), first);
  write(R"({"hud_min_sample": 44})");
  // The file has changed, but the shared instance is not read again until the reload below.
  EXPECT_EQ(get_hud_settings()->hud_min_sample, 33);
  auto second = reload_hud_settings();
  EXPECT_EQ(second->hud_min_sample, 44);
  EXPECT_EQ(get_hud_settings(), second);
  EXPECT_EQ(first->hud_min_sample, 33);  // a held instance keeps its values
}

}  // namespace
}  // namespace velmarn
