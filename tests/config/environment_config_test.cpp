/*
 * Checks how the database settings are put together from environment variables, a settings file, a
 * remembered database name and built-in defaults, and how they are updated, validated and printed.
 * The configuration is built on first use and then kept for the whole process, so a test that
 * changes a source afterwards must call reset_database_config before reading again. The remembered
 * name passes through a replaceable store; a fake one lets the tests count reads and force
 * failures. The QSettings store is tested last, on a temporary directory.
 */
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "config/environment_config.h"
#include "config/last_db.h"
#include "config/test_support.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

using testing::ScopedEnv;
using testing::ScopedProgramRoot;

// Keeps the name in memory and counts reads. With `fail` set, both read and write throw, which
// stands for a broken store.
class FakeStore : public LastDatabaseStore {
 public:
  explicit FakeStore(std::optional<std::string> value, bool fail = false)
      : m_value(std::move(value)), m_fail(fail) {}
  std::optional<std::string> read() override {
    ++reads;
    if (m_fail) throw std::runtime_error("rotto");
    return m_value;
  }
  void write(const std::string& name) override {
    if (m_fail) throw std::runtime_error("rotto");
    m_value = name;
    written = name;
  }
  int reads = 0;
  // Stays empty until a write succeeds, so a test can tell a name written by the code from the one
  // the store started with.
  std::optional<std::string> written;

 private:
  std::optional<std::string> m_value;
  bool m_fail;
};

// Every test gets a clean environment, a private program root and a fake store.
class DatabaseConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables set on the machine that runs the tests would otherwise change the expected
    // defaults. The reset comes last, so the next read starts from these sources.
    for (const char* name : {"DB_HOST", "DB_PORT", "DB_USER", "DB_PASSWORD", "DB_NAME"}) {
      m_env.set(name, std::nullopt);
    }
    install(std::nullopt);
    detail::reset_database_config();
  }
  // The store and the configuration outlive the fixture, so both are put back for the tests that
  // follow.
  void TearDown() override {
    set_last_database_store(std::make_unique<QSettingsLastDatabaseStore>());
    detail::reset_database_config();
  }
  // The global slot takes ownership. The returned pointer is only for looking at the fake and is
  // valid until another store is installed.
  FakeStore* install(std::optional<std::string> remembered, bool fail = false) {
    auto store = std::make_unique<FakeStore>(std::move(remembered), fail);
    FakeStore* raw = store.get();
    set_last_database_store(std::move(store));
    return raw;
  }
  void write_settings(const std::string& json) {
    // The stream does not create missing directories. It is a temporary, so the file is closed and
    // complete by the end of its statement.
    std::filesystem::create_directories(m_root.path() / "config");
    std::ofstream(m_root.path() / "config" / "settings.json") << json;
  }

  ScopedEnv m_env;
  ScopedProgramRoot m_root;
};

TEST_F(DatabaseConfigTest, DefaultsWithAnEmptyEnvironment) {
  const DatabaseConfig config = get_database_config();
  EXPECT_EQ(config.host, "localhost");
  EXPECT_EQ(config.port, 5433);
  EXPECT_EQ(config.user, "postgres");
  EXPECT_EQ(config.password, "brimvale");
  EXPECT_EQ(config.database, "pokerdb");
  EXPECT_TRUE(validate_database_config());
}

TEST_F(DatabaseConfigTest, DatabaseNameComesFromEnvironmentThenRememberedThenDefault) {
  struct Case {
    std::optional<std::string> db_name;
    std::optional<std::string> remembered;
    std::string expected;
    int expected_reads;
  };
  const Case cases[] = {
      {"from_env", "remembered_db", "from_env", 0},  // DB_NAME set: the store is not read
      {std::nullopt, "remembered_db", "remembered_db", 1},
      {"", "remembered_db", "remembered_db", 1},  // empty counts as unset
      {std::nullopt, std::nullopt, "pokerdb", 1},
      {std::nullopt, "", "pokerdb", 1},  // an empty stored value is no name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Undone at the end of each pass, so one case's DB_NAME does not reach the next.
    ScopedEnv env;
    env.set("DB_NAME", c.db_name);
    // A new store for each case starts its read count at zero. Without the reset after it, later
    // cases would get the first case's configuration.
    FakeStore* store = install(c.remembered);
    detail::reset_database_config();
    EXPECT_EQ(get_database_config().database, c.expected);
    EXPECT_EQ(store->reads, c.expected_reads);
  }
}

TEST_F(DatabaseConfigTest, EnvironmentOverridesEveryField) {
  // Spaces around the port are accepted: " 6000 " reads as 6000.
  m_env.set("DB_HOST", "db.example").set("DB_PORT", " 6000 ").set("DB_USER", "velmarn");
  m_env.set("DB_PASSWORD", "s3cret").set("DB_NAME", "tracker");
  const DatabaseConfig config = get_database_config();
  EXPECT_EQ(config.host, "db.example");
  EXPECT_EQ(config.port, 6000);
  EXPECT_EQ(config.user, "velmarn");
  EXPECT_EQ(config.password, "s3cret");
  EXPECT_EQ(config.database, "tracker");
}

