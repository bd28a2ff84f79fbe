/*
 * Decides whether a parsed hand can be believed and whether its rows can be stored, giving the
 * first problem found as an Italian or English reason, or nullopt when there is none. One entry
 * point weighs the parsed hand against its summary and the chips each player put in: it looks for
 * missing parts first, then amounts out of range, then totals that disagree, then players and
 * seats that do not match. The other walks the rows built for import and looks for text or numbers
 * that cannot be kept. The two share no state and neither changes its input.
 */
#include "database/hand_validation.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "database/hand_inserter.h"
#include "database/hand_splitter.h"
#include "parsing/hand_parser.h"
#include "parsing/text_util.h"

namespace velmarn {

namespace {

// Zero passes, since a blind, ante or rake may be absent. The upper limit also turns away
// infinity.
bool amount_ok(double value) {
  return value >= 0 && value <= MAX_HAND_AMOUNT;  // false for NaN too
}

// Why an amount that failed amount_ok cannot be true; `what` names it.
std::string bad_amount(std::string_view what, double value) {
  // NaN, infinity and anything beyond the limit on either side are reported as implausible, so
  // what reaches the second message is a finite negative such as -0.5, shown as -0.50.
  if (!std::isfinite(value) || std::fabs(value) > MAX_HAND_AMOUNT) {
    return fmt::format("importo non plausibile ({}: {})", what, value);
  }
  return fmt::format("importo negativo ({}: {:.2f})", what, value);
}

// A template so that antes, blinds and street actions can share it whatever their element type, as
// long as it has amount, action and player. An empty list passes.
template <class Actions>
std::optional<std::string> bad_action_amount(std::string_view street, const Actions& actions) {
  for (const auto& a : actions) {
    if (!amount_ok(a.amount)) {
      return bad_amount(fmt::format("{} {} di {}", street, a.action, a.player), a.amount);
    }
  }
  return std::nullopt;
}

// Looks at each amount by itself, in the order header, streets, summary, commitments; whether they
// add up is left to check_hand_money.
std::optional<std::string> bad_amounts(const HandHistoryInfo& hand, const SummaryInfo& summary,
                                       const CommitmentMap& commit) {
  const HeaderInfo& header = hand.header;
  if (!amount_ok(header.button_blind)) return bad_amount("button blind", header.button_blind);
  if (!amount_ok(header.ante)) return bad_amount("ante", header.ante);
  for (const auto& [name, stack] : header.player_stacks) {
    if (!amount_ok(stack)) return bad_amount("stack di " + name, stack);
  }
  const PreflopInfo& preflop = hand.preflop_actions;
  if (auto bad = bad_action_amount("preflop", preflop.antes)) return bad;
  if (auto bad = bad_action_amount("preflop", preflop.blinds)) return bad;
  if (auto bad = bad_action_amount("preflop", preflop.actions)) return bad;
  // The list holds addresses, so no street is copied, and a street that was not played is skipped.
  // A second board is held to the same limits as the first.
  for (const auto* flop : {&hand.flop_info, &hand.second_flop_info}) {
    if (*flop) {
      if (auto bad = bad_action_amount("flop", (*flop)->actions)) return bad;
    }
  }
  for (const auto* turn : {&hand.turn_info, &hand.second_turn_info}) {
    if (*turn) {
      if (auto bad = bad_action_amount("turn", (*turn)->actions)) return bad;
    }
  }
  for (const auto* river : {&hand.river_info, &hand.second_river_info}) {
    if (*river) {
      if (auto bad = bad_action_amount("river", (*river)->actions)) return bad;
    }
  }
  if (!amount_ok(summary.total_pot)) return bad_amount("piatto totale", summary.total_pot);
  if (!amount_ok(summary.rake)) return bad_amount("rake", summary.rake);
  if (!amount_ok(summary.main_pot)) return bad_amount("piatto principale", summary.main_pot);
  for (const auto& [name, pot] : summary.side_pots) {
    if (!amount_ok(pot)) return bad_amount(name, pot);
  }
  for (const auto& w : summary.winners) {
    if (!amount_ok(w.amount)) return bad_amount("vincita di " + w.player, w.amount);
  }
  for (const auto& [name, amount] : commit) {
    if (!amount_ok(amount)) return bad_amount("chips messe da " + name, amount);
  }
  return std::nullopt;
}

// Characters that may follow a player's name in a seat line. Without this test the name "Ann"
// would also match a line starting with "Anna".
bool blank_or_open(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ',';
}

// Each summary seat line names the player of that seat in the header: a line
// cut in the middle of a name, or a seat nobody sat in, is a broken summary.
std::optional<std::string> bad_seat_line(const HeaderInfo& header, const SummarySeatLine& line) {
  // Seats shown sitting out are not dealt in, so the header leaves them out.
  if (contains_nocase(line.text, "sitting out")) return std::nullopt;
  // The first header player with this seat number settles the answer: either the name fits or the
  // line is refused.
  for (const auto& [name, seat] : header.player_seats) {
    if (seat != line.seat) continue;
    // The whole name is compared, so names with spaces work and a line cut to "Ann" fails for the
    // player "Anna". A line holding just the name is accepted, and the size test keeps the index
    // in range.
    if (line.text.starts_with(name) &&
        (line.text.size() == name.size() || blank_or_open(line.text[name.size()]))) {
      return std::nullopt;
    }
    return fmt::format("il posto {} del riepilogo non corrisponde a {}: '{}'", line.seat, name,
                       line.text);
  }
  return fmt::format("il posto {} del riepilogo non ha un giocatore seduto: '{}'", line.seat,
                     line.text);
}

// NUL is tested apart because it is a well-formed one-byte UTF-8 character, which is_valid_utf8
// lets through.
std::optional<std::string> bad_text(std::string_view table, std::string_view column,
                                    std::string_view value) {
  if (std::memchr(value.data(), '\0', value.size()) != nullptr) {
    return fmt::format("testo con un byte NUL ({}.{})", table, column);
  }
  if (!is_valid_utf8(value)) return fmt::format("testo non UTF-8 ({}.{})", table, column);
  return std::nullopt;
}

// Unlike amount_ok this accepts negatives, because columns such as pnl can rightly be below zero:
// a loss of -12.5 passes.
std::optional<std::string> bad_number(std::string_view table, std::string_view column,
                                      double value) {
  if (!std::isfinite(value) || std::fabs(value) > MAX_HAND_AMOUNT) {
    return fmt::format("numero non memorizzabile ({}.{}: {})", table, column, value);
  }
  return std::nullopt;
}

// Keeps the first reason of a run of checks.
struct FirstReason {
  // Once set it is never replaced, and later calls return without checking their value.
  std::optional<std::string> reason;
  void text(std::string_view table, std::string_view column, std::string_view value) {
    if (!reason) reason = bad_text(table, column, value);
  }
  void number(std::string_view table, std::string_view column, double value) {
    if (!reason) reason = bad_number(table, column, value);
  }
};

}  // namespace

// Returns nullopt when the hand is consistent. The order of the checks matters: the later ones
// rely on what the earlier ones have ruled out.
std::optional<std::string> check_hand_money(const HandHistoryInfo& hand,
                                            const CommitmentMap& commit) {
  const HeaderInfo& header = hand.header;
  const SummaryInfo* summary = hand.summary();
  if (!summary) return fmt::format("Hand {} has no summary section", header.hand_id);
  // Cut while the client was writing it: the words are there, the amount not yet.
  if (!summary->total_pot_read) return std::string("riepilogo incompleto: piatto totale senza importo");
  if (!summary->rake_read) return std::string("riepilogo incompleto: rake senza importo");
  // Stacks and commitments are looked up by name, so two seats sharing one could not be told
  // apart.
  if (!header.repeated_seat_names.empty()) {
    return fmt::format("due posti con lo stesso nome: '{}'", header.repeated_seat_names.front());
  }
  // Action lines name their player up to the first ':', so such a player's
  // chips would go to someone else.
  for (const auto& [name, stack] : header.player_stacks) {
    if (name.find(':') != std::string::npos) {
      return fmt::format("nome di giocatore con ':', le sue azioni non sono leggibili: '{}'", name);
    }
  }
  // Must come before the sums. A NaN makes the tolerance comparisons below false, so it would pass
  // unnoticed, and a negative amount could cancel out an excess elsewhere.
  if (auto bad = bad_amounts(hand, *summary, commit)) return bad;

  double committed = 0.0;
  for (const auto& [name, amount] : commit) committed += amount;
  // Sums of doubles carry rounding errors, so totals are compared within MONEY_TOLERANCE and not
  // for equality.
  if (std::fabs(committed - summary->total_pot) > MONEY_TOLERANCE) {
    return fmt::format("chips messe {:.2f} diverse dal piatto totale {:.2f}", committed,
                       summary->total_pot);
  }
  double won = 0.0;
  for (const auto& w : summary->winners) won += w.amount;
  // With two players putting in 50 each, the pot must be 100; if the rake is 5, the winners must
  // share 95.
  const double to_share = summary->total_pot - summary->rake;
  if (std::fabs(won - to_share) > MONEY_TOLERANCE) {
    return fmt::format("vincite {:.2f} diverse dal piatto meno il rake {:.2f}", won, to_share);
  }
  for (const auto& [name, amount] : commit) {
    const double* stack = header.player_stacks.get(name);
    if (!stack) {
      // A name without a stack is tolerated while it has put in next to nothing; real chips from
      // someone not seated refuse the hand.
      if (amount > MONEY_TOLERANCE) {
        return fmt::format("{} mette {:.2f} senza un posto al tavolo", name, amount);
      }
      continue;
    }
    // An all-in equals the stack and passes; the tolerance absorbs rounding.
    if (amount > *stack + MONEY_TOLERANCE) {
      return fmt::format("{} mette {:.2f} con uno stack di {:.2f}", name, amount, *stack);
    }
  }
  // Here the amount plays no part: even a winner of zero must have a stack in the header.
  for (const auto& w : summary->winners) {
    if (!header.player_stacks.contains(w.player)) {
      return fmt::format("vincita di {} che non siede al tavolo", w.player);
    }
  }
  for (const auto& line : summary->seat_lines) {
    if (auto bad = bad_seat_line(header, line)) return bad;
  }
  return std::nullopt;
}

// Table and column names are passed along only to be quoted in the reason. Empty row lists give
// nullopt.
std::optional<std::string> find_unstorable_value(const ImportRows& rows) {
  FirstReason c;
  for (const auto& r : rows.hands) {
    c.text("hands", "hand_id", r.hand_id);
    c.text("hands", "table_name", r.table_name);
    c.text("hands", "game_type", r.game_type);
    c.text("hands", "room", r.room);
    c.number("hands", "total_pot", r.total_pot);
    c.number("hands", "rake", r.rake);
    c.number("hands", "stake", r.stake);
  }
  for (const auto& r : rows.players) {
    c.text("players", "name", r.name);
    c.text("players", "position", r.position);
    c.number("players", "stack", r.stack);
  }
  for (const auto& r : rows.actions) {
    c.text("actions", "player", r.player);
    c.text("actions", "action", r.action);
    c.number("actions", "amount", r.amount);
    c.number("actions", "pot_size_at_action", r.pot_size_at_action);
  }
  for (const auto& r : rows.showdown) {
    c.text("showdown", "player", r.player);
    c.text("showdown", "cards", r.cards);
  }
  for (const auto& r : rows.summary) {
    c.text("summary", "player", r.player);
    c.number("summary", "amount_won", r.amount_won);
    c.number("summary", "ev", r.ev);
    c.number("summary", "total_commit", r.total_commit);
  }
  for (const auto& r : rows.pnl) {
    c.text("pnl", "player", r.player);
    c.number("pnl", "pnl", r.pnl);
  }
  for (const auto& r : rows.boards) {
    c.text("boards", "flop", r.flop);
    c.text("boards", "turn", r.turn);
    c.text("boards", "river", r.river);
    c.text("boards", "board", r.board);
  }
  for (const auto& r : rows.hole_cards) {
    c.text("hole_cards", "player", r.player);
    c.text("hole_cards", "cards", r.cards);
  }
  // The splitter strips NUL bytes only from a hand's blank tail, so one further inside the stored
  // text would be caught here.
  for (const auto& r : rows.hand_histories) {
    c.text("hand_histories", "hand_history", r.hand_history);
  }
  return c.reason;
}

}  // namespace velmarn
