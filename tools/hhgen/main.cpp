// Writes a folder of realistic, internally consistent hand-history files.
//   hh_generator --seed N --hands N --out DIR [--format pokerstars|sisal|coinpoker|mix] ...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "hand_generator.h"

namespace {

void usage() {
  std::cerr
      << "usage: hh_generator --hands N --out DIR [options]\n"
         "  --seed N            random seed (default 1); the same seed writes the same files;\n"
         "                      seeds below 1000000 never share a hand id\n"
         "  --hands N           number of hands in total (required)\n"
         "  --out DIR           output folder (created)\n"
         "  --format F          pokerstars | sisal | coinpoker | mix (default pokerstars)\n"
         "                      mix: 50% PokerStars, 20% Sisal, 30% CoinPoker tables\n"
         "  --hero NAME         the hero's name (default Hero)\n"
         "  --pool N            players in the pool besides the hero (default 300)\n"
         "  --pool-seed N       seed of the player pool (default 7, shared by all seeds)\n"
         "  --session MIN:MAX   hands per table session, one file each (default 40:250)\n"
         "  --crlf F            share of files with CR LF line ends (default 0.5)\n"
         "  --bom F             share of files starting with a byte-order mark (default 0.2)\n"
         "  --mojibake F        share of PokerStars/Sisal hands whose summary writes the euro\n"
         "                      sign as \"â‚¬\" (default 0)\n"
         "  --run-twice F       share of CoinPoker heads-up all-ins dealt twice (default 0.5)\n"
         "  --quiet             no summary line\n";
}

}  // namespace

int main(int argc, char** argv) {
  hhgen::Options opt;
  long hands = -1;
  std::string out;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Hands out the argument after the current option and moves i onto it, so the loop's own ++i
    // then steps past the value. It takes whatever comes next, even text starting with dashes:
    // "--out --quiet" makes the folder "--quiet". With nothing left, std::exit ends the program at
    // once with code 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    // std::stoull, std::stol, std::stoi and std::stod throw on text that is no number or is out of
    // range. The one catch below turns that, and the explicit throws for --session and --format,
    // into the same message and exit code 2.
    try {
      if (a == "--seed")
        opt.seed = std::stoull(value());
      else if (a == "--hands")
        hands = std::stol(value());
      else if (a == "--out")
        out = value();
      else if (a == "--hero")
        opt.hero = value();
      else if (a == "--pool")
        opt.pool_size = std::stoi(value()) + 1;
      else if (a == "--pool-seed")
        opt.pool_seed = std::stoull(value());
      else if (a == "--crlf")
        opt.crlf_share = std::stod(value());
      else if (a == "--bom")
        opt.bom_share = std::stod(value());
      else if (a == "--mojibake")
        opt.mojibake_share = std::stod(value());
      else if (a == "--run-twice")
        opt.run_twice_share = std::stod(value());
      else if (a == "--quiet")
        quiet = true;
      else if (a == "--session") {
        std::string v = value();
        auto colon = v.find(':');
        if (colon == std::string::npos) throw std::invalid_argument(v);
        // "60:120" splits into "60" and "120". With a side left out, as in "40:", std::stoi gets
        // an empty string and throws.
        opt.min_session_hands = std::stoi(v.substr(0, colon));
        opt.max_session_hands = std::stoi(v.substr(colon + 1));
        if (opt.min_session_hands < 1 || opt.max_session_hands < opt.min_session_hands)
          throw std::invalid_argument(v);
      } else if (a == "--format") {
        std::string f = value();
        // All three shares are set anew, so the last --format given wins over earlier ones and
        // over the defaults. An unknown name leaves each at 0, which the sum test below catches.
        opt.pokerstars_share = f == "pokerstars" ? 1 : f == "mix" ? 0.5 : 0;
        opt.sisal_share = f == "sisal" ? 1 : f == "mix" ? 0.2 : 0;
        opt.coinpoker_share = f == "coinpoker" ? 1 : f == "mix" ? 0.3 : 0;
        if (opt.pokerstars_share + opt.sisal_share + opt.coinpoker_share <= 0)
          throw std::invalid_argument(f);
      } else if (a == "--help" || a == "-h") {
        usage();
        // Leaves before the check for --hands and --out, so help works without them.
        return 0;
      } else {
        std::cerr << "unknown option " << a << "\n";
        usage();
        return 2;
      }
    } catch (const std::exception&) {
      std::cerr << "bad value for " << a << "\n";
      usage();
      return 2;
    }
  }
  // hands starts at -1, so a missing --hands is refused like a zero or negative count.
  if (hands < 1 || out.empty()) {
    usage();
    return 2;
  }
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing; a folder that is
  // already there is no error.
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::cerr << "cannot create " << out << ": " << ec.message() << "\n";
    return 1;
  }
  // One generator serves the whole run, since each next_file call continues with the next session.
  hhgen::HandGenerator generator(opt);
  long written = 0;
  long files = 0;
  long long bytes = 0;
  // Each call is told how many hands are still due and returns at least one but no more than that,
  // so the loop ends on exactly the requested total. For --hands 100, a first session of 60 leaves
  // a limit of 40 for the next.
  while (written < hands) {
    hhgen::GeneratedFile file = generator.next_file(hands - written);
    // Binary mode keeps the chosen line ends and byte-order mark as generated; text mode on
    // Windows would write an extra CR before each LF.
    std::ofstream f(std::filesystem::path(out) / file.name, std::ios::binary);
    f.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
    // A failed open leaves the stream in a failed state and write then does nothing, so this test
    // covers both cases. Files finished earlier stay in the folder.
    if (!f) {
      std::cerr << "cannot write " << file.name << "\n";
      return 1;
    }
    written += static_cast<long>(file.hands.size());
    bytes += static_cast<long long>(file.content.size());
    ++files;
  }
  if (!quiet)
    std::printf("wrote %ld hands in %ld files (%.1f MB) to %s\n", written, files, bytes / 1e6,
                out.c_str());
  return 0;
}
