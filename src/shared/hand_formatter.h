#pragma once

// Text blocks of a readable hand history built from a stored hand: the
// players, one block per street (header with board, players still in and
// pot, then the street's actions on one line) and the showdown. Blocks are
// plain text with line feeds and a few HTML spans; player names are
// HTML-escaped, since the callers show the blocks as rich text.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn {

inline constexpr std::array<std::string_view, 4> STREET_ORDER = {"preflop", "flop", "turn",
                                                                 "river"};

// (player, position, stack, cards, seat)
struct FormatterPlayerRow {
  std::string player;
  std::string position;
  double stack = 0.0;
  std::optional<std::string> cards;
  int seat = 0;
};

// (player, action, amount, street)
struct FormatterActionRow {
  std::string player;
  std::string action;
  std::optional<double> amount;
  std::string street;
};

// (player, cards, won)
struct FormatterShowdownRow {
  std::string player;
  std::optional<std::string> cards;
  int won = 0;
};

// (player, cards)
struct FormatterMuckedRow {
  std::string player;
  std::optional<std::string> cards;
};

struct FormatterHandInfo {
  std::string hand_id;
  std::optional<std::string> date;  // "YYYY-MM-DD HH:MM:SS"
  double stake = 0.0;
  std::string table_name;
  int button_seat = 0;
  std::optional<std::string> flop;
  std::optional<std::string> turn;
  std::optional<std::string> river;
};

struct HandData {
  FormatterHandInfo hand_info;
  std::vector<FormatterPlayerRow> players;  // by seat
  std::vector<FormatterActionRow> actions;  // by action order
  std::vector<FormatterShowdownRow> showdown;
};

// The stored hand, or none when it is not stored. Database errors propagate.
std::optional<HandData> fetch_hand_data(pg::Connection& connection, const std::string& hand_id);

// The rows whose action is neither "ante" nor "button blind", order kept.
std::vector<FormatterActionRow> filter_actions(const std::vector<FormatterActionRow>& actions);

// (players still in, pot) when `street` begins.
std::pair<int, double> calculate_street_info(std::string_view street,
                                             const std::vector<FormatterActionRow>& processed,
                                             const std::vector<FormatterActionRow>& all_actions,
                                             const std::vector<FormatterPlayerRow>& players);

std::string format_players_info(const std::vector<FormatterPlayerRow>& players, double stake);
std::string format_street_header(std::string_view street, const std::optional<std::string>& flop,
                                 const std::optional<std::string>& turn,
                                 const std::optional<std::string>& river, int active_count,
                                 double pot, double stake);
std::string format_action_strings(const std::vector<FormatterActionRow>& street_actions);
std::string format_actions_by_street(const std::vector<FormatterActionRow>& actions,
                                     const std::vector<FormatterPlayerRow>& players, double stake,
                                     const std::optional<std::string>& flop,
                                     const std::optional<std::string>& turn,
                                     const std::optional<std::string>& river);
std::string format_showdown(const std::vector<FormatterShowdownRow>& shown,
                            const std::vector<FormatterMuckedRow>& mucked);

}  // namespace velmarn