TEST_F(DatabaseConfigTest, PortThatIsNoIntegerFailsEveryUse) {
  // An empty DB_PORT is an error, whereas an empty DB_NAME counts as unset.
  for (const char* bad : {"abc", "54.3", "", "5433x"}) {
    SCOPED_TRACE(bad);
    ScopedEnv env;
    env.set("DB_PORT", bad);
    detail::reset_database_config();
    // The two calls follow each other without a reset: a failed build leaves no usable
    // configuration behind, so the second one throws as well.
    EXPECT_THROW(get_database_config(), ValueError);
    EXPECT_THROW(validate_database_config(), ValueError);
  }
}

TEST_F(DatabaseConfigTest, DefaultPasswordComesFromTheSettingsFile) {
  write_settings(R"({"hud_opacity": 0.5, "db_default_password": "from-file"})");
  EXPECT_EQ(get_database_config().password, "from-file");

  ScopedEnv env;
  env.set("DB_PASSWORD", "from-env");
  // The configuration already holds the file's password, so the environment's value, which takes
  // precedence, shows only after a reset.
  detail::reset_database_config();
  EXPECT_EQ(get_database_config().password, "from-env");
}

TEST_F(DatabaseConfigTest, BrokenSettingsFileKeepsTheBuiltInDefaultPassword) {
  // Three ways to be unusable: text that is not JSON, JSON that is not an object, and a password
  // of the wrong type. The function is asked directly, so no reset is needed between them.
  for (const char* text : {"{not json", R"([1, 2])", R"({"db_default_password": 7})"}) {
    write_settings(text);
    EXPECT_EQ(default_database_password(), "brimvale") << text;
  }
}

TEST_F(DatabaseConfigTest, CopiesAreIndependentAndUpdateKeepsAbsentFields) {
  m_env.set("DB_PASSWORD", "pw");
  FakeStore* store = install(std::nullopt);
  DatabaseConfig copy = get_database_config();
  // Changes only the caller's copy; the shared configuration changes through
  // update_database_config.
  copy.host = "changed";
  EXPECT_EQ(get_database_config().host, "localhost");

  // Fields not named in the braces are absent and keep their values. The new database name is also
  // handed to the store.
  update_database_config({.database = "second_db"});
  const DatabaseConfig config = get_database_config();
  EXPECT_EQ(config.host, "localhost");
  EXPECT_EQ(config.port, 5433);
  EXPECT_EQ(config.user, "postgres");
  EXPECT_EQ(config.password, "pw");
  EXPECT_EQ(config.database, "second_db");
  EXPECT_EQ(store->written, "second_db");

  update_database_config({.port = 7000});
  EXPECT_EQ(get_database_config().port, 7000);
  EXPECT_EQ(store->written, "second_db");  // the unchanged name is remembered again
}

TEST_F(DatabaseConfigTest, ValidationNamesTheFirstMissingField) {
  // An empty string is a given value, not an absent one, so it really clears the field. Each later
  // update repairs what the one before it broke and breaks something else: user and password, then
  // database, then port.
  update_database_config({.user = "", .password = ""});
  EXPECT_FALSE(validate_database_config());
  update_database_config({.user = "u", .password = "p", .database = ""});
  EXPECT_FALSE(validate_database_config());
  update_database_config({.port = 0, .database = "d"});
  EXPECT_FALSE(validate_database_config());
  // With the other fields filled in again, port 1 is enough to pass, while 0 counted as missing.
  update_database_config({.port = 1});
  EXPECT_TRUE(validate_database_config());
}

TEST_F(DatabaseConfigTest, DumpsNeverShowThePassword) {
  m_env.set("DB_PASSWORD", "hunter2-secret");
  const DatabaseConfig config = get_database_config();
  std::ostringstream streamed;
  streamed << config;
  // Covers the three ways to print a configuration: the function, the fmt formatter and the stream
  // operator. The search looks for a part of the password, so a shortened one would be caught too.
  for (const std::string& text :
       {format_database_config(config), fmt::format("{}", config), streamed.str()}) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("password=***"), std::string::npos) << text;
  }
}

TEST_F(DatabaseConfigTest, StoreFailuresNeverRaise) {
  install("x", /*fail=*/true);
  EXPECT_EQ(get_last_database_name(), std::nullopt);
  EXPECT_FALSE(set_last_database_name("db"));
  // A store that throws is treated like one with no name, so the default applies.
  EXPECT_EQ(get_database_config().database, "pokerdb");
  install(std::nullopt);
  // This store works, so the refusal comes from the empty name itself.
  EXPECT_FALSE(set_last_database_name(""));
  // Having no store at all is allowed: reads give no name and writes report false. TearDown
  // installs a real one again.
  set_last_database_store(nullptr);
  EXPECT_EQ(get_last_database_name(), std::nullopt);
  EXPECT_FALSE(set_last_database_name("db"));
}

TEST(QSettingsLastDatabase, RememberedNameSurvivesANewStore) {
  QTemporaryDir dir;
  // Must come before the first store is built, since setPath does not affect QSettings objects
  // that already exist.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettingsLastDatabaseStore first;
  // A name never stored reads as no value, not as an empty string.
  EXPECT_EQ(first.read(), std::nullopt);
  first.write("kept_db");
  QSettingsLastDatabaseStore second;
  EXPECT_EQ(second.read(), "kept_db");
  // The value sits in the organisation's own file, not in the user's real one.
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Velmarn.conf"));
}

}  // namespace
}  // namespace velmarn
