// Parses hand-history files and prints, per file, how many hands parsed, failed
// (with the message) and were unsupported.
//   parse_files [--check] [--quiet] FILE_OR_DIR...
//   --check  also verify that every parsed hand's chips add up
//   --quiet  only the totals line
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "parsing/hand_parser.h"
#include "parsing/text_util.h"
#include "shared/errors.h"
#ifdef VELMARN_WITH_CHIP_CHECK
#include "chip_check.h"
#endif

namespace fs = std::filesystem;

namespace {

// Accepts a line only if it opens with a site name, " Hand #", at least one digit and then a
// colon. "PokerStars Hand #123: x" passes; "PokerStars Hand #123" fails because the digits run to
// the end.
bool starts_hand(std::string_view line) {
  // A UTF-8 byte order mark would hide the first header of a file. Only this function's own view
  // is shortened, so the mark stays in the text handed to the parser.
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  for (std::string_view site : {"PokerStars", "Sisal", "CoinPoker"}) {
    if (!line.starts_with(site)) continue;
    std::string_view rest = line.substr(site.size());
    // No site name in the list is a prefix of another, so a mismatch here settles the answer
    // without trying the rest.
    if (!rest.starts_with(" Hand #")) return false;
    // Seven is the length of " Hand #", which leaves the view at the first digit.
    rest.remove_prefix(7);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    return digits > 0 && digits < rest.size() && rest[digits] == ':';
  }
  return false;
}

struct Counts {
  long parsed = 0, failed = 0, unsupported = 0, chip_errors = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  bool quiet = false;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--check") {
      check = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << "usage: parse_files [--check] [--quiet] FILE_OR_DIR...\n";
      return 0;
    } else if (fs::is_directory(a)) {
      for (const auto& e : fs::recursive_directory_iterator(a))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    } else {
      files.push_back(a);
    }
  }
#ifndef VELMARN_WITH_CHIP_CHECK
  // Stops here, since a run without the check compiled in would print zero chip errors as if it
  // had looked.
  if (check) {
    std::cerr << "built without the chip check\n";
    return 2;
  }
#endif
  if (files.empty()) {
    std::cerr << "usage: parse_files [--check] [--quiet] FILE_OR_DIR...\n";
    return 2;
  }
  // Directory iteration has no fixed order; sorting makes the output of two runs comparable.
  std::sort(files.begin(), files.end());

  velmarn::HandHistoryParser parser;
  Counts total;
  double parse_seconds = 0;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::printf("%s: cannot read\n", path.c_str());
      continue;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string content = ss.str();
    std::vector<std::string> hands;
    for (std::string_view line : velmarn::split_lines(content)) {
      // Each header opens a new hand and the lines after it are appended to that hand. Lines ahead
      // of the first header are dropped, so a file without one gives zero hands.
      if (starts_hand(line)) hands.emplace_back();
      if (!hands.empty()) {
        hands.back().append(line);
        hands.back().push_back('\n');
      }
    }
    Counts c;
    std::map<std::string, long> messages;
    for (const auto& text : hands) {
      auto start = std::chrono::steady_clock::now();
      try {
        auto info = parser.parse(text);
        // Reached only when parse returns, so the time of hands that throw is left out. That fits
        // the rate at the end, which divides parsed hands alone by these seconds. The chip check
        // comes later and is not timed either.
        parse_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++c.parsed;
#ifdef VELMARN_WITH_CHIP_CHECK
        if (check) {
          if (auto problem = hhgen::check_chips(info, text, velmarn::detect_platform(text))) {
            ++c.chip_errors;
            // The hand id makes each key distinct, so chip problems are listed hand by hand, while
            // parse failures with equal text share one line and a count. A hand with a chip
            // problem still counts as parsed.
            ++messages["chips of hand " + info.header.hand_id + ": " + *problem];
          }
        }
#endif
      } catch (const velmarn::UnsupportedGameError& e) {
        // This handler stands before the general one, so that an unsupported game is counted here
        // and not as a failure.
        ++c.unsupported;
      } catch (const std::exception& e) {
        ++c.failed;
        ++messages[e.what()];
      }
    }
    if (!quiet) {
      std::printf("%s: %zu hands, parsed %ld, failed %ld, unsupported %ld", path.c_str(),
                  hands.size(), c.parsed, c.failed, c.unsupported);
      if (check) std::printf(", chip errors %ld", c.chip_errors);
      std::printf("\n");
      for (const auto& [message, n] : messages) std::printf("  %ld x %s\n", n, message.c_str());
    }
    total.parsed += c.parsed;
    total.failed += c.failed;
    total.unsupported += c.unsupported;
    total.chip_errors += c.chip_errors;
  }
  std::printf("total: %zu files, parsed %ld, failed %ld, unsupported %ld", files.size(),
              total.parsed, total.failed, total.unsupported);
  if (check) std::printf(", chip errors %ld", total.chip_errors);
  if (parse_seconds > 0) std::printf(" (%.0f hands/s parsing)", total.parsed / parse_seconds);
  std::printf("\n");
  // Unsupported hands alone leave the exit status at 0.
  return total.failed || total.chip_errors ? 1 : 0;
}
