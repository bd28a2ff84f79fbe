// Soak run of the live tailer: a writer appends hand-history text to files of a
// temporary folder at random intervals, in whole hands and in pieces, creating
// new files as it goes; the listener reads every reported range. At the end
// every file's appended bytes must have been reported exactly once, in order.
//
// Usage: tailer_soak [--seconds N] [--files N] [--polling] [--source FOLDER] [--seed N]
//   --source: take the hand texts from the *.txt files of a folder (for
//             instance one made by the hand-history generator); without it a
//             small built-in hand template is used.

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "database/hand_history_saver.h"
#include "database/hand_history_watcher.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Every regular .txt file below the folder is read whole and split into hands. The size limit is
// tested only after a file is finished, so the result can exceed 20000 hands.
std::vector<std::string> load_hands(const fs::path& folder) {
  std::vector<std::string> hands;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    for (auto& piece : velmarn::split_hand_texts(ss.str())) {
      if (piece.find_first_not_of(" \r\n") == std::string::npos) continue;
      // Hands are later appended back to back, so each one has to end in a blank line. Text ending
      // in CRLF pairs does not match "\n\n" and gets two more newlines.
      if (!piece.ends_with("\n\n")) piece += "\n\n";
      hands.push_back(std::move(piece));
    }
    if (hands.size() > 20000) break;
  }
  return hands;
}

// The header follows from n alone, while stacks and action lines come from rng. For n = 12 the
// hand is #250000012, dated 2024/03/04 21:02:00, at table 'Soak 5' with the button on seat 1.
std::string builtin_hand(std::mt19937& rng, int n) {
  static const char* names[] = {"Alba", "Brino", "Cesco", "Dalia", "Elmo", "Fiora"};
  std::ostringstream out;
  out << "PokerStars Hand #" << (250000000 + n)
      << ":  Hold'em No Limit (Button Blind €0.10 - Ante €0.02 EUR) - "
      << "2024/03/0" << (1 + n % 9) << " 21:0" << (n % 10) << ":00 CET\n";
  out << "Table 'Soak " << (n % 7) << "' 6-max Seat #" << (1 + n % 6) << " is the button\n";
  for (int s = 0; s < 6; ++s)
    out << "Seat " << (s + 1) << ": " << names[s] << " (€" << (5 + rng() % 20) << " in chips)\n";
  out << "*** HOLE CARDS ***\n";
  // Between 3 and 14 action lines, so that appended hands differ in length.
  const int lines = 3 + static_cast<int>(rng() % 12);
  for (int i = 0; i < lines; ++i) out << names[rng() % 6] << ": folds\n";
  out << "*** SUMMARY ***\nTotal pot €0.42 | Rake €0\n\n\n";
  return out.str();
}

