/*
 * Loads a hand from the database into plain structs and renders them as text blocks.
 * fetch_hand_data is the only function that touches the connection; the formatters work on the
 * rows they are given and keep nothing between calls. format_actions_by_street drives the street
 * blocks: it groups the displayed rows, asks calculate_street_info for the player count and pot at
 * each change of street, and passes both to format_street_header. The pot sums depend on rows
 * arriving in action order, which the actions query provides.
 */
#include "shared/hand_formatter.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "shared/cards_text.h"

namespace velmarn {
namespace {

constexpr std::string_view TITLE_STYLE = "font-weight: bold; font-size: 14px;";

// Place of a street in STREET_ORDER; -1 for a street not in it.
int street_index(std::string_view street) {
  auto it = std::find(STREET_ORDER.begin(), STREET_ORDER.end(), street);
  return it == STREET_ORDER.end() ? -1 : static_cast<int>(it - STREET_ORDER.begin());
}

double positive(const std::optional<double>& amount) {
  return amount && *amount > 0 ? *amount : 0.0;
}

bool is_raise(std::string_view action) {
  return action == "raise" || action == "raises";
}
bool is_post(std::string_view action) {
  return action == "ante" || action == "button blind";
}

// Chips each row puts into the pot. A raise's amount is its raise-to total,
// so it adds only what the player did not have in on that street yet; blinds
// count as being in, antes (dead money) do not.
class PotContributions {
 public:
  // Rows must be fed in the order they were played, since a raise is measured against what the
  // same player already has in on that street. A player with 2 in who raises to 6 adds 4, and the
  // running total becomes 6. The map entry starts at 0 for a new street, so bets from earlier
  // streets do not reduce a later raise.
  double add(const FormatterActionRow& row) {
    const double amount = positive(row.amount);
    auto& in = m_invested[{row.street, row.player}];
    double added = amount;
    // A raise with no amount, or with one below what is already in, adds 0 instead of taking chips
    // out of the pot.
    if (is_raise(row.action)) added = std::max(0.0, amount - in);
    if (row.action != "ante") in += added;
    return added;
  }

