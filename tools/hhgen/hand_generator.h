#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace hhgen {

enum class Format { POKERSTARS, SISAL, COINPOKER };

const char* format_name(Format f);

struct Options {
  std::uint64_t seed = 1;
  std::uint64_t pool_seed = 7;  // the player pool; the same across seeds by default
  // Share of tables per format (normalised).
  double pokerstars_share = 1.0;
  double sisal_share = 0.0;
  double coinpoker_share = 0.0;
  std::string hero = "Hero";
  int pool_size = 300;
  int min_session_hands = 40;  // hands per table session (one file)
  int max_session_hands = 250;
  double crlf_share = 0.5;       // files written with CR LF line ends
  double bom_share = 0.2;        // files starting with a byte-order mark
  double mojibake_share = 0.0;   // PokerStars/Sisal hands whose summary writes "€" as "â‚¬"
  double run_twice_share = 0.5;  // CoinPoker heads-up all-ins dealt twice
};

// What the generator knows about a hand, in cents.
struct HandTruth {
  std::string hand_id;
  Format format = Format::POKERSTARS;
  long long total_pot = 0;
  long long rake = 0;
  std::vector<std::pair<std::string, long long>> committed;  // every dealt player
  std::vector<std::pair<std::string, long long>> won;        // winners only
  int players = 0;
  int run_count = 1;
  bool showdown = false;
  bool walk = false;
  int side_pots = 0;
  int last_street = 0;  // 0 preflop .. 3 river: the last street dealt
};

struct GeneratedFile {
  std::string name;     // file name (ASCII)
  std::string content;  // bytes as written
  std::vector<HandTruth> hands;
};

// Deterministic generator of hand-history files, one table session per file.
class HandGenerator {
 public:
  explicit HandGenerator(Options options);
  ~HandGenerator();
  HandGenerator(const HandGenerator&) = delete;
  HandGenerator& operator=(const HandGenerator&) = delete;

  // The next session: at most max_hands hands (at least one).
  GeneratedFile next_file(long max_hands);

  const std::vector<std::string>& pool_names() const;

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace hhgen
