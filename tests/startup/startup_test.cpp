#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include "GUI/message_boxes.h"
#include "GUI/startup.h"
#include "config/test_support.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Boxes go to the error output, where the death test reads them, instead of
// waiting for a click.
void boxes_to_stderr() {
  set_message_handler([](QWidget*, MessageKind, const QString& title, const QString& text) {
    std::fprintf(stderr, "[BOX] %s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    std::fflush(stderr);
    return false;
  });
}

// Forked children ("fast" death tests) share the parent's folders and
// environment; nothing else runs threads in this program beforehand.
class StartupDeathTest : public ::testing::Test {
 protected:
  testing::ScopedProgramRoot m_root;
  testing::ScopedEnv m_env;
};

void start_velmarn() {
  boxes_to_stderr();
  char name[] = "velmarn";
  char* argv[] = {name, nullptr};
  std::exit(run_velmarn(1, argv));
}

TEST_F(StartupDeathTest, AFailedStartEndsWithCodeOneAndABoxWheneverADisplayCanShowIt) {
  // "logs" cannot be made beside the program: a file stands there, which
  // stops even root, as a read-only installation stops a user.
  std::ofstream(m_root.path() / "logs") << "x";
  const fs::path state = m_root.path() / "state";
  m_env.set("XDG_STATE_HOME", state.string())
      .set("XDG_CONFIG_HOME", m_root.path().string())
      .set("DISPLAY", std::nullopt)
      .set("WAYLAND_DISPLAY", std::nullopt);
  struct Case {
    const char* what;
    std::optional<std::string> platform;   // QT_QPA_PLATFORM
    std::optional<std::string> log_dir;    // POKER_LOG_DIR
    bool box;
    fs::path log;                          // where the failure is logged, if anywhere
    const char* reason;
  };
  const Case cases[] = {
      // The logs move to the user's folder; the start then fails for want of
      // a display, which no box could reach.
      {"no display", std::nullopt, std::nullopt, false, state / "velmarn" / "logs" / "debug.log",
       "Nessun display disponibile"},
      // The user's own log folder cannot be made: the start fails before the
      // application exists, and a box is made for the message all the same.
      {"log folder", "offscreen", (m_root.path() / "logs" / "sub").string(), true, {},
       "logs/sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_env.set("QT_QPA_PLATFORM", c.platform).set("POKER_LOG_DIR", c.log_dir);
    if (c.box) {
      EXPECT_EXIT(start_velmarn(), ::testing::ExitedWithCode(1),
                  ::testing::AllOf(::testing::HasSubstr("[BOX] Errore critico durante l'avvio: "),
                                   ::testing::HasSubstr(c.reason)));
    } else {
      EXPECT_EXIT(start_velmarn(), ::testing::ExitedWithCode(1),
                  ::testing::Not(::testing::HasSubstr("[BOX]")));
    }
    if (!c.log.empty()) {
      const std::string log = slurp(c.log);
      EXPECT_NE(log.find("Cartella di log " + (m_root.path() / "logs").string() + " non scrivibile"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("=== AVVIO VELMARN ==="), std::string::npos);
      EXPECT_NE(log.find("Errore critico durante l'avvio: std::runtime_error: " +
                         std::string(c.reason)),
                std::string::npos);
    }
  }
}

TEST_F(StartupDeathTest, AFailureThatIsNoStandardExceptionTakesTheSamePath) {
  m_env.set("QT_QPA_PLATFORM", "offscreen");
  const auto start = [] {
    boxes_to_stderr();
    run_guarded_startup([]() -> int { throw 42; });
  };
  EXPECT_EXIT(start(), ::testing::ExitedWithCode(1),
              "\\[BOX\\] Errore critico durante l'avvio: eccezione di tipo int");
}

}  // namespace
}  // namespace velmarn
