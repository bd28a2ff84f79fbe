// The live HUD's latency as a person sees it: from a hand written to a file of
// the watched folder to every opponent's panel painted on the screen.
//
//   bench_hud_screen [--db NAME] [--hands 20] [--min-opponents 5]
//                    [--desktop openbox|xcompmgr|bare] [--verbose]
//
// It starts a private Xvfb (with openbox, openbox and xcompmgr, or nothing),
// a fake_table window and tools/hud_live on the database (default
// "velmarn_bench_cache", 500,000 generated hands; only read), then appends,
// one after the other, stored hands of at least N opponents whose players
// differ from the hand before (so every panel of a hand is a new window),
// moved to the fake table's name. Nothing else touches the display. Per hand
// it reads the screen through its own X connection every few milliseconds
// until each opponent has a panel window showing light text on its dark box.
// Goal: median at most 300 ms, worst at most 1 s.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HUD/_hud_hand_feed.h"
#include "bench_support.h"
#include "config/environment_config.h"
#include "config/last_db.h"
#include "config/paths.h"
#include "database/connection_pool.h"
#include "support/x11_test_support.h"

namespace {

using namespace velmarn;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* TABLE = "Tavolo Uno";

struct StoredHand {
  std::string text;
  std::set<std::string> opponents;
};

// The hand's table line names the fake table instead.
std::string at_fake_table(const std::string& text) {
  const auto start = text.find("Table '");
  if (start == std::string::npos) return text;
  const auto end = text.find('\'', start + 7);
  if (end == std::string::npos) return text;
  return text.substr(0, start + 7) + TABLE + text.substr(end);
}

std::vector<StoredHand> pick_hands(int count, int min_opponents) {
  std::vector<StoredHand> candidates;
  auto conn = get_postgres_connection();
  for (const auto& row : conn->exec(
           "SELECT hh.hand_history FROM hand_histories hh JOIN hands h ON h.hand_id = hh.hand_id"
           " WHERE (SELECT COUNT(*) FROM players p WHERE p.hand_id = h.hand_id) > $2"
           " ORDER BY h.date DESC, h.hand_id DESC LIMIT $1",
           count * 50, min_opponents)) {
    StoredHand hand{at_fake_table(row[0].as<std::string>()), {}};
    const HandSeats seats = read_hand_seats(hand.text);
    for (const auto& seat : seats.seats) {
      if (seat.second != seats.hero) hand.opponents.insert(seat.second);
    }
    candidates.push_back(std::move(hand));
  }
  std::vector<StoredHand> out;
  for (auto& hand : candidates) {
    if (static_cast<int>(out.size()) == count) break;
    if (!out.empty()) {
      const auto& before = out.back().opponents;
      const bool shared = std::any_of(hand.opponents.begin(), hand.opponents.end(),
                                      [&](const std::string& n) { return before.count(n) > 0; });
      if (shared) continue;
    }
    out.push_back(std::move(hand));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string db = "velmarn_bench_cache";
  std::string desktop = "openbox";
  int count = 20;
  int min_opponents = 5;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--verbose") verbose = true;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--db") db = argv[i + 1];
    if (arg == "--hands") count = std::stoi(argv[i + 1]);
    if (arg == "--min-opponents") min_opponents = std::stoi(argv[i + 1]);
    if (arg == "--desktop") desktop = argv[i + 1];
  }
  set_last_database_store(nullptr);  // never touch the user's remembered database
  update_database_config(DatabaseConfigUpdate{.database = db});
  std::printf("database %s, desktop %s, load average %s\n", db.c_str(), desktop.c_str(),
              load_average().c_str());
  const std::vector<StoredHand> hands = pick_hands(count, min_opponents);
  if (hands.empty()) {
    std::fprintf(stderr, "no stored hands of %d opponents in %s\n", min_opponents, db.c_str());
    return 1;
  }

  velmarn::testing::XvfbServer server({"-screen", "0", "1600x1000x24"});
  if (!server.running()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  ::setenv("DISPLAY", server.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  velmarn::testing::ScreenReader screen(server.display());
  std::vector<std::unique_ptr<velmarn::testing::BackgroundProcess>> managers;
  std::vector<std::string> programs;
  if (desktop != "bare") programs.push_back("openbox");
  if (desktop == "xcompmgr") programs.push_back("xcompmgr");
  for (const std::string& program : programs) {
    managers.push_back(std::make_unique<velmarn::testing::BackgroundProcess>(
        std::vector<std::string>{program}, true, false));
    for (int i = 0; i < 300 && !screen.manager_ready(program); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  velmarn::testing::FakeTableProcess table(velmarn::testing::FakeTableProcess::Options{});
  if (!table.started()) {
    std::fprintf(stderr, "fake_table did not start\n");
    return 1;
  }

  const fs::path dir =
      fs::temp_directory_path() / ("velmarn_hud_screen_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "HH Tavolo Uno.txt";
  std::ofstream(file, std::ios::binary).close();
  ::setenv("DB_NAME", db.c_str(), 1);
  if (!std::getenv("POKER_LOG_LEVEL")) ::setenv("POKER_LOG_LEVEL", "WARNING", 1);
  velmarn::testing::BackgroundProcess hud({program_path("hud_live").string(), dir.string()});
  if (!hud.wait_for_line("started", std::chrono::seconds(30))) {
    std::fprintf(stderr, "hud_live did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // first table poll, control bar

  const auto painted_panels = [&](const std::set<std::uint32_t>& old_ids, std::size_t wanted) {
    std::size_t painted = 0;
    for (const auto& w : screen.windows_of(hud.pid())) {
      if (old_ids.count(w.id) || w.rect.size() == screen.size()) continue;
      if (w.rect.width() < 120 || w.rect.height() < 40) continue;  // a control bar
      if (velmarn::testing::shows_text_on_dark(screen.grab(w.rect))) ++painted;
    }
    return painted >= wanted;
  };

  std::vector<double> latencies;
  int missed = 0;
  for (const StoredHand& hand : hands) {
    std::set<std::uint32_t> old_ids;
    for (const auto& w : screen.windows_of(hud.pid())) old_ids.insert(w.id);
    const auto written = Clock::now();
    {
      std::ofstream out(file, std::ios::binary | std::ios::app);
      out << hand.text;
    }
    bool shown = false;
    bool pictured = false;
    while (Clock::now() - written < std::chrono::seconds(5)) {
      if (painted_panels(old_ids, hand.opponents.size())) {
        shown = true;
        break;
      }
      if (verbose && !pictured && Clock::now() - written > std::chrono::seconds(1)) {
        // A slow hand: what the screen shows meanwhile, for a look.
        const std::string picture = "/tmp/bench_hud_screen_slow.png";
        screen.grab(QRect(QPoint(0, 0), screen.size())).save(QString::fromStdString(picture));
        std::printf("  (slow: screen saved as %s)\n", picture.c_str());
        pictured = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (shown) {
      latencies.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - written).count());
      if (verbose) std::printf("  hand %zu: %.1f ms\n", latencies.size(), latencies.back());
    } else {
      ++missed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  }
  std::printf("%zu hands, %d opponents or more each, %d not shown within 5 s\n", hands.size(),
              min_opponents, missed);
  print_latencies("write -> panels on screen", latencies);
  std::printf("load average %s\n", load_average().c_str());
  fs::remove_all(dir);
  return missed == 0 ? 0 : 1;
}
