/*
 * Values an all-in hand by cutting the chips put in into layers and giving each carded player an
 * equity share of the layers they reached, less what they paid in. calculate_multiway_ev takes the
 * layers from build_pot_layers and the all-in streets from allin_streets, then asks
 * calculate_equity for shares on the board layer_board picks. A layer without a carded player ends
 * the whole hand: log_equity_error records it in a JSON file, then a ValueError leaves. That file
 * can have several writers, so it is read and replaced under FileLock.
 */
#include "player_commit_ev/multiway_allin_ev.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/logging_config.h"
#include "config/paths.h"
#include "config/private_files.h"
#include "oddsmill_binding/oddsmill_binding.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

constexpr const char* ERROR_FILE = "equity_errors.json";

// Street index of each player's last all-in action (-1: carded, no all-in).
OrderedMap<std::string, int> allin_streets(const HandHistoryInfo& parsed,
                                           const CardedPlayers& carded) {
  OrderedMap<std::string, int> streets;
  for (const auto& [player, cards] : carded) streets.insert_or_assign(player, -1);
  auto scan = [&](const std::vector<ActionEntry>& actions, int index) {
    for (const auto& a : actions) {
      // Streets are scanned in order, so a later all-in overwrites an earlier one. Uncarded
      // players get an entry here too, and it counts in layer_board.
      if (a.is_allin) streets.insert_or_assign(a.player, index);
    }
  };
  scan(parsed.preflop_actions.actions, 0);
  if (parsed.flop_info) scan(parsed.flop_info->actions, 1);
  if (parsed.turn_info) scan(parsed.turn_info->actions, 2);
  if (parsed.river_info) scan(parsed.river_info->actions, 3);
  return streets;
}

// The cards known at the earliest all-in among the layer's players: streets 2 and 1 give 1, so the
// first MAX_STREET_CARDS[1] = 3 cards. Players at -1 do not count.
std::vector<std::string> layer_board(const PotLayer& layer,
                                     const OrderedMap<std::string, int>& streets,
                                     const std::vector<std::string>& board) {
  int earliest = -1;
  for (const auto& p : layer.players) {
    const int s = streets.value(p, -1);
    if (s >= 0 && (earliest < 0 || s < earliest)) earliest = s;
  }
  std::size_t count;
  if (earliest >= 0) {
    count = static_cast<std::size_t>(MAX_STREET_CARDS[static_cast<std::size_t>(earliest)]);
  } else {
    // Nobody of this layer went all-in: it ran to the last street dealt.
    count = board.size() >= 5 ? 5 : board.size() >= 3 ? board.size() : 0;
  }
  // The board can be shorter than the street calls for; the end iterator must not pass it.
  count = std::min(count, board.size());
  return {board.begin(), board.begin() + static_cast<std::ptrdiff_t>(count)};
}

[[noreturn]] void fail_minimum_players(const std::optional<std::string>& hand_id) {
  log_equity_error(hand_id, MINIMUM_PLAYERS_ERROR);
  throw ValueError(MINIMUM_PLAYERS_ERROR);
}

// Serialises writers of one file across threads and processes: an exclusive
// lock on a companion lock file, held while the file is read, merged, written
// to a temporary file and renamed over the original.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path) {
    // Each open has its own flock lock, so threads of one process exclude each other too.
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, which could otherwise keep
    // the lock held.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
      throw std::runtime_error(
          fmt::format("Impossibile aprire {}: {}", path.string(), std::strerror(errno)));
    }
    while (::flock(m_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // close may change errno, so it is saved first. The destructor does not run when the
        // constructor throws, hence the close by hand.
        const int err = errno;
        ::close(m_fd);
        throw std::runtime_error(
            fmt::format("Impossibile bloccare {}: {}", path.string(), std::strerror(err)));
      }
    }
  }
  ~FileLock() {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int m_fd = -1;
};

nlohmann::ordered_json read_error_array(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return nlohmann::ordered_json::array();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The file may have gone since the first check. If it is still there, returning an empty list
    // would make log_equity_error overwrite the stored entries, so this throws.
    if (!std::filesystem::exists(path, ec)) return nlohmann::ordered_json::array();
    throw std::runtime_error(
        fmt::format("Impossibile leggere {}: {}", path.string(), std::strerror(errno)));
  }
  std::stringstream text;
  text << in.rdbuf();
  auto doc = nlohmann::ordered_json::parse(text.str(), nullptr, false);
  // Broken contents count as an empty list and are replaced.
  if (doc.is_discarded() || !doc.is_array()) return nlohmann::ordered_json::array();
  return doc;
}

}  // namespace

