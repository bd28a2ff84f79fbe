/*
 * Checks that a folder watcher reports the exact byte range each append adds to a matching text
 * file, once and in order. The fixture makes a fresh folder per test, and its body runs once with
 * native notifications and once with polling. A test calls make_watcher, then start, then writes
 * to the folder; the watcher's reports land in a mutex-guarded collector that the test thread
 * waits on and compares with file sizes it measured itself. The closing tests need no running
 * watcher: they check pattern choice, name matching, and the debounce on hand-made times.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

#include "database/hand_history_watcher.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One reported byte range, half open: start is the first new byte and end is one past the last, so
// two reports join without gap or overlap when the end of one equals the start of the next.
struct Report {
  std::string file;
  std::int64_t start;
  std::int64_t end;
  bool operator==(const Report&) const = default;
};

// Lets a failed expectation print a readable range such as a.txt[0,120).
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << r.file << "[" << r.start << "," << r.end << ")";
}

// Collects the listener's reports; waits for them with a timeout.
class Collector {
 public:
  void operator()(const fs::path& p, std::int64_t s, std::int64_t e) {
    std::lock_guard lock(m_mutex);
    m_reports.push_back({p.filename().string(), s, e});
    m_cv.notify_all();
  }
  // Returns everything collected so far, which may be more than n reports, or fewer when the
  // timeout passes first. A timeout is not signalled in any other way, so the caller has to check
  // the result.
  std::vector<Report> wait_for(std::size_t n, std::chrono::milliseconds timeout = 3000ms) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, timeout, [&] { return m_reports.size() >= n; });
    return m_reports;
  }
  std::vector<Report> reports() {
    std::lock_guard lock(m_mutex);
    return m_reports;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Report> m_reports;
};

// Creates the file when it is missing. The stream closes on return, so a file_size call right
// after it already counts these bytes; binary mode keeps each newline one byte.
void append(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out << text;
}

// The number makes each text distinct, and its length can differ too: hand(10) is one byte longer
// than hand(9), through the table name.
std::string hand(int n) {
  return "PokerStars Hand #" + std::to_string(1000 + n) +
         ": Hold'em No Limit (Button Blind 0.10) - 2024/01/01\n" + "Table 'T" + std::to_string(n) +
         "' 6-max Seat #1 is the button\n\n\n";
}

class TailerTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_tailer";
    // Static because QCoreApplication keeps using argc and argv for as long as it exists, well
    // after this function returns.
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterised test's name holds a slash, as in Name/Polling, which would otherwise turn
    // into a nested folder.
    std::replace(name.begin(), name.end(), '/', '_');
    m_dir =
        fs::temp_directory_path() / ("velmarn_tailer_" + std::to_string(::getpid()) + "_" + name);
    // Process ids get reused, so a folder left by an earlier run may have this name; its files
    // would count as already existing ones.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    // The watcher goes first, so that nothing is watching the folder, or calling the collector,
    // while the files are deleted.
    m_watcher.reset();
    fs::remove_all(m_dir);
  }

  // Parameter: true = native notifications disabled, so the polling watcher runs.
  HandHistoryWatcher& make_watcher(std::vector<std::string> patterns = {}) {
    FolderWatcherFactories factories;
    factories.polling_interval = 50ms;
    if (GetParam()) {
      factories.native = [](const fs::path&,
                            FolderWatcher::EventCallback) -> std::unique_ptr<FolderWatcher> {
        throw std::runtime_error("native notifications disabled");
      };
    }
    m_watcher = std::make_unique<HandHistoryWatcher>(m_dir, std::move(patterns), true, factories);
    // Passed by reference because the collector holds a mutex and cannot be copied, and because
    // the test must read the same object the watcher fills.
    m_watcher->on_new_content(std::ref(m_collector));
    return *m_watcher;
  }

  void start() {
    m_watcher->start();
    // Without this check a native run that had fallen back to polling would pass while testing the
    // wrong watcher.
    EXPECT_EQ(m_watcher->is_using_polling(), GetParam());
    if (GetParam()) {
      EXPECT_EQ(m_watcher->native_failure(), "native notifications disabled");
    }
  }

  fs::path m_dir;
  Collector m_collector;
  // Holds a reference to m_collector, so it is declared after it and destroyed before it.
  std::unique_ptr<HandHistoryWatcher> m_watcher;
};

TEST_P(TailerTest, ReportsExactlyTheAppendedBytesOfExistingFiles) {
  append(m_dir / "a.txt", hand(1));
  append(m_dir / "b.txt", hand(2));
  append(m_dir / "notes.log", "x");
  make_watcher();
  start();
  // Two, not three: notes.log matches none of the default patterns.
  EXPECT_EQ(m_watcher->get_tracked_files().size(), 2u);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(m_collector.reports().empty());

  const auto before = static_cast<std::int64_t>(fs::file_size(m_dir / "a.txt"));
  append(m_dir / "a.txt", hand(3));
  append(m_dir / "notes.log", "more");
  const auto after = static_cast<std::int64_t>(fs::file_size(m_dir / "a.txt"));
  const auto got = m_collector.wait_for(1);
  EXPECT_EQ(got, (std::vector<Report>{{"a.txt", before, after}}));
  std::this_thread::sleep_for(700ms);  // a trailing event must not repeat anything
  EXPECT_EQ(m_collector.reports().size(), 1u);
}

TEST_P(TailerTest, NewFileIsFollowedFromItsFirstByte) {
  make_watcher();
  start();
  const std::string text = hand(1);
  append(m_dir / "new table.txt", text);
  auto got = m_collector.wait_for(1);
  ASSERT_FALSE(got.empty());
  // The file may be seen first while empty or partly written, so the number of reports is left
  // open here and only the starting point is fixed.
  EXPECT_EQ(got[0].start, 0);
  // Whatever the events were, together they cover the file once, in order.
  std::this_thread::sleep_for(700ms);
  got = m_collector.reports();
  std::int64_t next = 0;
  // For example, [0,40) then [40,100) passes, while [0,40) then [30,100) fails because 30 is not
  // the expected 40.
  for (const auto& r : got) {
    EXPECT_EQ(r.start, next) << r;
    next = r.end;
  }
  EXPECT_EQ(next, static_cast<std::int64_t>(text.size()));
}

TEST_P(TailerTest, ShrunkFileIsReportedFromZeroAtItsNextGrowth) {
  append(m_dir / "a.txt", hand(1) + hand(2));
  make_watcher();
  start();
  // One truncate call: the watcher must not see an empty file first, whose
  // growth to one byte would be a report of its own.
  fs::resize_file(m_dir / "a.txt", 1);
  // Gives the watcher time to notice the one-byte size. The next append makes the file longer than
  // it was at the start (three hands and a byte against two), so without the pause the change
  // could pass for plain growth.
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(m_collector.reports().empty());
  append(m_dir / "a.txt", hand(3) + hand(4) + hand(5));
  const auto size = static_cast<std::int64_t>(fs::file_size(m_dir / "a.txt"));
  EXPECT_EQ(m_collector.wait_for(1), (std::vector<Report>{{"a.txt", 0, size}}));
}

TEST_P(TailerTest, TwoAppendsCloseTogetherAreBothDelivered) {
  append(m_dir / "a.txt", hand(1));
  make_watcher();
  start();
  const auto s0 = static_cast<std::int64_t>(fs::file_size(m_dir / "a.txt"));
  append(m_dir / "a.txt", hand(2));
  const auto s1 = static_cast<std::int64_t>(fs::file_size(m_dir / "a.txt"));
  // The second append has to fall inside the quiet interval that the first report opened, so the
  // test goes on only once that report is in.
  ASSERT_EQ(m_collector.wait_for(1).size(), 1u);
  const auto first_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(200ms);
  append(m_dir / "a.txt", hand(3));
  const auto s2 = static_cast<std::int64_t>(fs::file_size(m_dir / "a.txt"));
  // No further write: the second append still arrives, once the quiet interval ends.
  const auto got = m_collector.wait_for(2);
  EXPECT_EQ(got, (std::vector<Report>{{"a.txt", s0, s1}, {"a.txt", s1, s2}}));
  // The interval began a little before first_at was taken, so the bound is set below the 500 ms
  // the debounce test shows.
  EXPECT_GE(std::chrono::steady_clock::now() - first_at, 400ms);
}

TEST_P(TailerTest, SubFoldersAndUnmatchedFilesAreIgnored) {
  fs::create_directories(m_dir / "sub");
  append(m_dir / "sub" / "a.txt", hand(1));
  make_watcher({"HH*.txt"});
  start();
  // A folder whose own name fits the pattern: matching the name alone is not enough to be
  // followed.
  fs::create_directories(m_dir / "HH folder.txt");
  append(m_dir / "sub" / "a.txt", hand(2));
  append(m_dir / "HH folder.txt" / "b.txt", hand(3));
  append(m_dir / "other.txt", hand(4));
  append(m_dir / "HH1.txt", hand(5));
  const auto got = m_collector.wait_for(1);
  std::this_thread::sleep_for(700ms);
  for (const auto& r : m_collector.reports()) EXPECT_EQ(r.file, "HH1.txt") << r;
  // The loop above would pass with no reports at all; this makes sure the matching file did get
  // through.
  EXPECT_FALSE(got.empty());
}

TEST_P(TailerTest, ContinuousWritesAreReportedOnceAndInOrder) {
  make_watcher();
  start();
  std::string written[2];
  // A fixed seed repeats the same files and pauses in every run. Pauses stay under 60 ms, so many
  // appends fall within one quiet interval and have to be merged without losing bytes.
  std::mt19937 rng(7);
  for (int i = 0; i < 30; ++i) {
    const int f = static_cast<int>(rng() % 2);
    const std::string text = hand(i);
    append(m_dir / (f ? "b.txt" : "a.txt"), text);
    written[f] += text;
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
  }
  // Long enough for the last quiet interval to end, so the final bytes are reported before the
  // totals are compared.
  std::this_thread::sleep_for(900ms);
  std::int64_t next[2] = {0, 0};
  for (const auto& r : m_collector.reports()) {
    const int f = r.file == "b.txt";
    EXPECT_EQ(r.start, next[f]) << r;
    next[f] = r.end;
  }
  EXPECT_EQ(next[0], static_cast<std::int64_t>(written[0].size()));
  EXPECT_EQ(next[1], static_cast<std::int64_t>(written[1].size()));
}

INSTANTIATE_TEST_SUITE_P(Watchers, TailerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Polling" : "Native"; });

TEST(TailerSetup, PatternsFollowTheFolderNameAndAMissingFolderIsRefused) {
  const fs::path base =
      fs::temp_directory_path() / ("velmarn_tailer_setup_" + std::to_string(::getpid()));
  struct Case {
    const char* folder;
    std::vector<std::string> patterns;
  };
  // Matching the folder name ignores case, and the second row names both sites to fix which one
  // wins. A folder naming neither gets the general patterns.
  const Case cases[] = {
      {"My PokerStars HH", {"HH*.txt", "*PokerStars*.txt"}},
      {"ggpoker-pokerstars", {"HH*.txt", "*GGPoker*.txt"}},
      {"hands", {"*.txt", "HH*.txt"}},
  };
  for (const auto& c : cases) {
    fs::create_directories(base / c.folder);
    HandHistoryWatcher w(base / c.folder);
    EXPECT_EQ(w.file_patterns(), c.patterns) << c.folder;
  }
  HandHistoryWatcher explicit_patterns(base / "hands", {"x*.txt"});
  // Patterns given by the caller replace those derived from the folder name.
  EXPECT_EQ(explicit_patterns.file_patterns(), std::vector<std::string>{"x*.txt"});
  HandHistoryWatcher no_detection(base / "My PokerStars HH", {}, false);
  EXPECT_EQ(no_detection.file_patterns(), (std::vector<std::string>{"*.txt", "HH*.txt"}));
  fs::remove_all(base);
  try {
    HandHistoryWatcher missing(base / "nope");
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "Watch directory does not exist: " + (base / "nope").string());
  }
}

TEST(TailerSetup, FileNamePatterns) {
  const std::vector<std::string> stars = {"HH*.txt", "*PokerStars*.txt"};
  // The whole name has to match, in any case: HH must stand at the very start for the first
  // pattern, and nothing may follow .txt.
  const std::pair<const char*, bool> cases[] = {
      {"HH20240101 Table.txt", true}, {"hh.TXT", true},
      {"x pokerstars y.txt", true},   {"Table HH.txt", false},
      {"HH20240101.txt.bak", false},  {"PokerStars.log", false},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(file_name_matches_any(name, stars), expected) << name;
  EXPECT_TRUE(file_name_matches("a.txt", "*.txt"));
  EXPECT_TRUE(file_name_matches(".txt", "*.txt"));
  // The first star takes nothing and the second takes "ca", leaving the last b for the end; "abca"
  // fails because it ends in a.
  EXPECT_TRUE(file_name_matches("abcab", "a*b*b"));
  EXPECT_FALSE(file_name_matches("abca", "a*b*b"));
}

// The debounce on a clock of its own: the first change passes at once, a
// change inside the quiet interval waits for its end and is passed on then.
TEST(TailerSetup, DebounceDeliversTheTrailingEdge) {
  using Clock = HandHistoryEventHandler::Clock;
  std::vector<std::pair<std::string, bool>> passed;
  HandHistoryEventHandler h({"*.txt"}, [&](const fs::path& p, bool created) {
    passed.emplace_back(p.filename().string(), created);
  });
  // Time is passed in by hand, so the test never sleeps and can probe the exact millisecond a
  // delivery falls due.
  const Clock::time_point t0{};
  const auto mod = [](const char* p) { return FolderEvent{FolderEvent::Kind::MODIFIED, p, false}; };
  h.on_event(mod("/d/a.txt"), t0);
  h.on_event(mod("/d/a.txt"), t0 + 200ms);
  h.on_event(mod("/d/a.txt"), t0 + 300ms);
  h.on_event(mod("/d/b.txt"), t0 + 300ms);
  h.on_event(FolderEvent{FolderEvent::Kind::CREATED, "/d/c.txt", false}, t0 + 310ms);
  h.on_event(FolderEvent{FolderEvent::Kind::MODIFIED, "/d/dir.txt", true}, t0 + 320ms);
  h.on_event(mod("/d/a.log"), t0 + 330ms);
  ASSERT_TRUE(h.next_deadline());
  // Counted from the delivery at 0, not from the latest change at 300 ms, so steady writing cannot
  // push it back.
  EXPECT_EQ(*h.next_deadline(), t0 + 500ms);
  h.deliver_due(t0 + 499ms);
  // The first a.txt, b.txt and c.txt: each file has its own interval, while the folder event and
  // a.log are dropped.
  EXPECT_EQ(passed.size(), 3u);
  h.deliver_due(t0 + 500ms);
  EXPECT_FALSE(h.next_deadline());
  h.on_event(mod("/d/a.txt"),
             t0 + 700ms);  // inside the interval that began at the trailing delivery
  // The delivery at 500 ms opened a new interval, so the change at 700 ms waits until 1000 ms and
  // becomes the fifth entry.
  h.deliver_due(t0 + 1000ms);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"a.txt", false}, {"b.txt", false}, {"c.txt", true}, {"a.txt", false}, {"a.txt", false}};
  EXPECT_EQ(passed, expected);
}

}  // namespace
}  // namespace velmarn