// Expected and observed bytes of one file, kept in a map under its path string. The run passes
// only if both strings are equal and no range started at the wrong offset.
struct FileState {
  std::string written;    // bytes appended after tracking began
  std::string received;   // bytes read back from reported ranges
  // Stays 0 for files created during the run. It turns a reported file offset into a position
  // within received.
  std::int64_t base = 0;  // size before the run (pre-existing files)
  bool out_of_order = false;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  int files = 6;
  bool polling = false;
  unsigned seed = 12345;
  fs::path source;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc)
      seconds = std::atoi(argv[++i]);
    else if (a == "--files" && i + 1 < argc)
      files = std::atoi(argv[++i]);
    else if (a == "--polling")
      polling = true;
    else if (a == "--source" && i + 1 < argc)
      source = argv[++i];
    else if (a == "--seed" && i + 1 < argc)
      seed = static_cast<unsigned>(std::atoi(argv[++i]));
    else {
      std::fprintf(stderr,
                   "usage: %s [--seconds N] [--files N] [--polling] [--source FOLDER] [--seed N]\n",
                   argv[0]);
      return 2;
    }
  }
  QCoreApplication app(argc, argv);

  // The seed fixes the sequence of random draws, but the clock decides how many are used, so two
  // runs with one seed can differ in length.
  std::mt19937 rng(seed);
  std::vector<std::string> hands;
  if (!source.empty()) hands = load_hands(source);
  // Also the fallback when the source folder yields no hands; the modulo picks below need a
  // non-empty list.
  if (hands.empty()) {
    for (int n = 0; n < 500; ++n) hands.push_back(builtin_hand(rng, n));
  }

  const fs::path dir =
      fs::temp_directory_path() / ("velmarn_tailer_soak_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);

  std::mutex mutex;
  std::map<std::string, FileState> state;
  // Half the files exist before the watcher starts, holding a few hands.
  for (int f = 0; f < files / 2; ++f) {
    const fs::path p = dir / ("existing " + std::to_string(f) + ".txt");
    std::ofstream out(p, std::ios::binary);
    for (int h = 0; h < 3; ++h) out << hands[rng() % hands.size()];
    out.close();
    // Measured after close() has flushed the stream. This initial content is left out of written,
    // so reporting it would count as a mismatch.
    state[p.string()].base = static_cast<std::int64_t>(fs::file_size(p));
  }

  std::atomic<long> reports{0};
  std::atomic<long> latency_max_ms{0};
  std::map<std::string, Clock::time_point> first_unreported;  // guarded by mutex

  velmarn::FolderWatcherFactories factories;
  if (polling) {
    // This factory throws instead of returning a watcher, so no native one can be created.
    factories.native =
        [](const fs::path&,
           velmarn::FolderWatcher::EventCallback) -> std::unique_ptr<velmarn::FolderWatcher> {
      throw std::runtime_error("disabled by --polling");
    };
  }
  velmarn::HandHistoryWatcher watcher(dir, {}, true, factories);
  // The range is half open: start 1200 and end 1500 give 300 bytes. The file is read before the
  // mutex is taken, so disk access does not hold up the writer.
  watcher.on_new_content([&](const fs::path& p, std::int64_t start, std::int64_t end) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(start);
    std::string bytes(static_cast<std::size_t>(end - start), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::lock_guard lock(mutex);
    FileState& fsx = state[p.string()];
    // Each range must begin where the previous one ended. With base 900 and 300 bytes received,
    // only start 1200 fits; 900 would be a repeat and 1500 a gap.
    if (start - fsx.base != static_cast<std::int64_t>(fsx.received.size())) fsx.out_of_order = true;
    fsx.received += bytes;
    ++reports;
    auto it = first_unreported.find(p.string());
    if (it != first_unreported.end()) {
      const long ms = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - it->second).count());
      if (ms > latency_max_ms) latency_max_ms = ms;
      // Ends this measurement; the next append to the file starts a new one.
      first_unreported.erase(it);
    }
  });
  // The initial sizes and the callback must be in place by now, since reports are checked against
  // them.
  watcher.start();

  const auto t0 = Clock::now();
  const auto deadline = t0 + std::chrono::seconds(seconds);
  long hands_written = 0;
  long writes = 0;
  int next_new = 0;
  std::vector<fs::path> paths;
  for (const auto& [p, _] : state) paths.emplace_back(p);
  while (Clock::now() < deadline) {
    // This only adds a name. The file comes into being when the name is first picked and opened
    // for appending, and only then gets an entry in state.
    if (paths.size() < static_cast<std::size_t>(files) && rng() % 10 == 0) {
      paths.push_back(dir / ("new table " + std::to_string(next_new++) + ".txt"));
    }
    if (paths.empty()) paths.push_back(dir / ("new table " + std::to_string(next_new++) + ".txt"));
    // The reference stays valid through the iteration because paths grows only above this line.
    const fs::path& p = paths[rng() % paths.size()];
    const std::string& text = hands[rng() % hands.size()];
    // Sometimes the client flushes a hand in two pieces.
    const std::size_t cut = (rng() % 4 == 0) ? text.size() / 2 : text.size();
    // An uncut hand has cut equal to its size, so the second piece is empty and skipped. A cut
    // hand of 401 bytes gives pieces of 200 and 201.
    for (const auto& piece : {text.substr(0, cut), text.substr(cut)}) {
      if (piece.empty()) continue;
      {
        // The time is noted before the write, so a report arriving at once already finds it. The
        // lock is released before the file is touched.
        std::lock_guard lock(mutex);
        state[p.string()].written += piece;
        // Keeps an earlier time if one is pending, so latency counts from the oldest append since
        // the last report.
        first_unreported.try_emplace(p.string(), Clock::now());
      }
      std::ofstream out(p, std::ios::binary | std::ios::app);
      out << piece;
      out.close();
      ++writes;
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
    }
    ++hands_written;
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));
  }
  // Gives the last appended bytes time to be reported before the watcher stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  watcher.stop();

  bool ok = true;
  long bytes = 0;
  // Reads state without the mutex, which relies on no callback running after stop().
  for (const auto& [p, st] : state) {
    bytes += static_cast<long>(st.written.size());
    if (st.out_of_order || st.received != st.written) {
      ok = false;
      std::printf("MISMATCH %s: written %zu bytes, received %zu bytes%s\n",
                  fs::path(p).filename().c_str(), st.written.size(), st.received.size(),
                  st.out_of_order ? ", out of order" : "");
    }
  }
  std::printf(
      "tailer soak (%s): %d s, %zu files, %ld hands in %ld writes, %ld bytes, %ld reports, "
      "max latency %ld ms: %s\n",
      watcher.is_using_polling() ? "polling" : "native", seconds, state.size(), hands_written,
      writes, bytes, reports.load(), latency_max_ms.load(),
      ok ? "OK every byte exactly once, in order" : "FAILED");
  // The files are removed after a failure too, leaving the printed mismatch lines as its record.
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