// Commitments A 50, B 100, C 100 give the levels 50 and 100: a layer of 50 * 3 = 150 from all
// three, then one of (100 - 50) * 2 = 100 from B and C.
std::vector<PotLayer> build_pot_layers(const CommitmentMap& commitments) {
  std::vector<double> levels;
  for (const auto& [player, amount] : commitments) levels.push_back(amount);
  std::sort(levels.begin(), levels.end());
  // unique drops only neighbouring equals, so the sort has to come first.
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::vector<PotLayer> layers;
  double previous = 0.0;
  for (double level : levels) {
    PotLayer layer;
    for (const auto& [player, amount] : commitments) {
      if (amount >= level) layer.players.push_back(player);
    }
    layer.amount = (level - previous) * static_cast<double>(layer.players.size());
    layers.push_back(std::move(layer));
    previous = level;
  }
  return layers;
}

// With the layers 150 (A, B, C) and 100 (B, C) and rake 5, the nets are 147 and 98. Equities 0.5,
// 0.3, 0.2 and then 0.6, 0.4 give A 73.5, B 44.1 + 58.8 = 102.9 and C 29.4 + 39.2 = 68.6. Less the
// commitments 50, 100, 100 that is 23.5, 2.9 and -31.4, together minus the rake.
EVMap calculate_multiway_ev(const HandHistoryInfo& parsed, const CardedPlayers& carded,
                            const CommitmentMap& commitments, const std::vector<std::string>& board,
                            int iterations, double rake, const std::optional<std::string>& hand_id,
                            std::optional<int> seed) {
  const auto layers = build_pot_layers(commitments);
  double total = 0.0;
  for (const auto& layer : layers) total += layer.amount;
  const auto streets = allin_streets(parsed, carded);

  OrderedMap<std::string, double> gains, charges;
  for (const auto& [player, cards] : carded) {
    gains.insert_or_assign(player, 0.0);
    charges.insert_or_assign(player, 0.0);
  }

  for (const auto& layer : layers) {
    std::vector<std::string> contenders;
    std::vector<HandInput> hands;
    for (const auto& p : layer.players) {
      // Chips of uncarded players stay in the layer's amount, but only carded players can win it.
      if (const auto* cards = carded.get(p)) {
        contenders.push_back(p);
        hands.emplace_back(*cards);
      }
    }
    const double layer_rake = total > 0 ? layer.amount / total * rake : 0.0;
    const double net = layer.amount - layer_rake;

    if (contenders.empty()) fail_minimum_players(hand_id);
    if (contenders.size() == 1) {
      // Nobody contests it (the others folded or put in no more): it is the
      // remaining carded player's, as the site awards it.
      gains[contenders.front()] += net;
    } else {
      std::vector<EquityResult> equities;
      try {
        equities = calculate_equity(hands, iterations, layer_board(layer, streets, board), seed);
      } catch (const ValueError& e) {
        if (std::strstr(e.what(), MINIMUM_PLAYERS_ERROR)) fail_minimum_players(hand_id);
        throw;
      }
      for (std::size_t i = 0; i < contenders.size(); ++i) {
        gains[contenders[i]] += equities[i].equity * net;
      }
    }
    // Divided by everyone in the layer, not just the contenders: each paid the same slice, and a
    // player's slices add up to their commitment.
    const double share = layer.amount / static_cast<double>(layer.players.size());
    for (const auto& p : contenders) charges[p] += share;
  }

  EVMap result;
  for (const auto& [player, cards] : carded) {
    result.insert_or_assign(player, gains.at(player) - charges.at(player));
  }
  return result;
}

void log_equity_error(const std::optional<std::string>& hand_id, const std::string& error_type) {
  const auto path = program_path(ERROR_FILE);
  const std::string id = hand_id.value_or("unknown");
  // The lock has a file of its own because the rename swaps the JSON file for a new one, which a
  // lock on the old one would not cover. Taken before the read, so no entry added meanwhile is
  // lost.
  FileLock lock(program_path(std::string(ERROR_FILE) + ".lock"));

  auto entries = read_error_array(path);
  for (const auto& e : entries) {
    // value throws on anything but an object, so the type is tested first. A missing key yields
    // null, which equals no string.
    if (e.is_object() && e.value("hand_id", nlohmann::ordered_json()) == id &&
        e.value("error_type", nlohmann::ordered_json()) == error_type) {
      return;
    }
  }
  nlohmann::ordered_json entry;
  entry["hand_id"] = id;
  entry["error_type"] = error_type;
  entries.push_back(std::move(entry));

  static std::atomic<unsigned> counter{0};
  auto temp = path;
  // Process id and counter keep the names of parallel writers apart, and the suffix leaves the
  // file in the target's directory.
  temp += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
  try {
    // The replace handler substitutes invalid UTF-8 in the texts, where the default one would
    // throw.
    replace_file_privately(
        path, entries.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace), temp);
  } catch (const std::exception& e) {
    throw std::runtime_error(fmt::format("Impossibile scrivere {}: {}", path.string(), e.what()));
  }
  auto log = get_logger("multiway_allin_ev");
  VLOG_DEBUG(log, "Errore equity registrato: mano {} ({})", id, error_type);
}

}  // namespace velmarn
