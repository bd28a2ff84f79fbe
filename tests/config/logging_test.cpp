/*
 * Checks logging set-up from outside and from inside. The ProbeRun tests start a separate program
 * under a controlled environment, then compare its output streams and log files with the expected
 * text. The later tests call the set-up, formatter, document reader and rotating handler directly
 * in this process. Program roots are private to a test, but runs within one test share theirs, so
 * log files grow from run to run unless the test removes them.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/_log_document.h"
#include "config/_log_formatter.h"
#include "config/_log_handlers.h"
#include "config/logging_config.h"
#include "config/test_support.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using logging_internal::LogConfigError;
using logging_internal::LoggingSetup;
using logging_internal::PercentFormatter;

// A path that cannot be opened gives an empty string, not an error, so checking that some text is
// absent also succeeds when the file does not exist.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The final line break adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
// The line counts below depend on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The line as the fallback writes it, without the leading "[time] ".
std::string tail(std::string_view level, std::string_view logger, std::string_view func,
                 std::string_view message) {
  // The widths are minimums: INFO is padded to eight characters, while a longer name would push
  // the columns right instead of being cut.
  return fmt::format("{:<8} | {:<25} | {:<20} | {}", level, logger, func, message);
}

bool has_time_stamp(const std::string& line) {
  // "[2026-12-21 14:09:59,600] "
  if (line.size() < 26 || line[0] != '[' || line[24] != ']' || line[25] != ' ') return false;
  // The pattern's 23 characters fill positions 1 to 23 after the bracket, which is why the closing
  // bracket is at 24 and the space at 25. The size check above keeps these reads inside the line.
  const std::string pattern = "dddd-dd-dd dd:dd:dd,ddd";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = line[i + 1];
    // The cast is needed because std::isdigit is undefined for negative values, which the bytes of
    // non-ASCII text can be where char is signed.
    if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != pattern[i]) {
      return false;
    }
  }
  return true;
}

// Runs the probe in a fresh process with a private program root.
class ProbeRun : public ::testing::Test {
 protected:
  struct Output {
    std::string out, err;
  };
  // `env` goes into the command as shell text, so a caller must quote values that may contain
  // spaces. Each call overwrites stdout.txt and stderr.txt, and the returned strings hold the
  // output of that run alone.
  Output run(const std::string& mode, const std::string& env) {
    const fs::path out = m_root.path() / "stdout.txt";
    const fs::path err = m_root.path() / "stderr.txt";
    // Starting from `/` keeps relative paths independent of the test's working directory. The `-u`
    // options drop settings inherited from the developer's shell, and the caller's assignments
    // come after them, so they take effect.
    const std::string command = fmt::format(
        "cd / && env -u POKER_LOG_DIR -u POKER_LOG_LEVEL -u POKER_ENABLE_PERFORMANCE_LOG "
        "-u DB_PASSWORD -u DB_NAME XDG_CONFIG_HOME='{}' {} '{}' '{}' {} >'{}' 2>'{}'",
        m_root.path().string(), env, VELMARN_LOG_PROBE, m_root.path().string(), mode, out.string(),
        err.string());
    // An ASSERT cannot be used here because it returns without a value, and this method must
    // return its output. A probe that fails is still reported.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return {slurp(out), slurp(err)};
  }
  fs::path logs() const { return m_root.path() / "logs"; }
  // The document takes effect at the next run(); writing again replaces the earlier text.
  void write_document(const std::string& json) {
    std::ofstream(m_root.path() / "logging_config.json") << json;
  }

  testing::ScopedProgramRoot m_root;
};

TEST_F(ProbeRun, FallbackRoutesEachLevelToItsDestinationsInTheExactFormat) {
  const Output output = run("levels", "POKER_LOG_LEVEL=DEBUG");
  const std::string debug = slurp(logs() / "debug.log");
  const std::string errors = slurp(logs() / "errors.log");

  struct Expect {
    std::string_view level, message;
    bool on_stdout, in_debug, in_errors;
  };
  // Standard output starts at WARNING, errors.log at ERROR, and debug.log takes everything. A
  // WARNING therefore appears in two places and an ERROR in three.
  const Expect expects[] = {
      {"DEBUG", "debug line è", false, true, false},   {"INFO", "info line", false, true, false},
      {"WARNING", "warning line", true, true, false},  {"ERROR", "error line", true, true, true},
      {"CRITICAL", "critical line", true, true, true},
  };
  // "probe.early" is created before set-up, so these rows also show that an existing logger is
  // routed like one requested later.
  for (std::string_view logger : {"probe.early", "RangeAnalyzer", "probe.late"}) {
    for (const auto& e : expects) {
      // The time stamp varies, so only the rest is searched for. The line break pins the end of
      // the message.
      const std::string line = tail(e.level, logger, "run_levels", e.message) + "\n";
      SCOPED_TRACE(line);
      EXPECT_EQ(output.out.find(line) != std::string::npos, e.on_stdout);
      EXPECT_EQ(debug.find(line) != std::string::npos, e.in_debug);
      EXPECT_EQ(errors.find(line) != std::string::npos, e.in_errors);
    }
  }
  for (const auto& text : {output.out, debug, errors}) {
    for (const auto& line : lines_of(text)) EXPECT_TRUE(has_time_stamp(line)) << line;
  }
  // Three loggers with five levels make 15, so a line written twice would show here.
  EXPECT_EQ(lines_of(debug).size(), 15u);
  EXPECT_EQ(output.err, "");
  // Log lines carry player names and hand texts: the folder and files are the owner's.
  EXPECT_EQ(fs::status(logs()).permissions(), fs::perms::owner_all);
  for (const char* file : {"debug.log", "errors.log"}) {
    EXPECT_EQ(fs::status(logs() / file).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << file;
  }

  run("levels", "POKER_LOG_LEVEL=DEBUG");  // a second run appends
  EXPECT_EQ(lines_of(slurp(logs() / "debug.log")).size(), 30u);
}

TEST_F(ProbeRun, UnknownLevelGivesInfoAndLogFolderFollowsTheEnvironment) {
  const fs::path elsewhere = m_root.path() / "altrove" / "log";
  // "verbose" is no known level, so the debug line must vanish and the info line stay.
  run("levels", fmt::format("POKER_LOG_LEVEL=verbose POKER_LOG_DIR='{}'", elsewhere.string()));
  const std::string debug = slurp(elsewhere / "debug.log");
  EXPECT_EQ(debug.find("debug line"), std::string::npos);
  EXPECT_NE(debug.find(tail("INFO", "probe.late", "run_levels", "info line")), std::string::npos);
  // The default folder must not even be created when the environment names another.
  EXPECT_FALSE(fs::exists(logs()));
}

TEST_F(ProbeRun, LogsThatCannotBeWrittenBesideTheProgramGoToTheUsersStateFolder) {
  // A file where the folder should be stops even root from writing there.
  std::ofstream(logs()) << "not a folder";
  const fs::path state = m_root.path() / "state";
  const Output output = run("levels", fmt::format("XDG_STATE_HOME='{}'", state.string()));
  const fs::path moved = state / "velmarn" / "logs";
  EXPECT_NE(slurp(moved / "debug.log").find(tail("INFO", "probe.late", "run_levels", "info line")),
            std::string::npos);
  EXPECT_NE(output.out.find("Cartella di log " + logs().string() + " non scrivibile"),
            std::string::npos)
      << output.out;
  EXPECT_NE(output.out.find("i log sono in " + moved.string()), std::string::npos);
  // The obstacle itself must be left untouched.
  EXPECT_EQ(slurp(logs()), "not a folder");
  // Both created levels are checked, since a private inner folder alone would leave its parent
  // open.
  for (const fs::path& dir : {state / "velmarn", moved}) {
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << dir;
  }
}

// The file names given here are not the ones used: the tests find the output in debug.log,
// errors.log and performance.log. RangeAnalyzer asks for ERROR here, so a DEBUG line from it shows
// that the environment's level won.
constexpr const char* DOCUMENT = R"({
  "version": 1,
  "disable_existing_loggers": false,
  "formatters": {
    "detailed": {"format": "%(levelname)s|%(name)s|%(funcName)s|%(message)s"},
    "simple": {"format": "%(message)s"}
  },
  "handlers": {
    "console": {"class": "logging.StreamHandler", "level": "ERROR", "formatter": "simple",
                "stream": "ext://sys.stdout"},
    "file_debug": {"class": "logging.handlers.RotatingFileHandler", "level": "DEBUG",
                   "formatter": "detailed", "filename": "ignored.log", "maxBytes": 1048576,
                   "backupCount": 3, "encoding": "utf-8"},
    "file_errors": {"class": "logging.FileHandler", "level": "ERROR", "formatter": "detailed",
                    "filename": "ignored_too.log", "encoding": "utf-8"},
    "file_performance": {"class": "logging.FileHandler", "level": "DEBUG",
                         "formatter": "detailed", "filename": "perf.log"}
  },
  "loggers": {
    "RangeAnalyzer": {"level": "ERROR", "handlers": ["file_debug", "file_performance"],
                      "propagate": false},
    "probe": {"level": "INFO", "handlers": ["file_errors", "file_performance"]}
  },
  "root": {"level": "WARNING", "handlers": ["console"]}
})";

TEST_F(ProbeRun, DocumentIsAppliedWithoutThePerformanceHandler) {
  write_document(DOCUMENT);
  const Output output = run("levels", "POKER_LOG_LEVEL=debug");
  const std::string debug = slurp(logs() / "debug.log");
  const std::string errors = slurp(logs() / "errors.log");

  // The requested level replaces the document's for the main loggers.
  EXPECT_NE(debug.find("DEBUG|RangeAnalyzer|run_levels|debug line è\n"), std::string::npos);
  EXPECT_EQ(lines_of(debug).size(), 5u);  // RangeAnalyzer only; it does not propagate
  // "probe.late" inherits INFO from "probe" and propagates to the console.
  EXPECT_NE(errors.find("ERROR|probe.late|run_levels|error line\n"), std::string::npos);
  EXPECT_EQ(errors.find("debug line"), std::string::npos);
  // Only probe.early and probe.late reach this handler, each with its ERROR and CRITICAL lines.
  EXPECT_EQ(lines_of(errors).size(), 4u);
  // The console handler's own level is ERROR, so warnings stop there. The two pairs come from the
  // two probe loggers; RangeAnalyzer does not propagate and is missing.
  EXPECT_EQ(output.out, "error line\ncritical line\nerror line\ncritical line\n");
  EXPECT_EQ(slurp(logs() / "performance.log"), "");
  EXPECT_FALSE(fs::exists(m_root.path() / "perf.log"));
}

TEST_F(ProbeRun, PerformanceSwitchKeepsThePerformanceHandler) {
  write_document(DOCUMENT);
  // The switch is spelled `True`, so a capital letter must be accepted. Each logger then drops its
  // debug line and passes the other four.
  run("levels", "POKER_LOG_LEVEL=INFO POKER_ENABLE_PERFORMANCE_LOG=True");
  const auto perf = lines_of(slurp(logs() / "performance.log"));
  EXPECT_EQ(perf.size(), 4u + 4u + 4u);  // RangeAnalyzer at INFO, probe.* at INFO
}

TEST_F(ProbeRun, RefusedDocumentFallsBackWithTheMessage) {
  // The refusals arise at different points: JSON syntax, handler class, custom factory, format
  // field, a reference to an undefined handler, and the type of a section. The factory row needs
  // the `js` delimiter because its text contains the sequence that ends a plain raw string.
  const std::string refused[] = {
      "{not json",
      R"({"version": 1, "handlers": {"mail": {"class": "logging.handlers.SMTPHandler"}}})",
      R"js({"version": 1, "handlers": {"x": {"()": "evil.factory"}}})js",
      R"({"version": 1, "formatters": {"f": {"format": "%(asctime)s %(user)s"}}})",
      R"({"version": 1, "loggers": {"a": {"handlers": ["missing"]}}})",
      R"({"version": 1, "loggers": ["not", "a", "map"]})",
  };
  for (const auto& doc : refused) {
    SCOPED_TRACE(doc);
    write_document(doc);
    const Output output = run("levels", "POKER_LOG_LEVEL=DEBUG");
    // Searching backwards from position 0 tests for a prefix: the message must come before any log
    // line on standard output.
    EXPECT_EQ(output.out.rfind("Errore nel caricamento della configurazione logging: ", 0), 0u)
        << output.out;
    EXPECT_NE(output.out.find(tail("WARNING", "probe.late", "run_levels", "warning line")),
              std::string::npos);
    // Without this, the next document would append to the logs of the one before.
    fs::remove_all(logs());
  }
}

TEST_F(ProbeRun, EmptyDocumentCountsAsNone) {
  write_document("{}");
  const Output output = run("levels", "POKER_LOG_LEVEL=DEBUG");
  // A document without a version is otherwise refused, so an empty object must be treated as
  // absent before that check.
  EXPECT_EQ(output.out.find("Errore"), std::string::npos);
  EXPECT_EQ(lines_of(slurp(logs() / "debug.log")).size(), 15u);
}

TEST_F(ProbeRun, NoLogLineCarriesTheDatabasePassword) {
  // The search below uses only the middle of the password, so it also catches a shortened copy and
  // the changed password that the probe builds by adding a letter.
  const std::string secret = "Zq-s3cret-91";
  const Output output = run("db", fmt::format("POKER_LOG_LEVEL=DEBUG DB_PASSWORD='{}'", secret));
  std::string everything = output.out + output.err;
  // Walking the whole root takes in the log files, the captured streams and the stored
  // configuration.
  for (const auto& entry : fs::recursive_directory_iterator(m_root.path())) {
    if (entry.is_regular_file()) everything += slurp(entry.path());
  }
  EXPECT_EQ(everything.find("s3cret"), std::string::npos);
  // The masked form must be present, which proves the settings were logged at all and the search
  // above did not succeed on empty logs.
  EXPECT_NE(slurp(logs() / "debug.log").find("password=***"), std::string::npos);
  EXPECT_NE(slurp(logs() / "debug.log").find("last_database aggiornato nel registro: probe_db"),
            std::string::npos);
  EXPECT_NE(output.out.find("database=probe_db"), std::string::npos);
}

// The probe logs its settings before switching to probe_db, so that name in a settings line shows
// it was remembered. Each run ends with an update to an empty name, which must not erase it.
TEST_F(ProbeRun, RememberedDatabaseSurvivesARestart) {
  run("db", "");
  run("db", "");
  // The second run starts on the database the first one switched to.
  EXPECT_NE(slurp(logs() / "debug.log").find("password=*** database=probe_db\n"),
            std::string::npos);
  // run() points XDG_CONFIG_HOME at the private root, so the file lands here and not in the user's
  // own configuration.
  EXPECT_TRUE(fs::exists(m_root.path() / "Velmarn.conf"));
}

TEST(LoggingSetup, LogFolderThatCannotBeMadeFailsTheSetUp) {
  const testing::ScopedProgramRoot root;
  std::ofstream(root.path() / "a_file") << "x";
  testing::ScopedEnv env;
  env.set("POKER_LOG_DIR", (root.path() / "a_file" / "logs").string());
  // A folder named by the environment is not swapped for the user's state folder: the error
  // reaches the caller.
  EXPECT_THROW(setup_application_logging("DEBUG"), fs::filesystem_error);
}

TEST(PercentFormatter, FieldsWidthsAndRefusals) {
  spdlog::details::log_msg msg(spdlog::source_loc{"/src/a/b/module_x.cpp", 42, "do_work"},
                               "comp.sub", spdlog::level::warn, "città");
  struct Case {
    std::string format, expected;
  };
  // WARNING has the number 30, and `05d` turns 42 into 00042. "città" is five characters but six
  // bytes, so a width of 7 adds two spaces; counting bytes would add one. The precision in `.3s`
  // cuts the text, which a width never does.
  const Case cases[] = {
      {"%(levelname)-8s|%(name)s|%(funcName)s|%(message)s", "WARNING |comp.sub|do_work|città"},
      {"%(name)10s|%(message)-7s|", "  comp.sub|città  |"},  // widths count characters
      {"%(levelno)d %(lineno)05d %(filename)s %(module)s %%", "30 00042 module_x.cpp module_x %"},
      {"%(message).3s", "cit"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    std::string out;
    PercentFormatter(c.format).format(msg, out);
    EXPECT_EQ(out, c.expected) << c.format;
  }
  // A bad format must fail on construction, before any message is logged. These cover an unknown
  // field, an unsupported conversion, text treated as a number, a missing name and two unfinished
  // fields.
  for (const char* bad : {"%(unknown)s", "%(message)r", "%(message)d", "%s", "%(message", "%-5"}) {
    // The braces matter: with parentheses the statement would declare a variable named `bad`.
    EXPECT_THROW(PercentFormatter{bad}, LogConfigError) << bad;
  }
}

TEST(LogDocument, OnlyTheDocumentedSubsetIsAccepted) {
  // These rows are well-formed JSON, so the refusal has to come from reading the content. Even
  // features with valid values, such as filters or the `{` style, are turned down instead of being
  // ignored.
  const std::string refused[] = {
      R"({"formatters": {}})",  // no version
      R"({"version": 2})",
      R"({"version": 1, "incremental": true})",
      R"({"version": 1, "extra": {}})",
      R"({"version": 1, "filters": {"f": {"name": "x"}}})",
      R"({"version": 1, "formatters": {"f": {"class": "my.Formatter"}}})",
      R"({"version": 1, "formatters": {"f": {"format": "{message}", "style": "{"}}})",
      R"({"version": 1, "handlers": {"h": {"class": "logging.StreamHandler", "stream": "ext://my.stream"}}})",
      R"({"version": 1, "handlers": {"h": {"class": "logging.FileHandler", "filename": "x.log", "encoding": "latin-1"}}})",
      R"({"version": 1, "handlers": {"h": {"class": "logging.FileHandler", "filename": "x.log", "mode": "r"}}})",
      R"({"version": 1, "handlers": {"h": {"class": "logging.FileHandler"}}})",
      R"({"version": 1, "handlers": {"h": {"class": "logging.StreamHandler", "level": "LOUD"}}})",
      R"({"version": 1, "handlers": {"h": {"class": "logging.StreamHandler", "formatter": "nope"}}})",
      R"({"version": 1, "loggers": {"a": {"propagate": "yes"}}})",
      R"({"version": 1, "root": {"handlers": "console"}})",
  };
  const testing::ScopedProgramRoot root;
  for (const auto& text : refused) {
    // Parsing happens inside the checked statement, but a parse error has another type, so a
    // typing mistake in a row fails the test instead of passing as a refusal.
    EXPECT_THROW(logging_internal::setup_from_document(nlohmann::json::parse(text), LoggingSetup{},
                                                       root.path()),
                 LogConfigError)
        << text;
  }
}

TEST(LogDocument, LevelsAndHandlersFollowTheLoggerTree) {
  const testing::ScopedProgramRoot root;
  const auto setup = logging_internal::setup_from_document(nlohmann::json::parse(R"({
    "version": 1,
    "handlers": {"a": {"class": "logging.NullHandler"}, "b": {"class": "logging.NullHandler"},
                 "r": {"class": "logging.NullHandler"}},
    "loggers": {"x": {"level": "ERROR", "handlers": ["a"]},
                "x.y": {"handlers": ["b"], "propagate": false},
                "z": {"level": 10, "handlers": ["b"]}},
    "root": {"level": "INFO", "handlers": ["r"]}
  })"),
                                                           LoggingSetup{}, root.path());
  // Neither "x.y.z" nor "x.y" has a level, so ERROR comes from "x". Turning propagation off at
  // "x.y" stops handlers, not the inheritance of levels.
  EXPECT_EQ(setup->effective_level("x.y.z"), logging_internal::ERROR);
  // A level may also be a number, here 10.
  EXPECT_EQ(setup->effective_level("z"), logging_internal::DEBUG);
  EXPECT_EQ(setup->effective_level("other"), logging_internal::INFO);
  EXPECT_EQ(setup->handlers_for("x.y.z").size(), 1u);  // "x.y" stops propagation
  EXPECT_EQ(setup->handlers_for("x.w").size(), 2u);    // "x", then the root
  EXPECT_EQ(setup->handlers_for("other").size(), 1u);
}

TEST(RotatingFileHandler, KeepsTheAskedNumberOfBackups) {
  const testing::ScopedProgramRoot root;
  const fs::path file = root.path() / "rot.log";
  {
    // The inner block destroys the handler before the files are examined. The limit is 100 bytes
    // with two backups.
    logging_internal::RotatingFileHandler handler(0, std::make_shared<PercentFormatter>(), file,
                                                  false, false, 100, 2);
    // A line has 22 characters, so no more than four fit in 100 bytes. Twenty lines need at least
    // five files, more than the current one and two backups can hold, so the oldest must be
    // dropped.
    for (int i = 0; i < 20; ++i) handler.emit_line(fmt::format("line {:02d} of some length", i));
  }
  EXPECT_TRUE(fs::exists(file.string() + ".1"));
  EXPECT_TRUE(fs::exists(file.string() + ".2"));
  EXPECT_FALSE(fs::exists(file.string() + ".3"));
  EXPECT_LE(fs::file_size(file), 100u);
  // The newest line belongs in the file without a suffix.
  EXPECT_NE(slurp(file).find("line 19"), std::string::npos);
}

}  // namespace
}  // namespace velmarn