 private:
  std::map<std::pair<std::string, std::string>, double> m_invested;
};

std::string title(std::string_view text) {
  return fmt::format("<span style=\"{}\">{}</span>", TITLE_STYLE, text);
}

}  // namespace

// The hand row is read first, so an unknown id returns before the other queries run. Outer joins
// keep a hand without a board and a player without hole cards; those fields stay empty optionals,
// while a null stake, seat or name of a table falls back to 0 or an empty string.
std::optional<HandData> fetch_hand_data(pg::Connection& connection, const std::string& hand_id) {
  auto hand = connection.exec(
      "SELECT h.hand_id, to_char(h.date, 'YYYY-MM-DD HH24:MI:SS'), h.stake, h.table_name, "
      "h.button_seat, b.flop, b.turn, b.river "
      "FROM hands h LEFT JOIN boards b ON b.hand_id = h.hand_id WHERE h.hand_id = $1",
      hand_id);
  if (hand.empty()) return std::nullopt;
  HandData data;
  auto h = hand[0];
  data.hand_info = FormatterHandInfo{h.get<std::string>(0),
                                     h.get<std::optional<std::string>>(1),
                                     h[2].value_or(0.0),
                                     h[3].value_or(std::string()),
                                     h[4].value_or(0),
                                     h.get<std::optional<std::string>>(5),
                                     h.get<std::optional<std::string>>(6),
                                     h.get<std::optional<std::string>>(7)};
  for (auto row :
       connection.exec("SELECT p.seat, p.name, p.position, p.stack, hc.cards FROM players p "
                       "LEFT JOIN hole_cards hc ON hc.hand_id = p.hand_id AND hc.player = p.name "
                       "WHERE p.hand_id = $1 ORDER BY p.seat",
                       hand_id)) {
    // The braces fill the struct by position, so column numbers follow the field order and not the
    // SELECT: seat is column 0 but the last field. A change to either side has to be matched here.
    data.players.push_back(FormatterPlayerRow{
        row.get<std::string>(1), row[2].value_or(std::string()), row[3].value_or(0.0),
        row.get<std::optional<std::string>>(4), row[0].value_or(0)});
  }
  for (auto row : connection.exec("SELECT street, player, action, amount FROM actions "
                                  "WHERE hand_id = $1 ORDER BY action_order",
                                  hand_id)) {
    data.actions.push_back(
        FormatterActionRow{row[1].value_or(std::string()), row[2].value_or(std::string()),
                           row.get<std::optional<double>>(3), row[0].value_or(std::string())});
  }
  for (auto row :
       connection.exec("SELECT player, cards, won FROM showdown WHERE hand_id = $1", hand_id)) {
    data.showdown.push_back(FormatterShowdownRow{
        row.get<std::string>(0), row.get<std::optional<std::string>>(1), row[2].value_or(0)});
  }
  return data;
}

std::vector<FormatterActionRow> filter_actions(const std::vector<FormatterActionRow>& actions) {
  std::vector<FormatterActionRow> out;
  for (const auto& row : actions) {
    if (!is_post(row.action)) out.push_back(row);
  }
  return out;
}

// Two sums make up the pot: all_actions supplies the earlier streets and the posts, processed
// supplies rows already shown for this same street. With two antes of 1, a button blind of 2 and a
// call of 2 before the flop, "preflop" gives 1 + 1 + 2 = 4 and "flop" gives 6.
std::pair<int, double> calculate_street_info(std::string_view street,
                                             const std::vector<FormatterActionRow>& processed,
                                             const std::vector<FormatterActionRow>& all_actions,
                                             const std::vector<FormatterPlayerRow>& players) {
  std::set<std::string> still_in;
  for (const auto& p : players) still_in.insert(p.player);
  int target = street_index(street);
  if (target < 0) target = 0;  // an unknown street counts as preflop
  double pot = 0.0;
  PotContributions contributions;
  for (const auto& row : all_actions) {
    const double added = contributions.add(row);
    const int index = street_index(row.street);
    if (index >= 0 && index < target) {
      pot += added;
      // Only folds on earlier streets lower the count, because the header describes the moment the
      // street begins.
      if (row.action == "fold" || row.action == "folds") still_in.erase(row.player);
    } else if (is_post(row.action)) {
      // Posts count even on the street that is just starting, so the preflop header already shows
      // antes and the button blind.
      pot += added;
    }
  }
  PotContributions current;
  // When called from format_actions_by_street, this finds rows only if the street's actions come
  // in more than one run.
  for (const auto& row : processed) {
    const double added = current.add(row);
    if (row.street == street) pot += added;
  }
  return {static_cast<int>(still_in.size()), pot};
}

std::string format_players_info(const std::vector<FormatterPlayerRow>& players, double stake) {
  std::string out;
  for (const auto& p : players) {
    const std::string_view position = p.position.empty() ? std::string_view("UTG") : p.position;
    // A stake of 0 (a damaged hand row) shows 0 big blinds instead of failing.
    const double bb_count = stake > 0 ? p.stack / stake : 0.0;
    out += fmt::format("{} {} €{:.2f} ({:.2f}bb)\n", position, html_escape(p.player), p.stack,
                       bb_count);
  }
  out += "\n";
  return out;
}

// Returns an empty string for an unknown street, or for a postflop street whose own card is
// missing or empty. Missing earlier cards only leave a gap in the brackets. A pot of 6 at stake 2
// reads "€6 (3bb)"; a stake of 0 shows 0bb, avoiding the division.
std::string format_street_header(std::string_view street, const std::optional<std::string>& flop,
                                 const std::optional<std::string>& turn,
                                 const std::optional<std::string>& river, int active_count,
                                 double pot, double stake) {
  auto has = [](const std::optional<std::string>& card) { return card && !card->empty(); };
  std::string heading;
  if (street == "preflop") {
    heading = "PREFLOP";
  } else if (street == "flop" && has(flop)) {
    heading = fmt::format("FLOP [{}]", *flop);
  } else if (street == "turn" && has(turn)) {
    heading = fmt::format("TURN [{} {}]", flop.value_or(""), *turn);
  } else if (street == "river" && has(river)) {
    heading = fmt::format("RIVER [{} {} {}]", flop.value_or(""), turn.value_or(""), *river);
  } else {
    return "";
  }
  const double pot_bb = pot > 0 && stake > 0 ? pot / stake : 0.0;
  return fmt::format("\n{}\n{} Player: €{:.0f} ({:.0f}bb)\n", title(heading), active_count, pot,
                     pot_bb);
}

std::string format_action_strings(const std::vector<FormatterActionRow>& street_actions) {
  std::string out;
  for (std::size_t i = 0; i < street_actions.size(); ++i) {
    const auto& row = street_actions[i];
    if (i) out += ", ";
    // Folds and checks carry no positive amount and are printed without a sum.
    if (row.amount && *row.amount > 0) {
      out += fmt::format("{} {} €{:.2f}", html_escape(row.player), html_escape(row.action),
                         *row.amount);
    } else {
      out += fmt::format("{} {}", html_escape(row.player), html_escape(row.action));
    }
  }
  out += "\n";
  return out;
}

// A street's header is written when its first displayed row arrives, so a street without such rows
// gets no block. Rows are collected in current_rows and printed as one line when the street
// changes.
std::string format_actions_by_street(const std::vector<FormatterActionRow>& actions,
                                     const std::vector<FormatterPlayerRow>& players, double stake,
                                     const std::optional<std::string>& flop,
                                     const std::optional<std::string>& turn,
                                     const std::optional<std::string>& river) {
  std::string out;
  std::vector<FormatterActionRow> processed;
  std::vector<FormatterActionRow> current_rows;
  std::optional<std::string> current_street;
  for (const auto& row : filter_actions(actions)) {
    if (!current_street || row.street != *current_street) {
      if (!current_rows.empty()) {
        out += format_action_strings(current_rows);
        // The finished street must be in processed before calculate_street_info runs for the next
        // one.
        processed.insert(processed.end(), current_rows.begin(), current_rows.end());
        current_rows.clear();
      }
      current_street = row.street;
      // Takes the unfiltered actions: antes and button blinds are not displayed, yet their chips
      // belong in the pot.
      auto [active, pot] = calculate_street_info(row.street, processed, actions, players);
      out += format_street_header(row.street, flop, turn, river, active, pot, stake);
    }
    current_rows.push_back(row);
  }
  // No change of street follows the last group, so it is written here.
  if (!current_rows.empty()) out += format_action_strings(current_rows);
  return out;
}

std::string format_showdown(const std::vector<FormatterShowdownRow>& shown,
                            const std::vector<FormatterMuckedRow>& mucked) {
  if (shown.empty() && mucked.empty()) return "";
  std::string out = "\n" + title("SHOWDOWN") + "\n";
  for (const auto& row : shown) {
    // Players without known cards are left out; for the others cards_to_html sorts the cards, so
    // "9s Js" appears with the jack first.
    if (!row.cards || row.cards->empty()) continue;
    out += fmt::format("{} [{}]\n", html_escape(row.player), cards_to_html(*row.cards));
  }
  for (const auto& row : mucked) {
    if (!row.cards || row.cards->empty()) continue;
    out += fmt::format("{}: [{}]\n", html_escape(row.player), cards_to_html(*row.cards));
  }
  return out;
}

}  // namespace velmarn
