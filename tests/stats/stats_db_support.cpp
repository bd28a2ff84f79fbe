/*
 * Writes the rows that statistic tests read, and reads one result table back for comparison. Hands
 * written by a test go in through insert_hand, one INSERT per row, while fill_random_flags
 * collects whole tables in memory and sends them with COPY at the end. The random flag rows need
 * hand_action_flags to exist, so ensure_stat_tables has to run first. Nothing here calls commit;
 * that is left to the caller.
 */
#include "stats_db_support.h"

#include <random>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "database/copy_format.h"
#include "database/hand_action_flags.h"

namespace velmarn::testing {

void ensure_stat_tables(pg::Connection& conn) {
  // The hand tables come with the schema; the flags table too once its
  // migration step exists (the statement does nothing then).
  conn.exec_script(hand_action_flags::SQL_CREATE_TABLE);
}

// The vectors decide the numbering: seats count from 1 and actions from 0 across all streets. With
// three antes and a button blind in front, the first real decision gets action_order 4. The
// position comes from each seat's own text, not from button_seat, which is 1 for every hand.
void insert_hand(pg::Connection& conn, const HandSpec& hand) {
  // $4 is used twice, so is_short_deck follows from the game type text and cannot disagree with
  // it.
  conn.exec(
      "INSERT INTO hands (hand_id, table_name, button_seat, date, total_pot, rake, stake, "
      "game_type, room, is_short_deck) VALUES ($1, 'T', 1, $2::timestamp, 0, 0, $3, $4, "
      "'pokerstars', $4 ILIKE '%short%')",
      hand.hand_id, hand.date, hand.stake, hand.game_type);
  int seat = 1;
  for (const auto& s : hand.seats) {
    conn.exec(
        "INSERT INTO players (hand_id, seat, name, stack, position) VALUES ($1, $2, $3, $4, $5)",
        hand.hand_id, seat++, s.name, s.stack, s.position);
  }
  int order = 0;
  for (const auto& a : hand.actions) {
    conn.exec(
        "INSERT INTO actions (hand_id, street, player, action, amount, action_order, is_allin, "
        "pot_size_at_action) VALUES ($1, $2, $3, $4, $5, $6, $7, 0)",
        hand.hand_id, a.street, a.player, a.action, a.amount, order++, a.is_allin);
  }
  for (const auto& [player, won] : hand.showdown) {
    conn.exec("INSERT INTO showdown (hand_id, player, cards, won) VALUES ($1, $2, '', $3)",
              hand.hand_id, player, won);
  }
}

namespace {

// Draws r below the sum of the weights and walks the list, subtracting each weight it passes. With
// weights 30, 30, 20 and r = 45, the first entry leaves 15, which is below 30, so the second is
// chosen. The weights must add up to at least 1, and the result refers into the list, which must
// outlive it.
template <class T>
const T& pick(std::mt19937& rng, const std::vector<std::pair<T, int>>& weighted) {
  int total = 0;
  for (const auto& [v, w] : weighted) total += w;
  int r = std::uniform_int_distribution<int>(0, total - 1)(rng);
  for (const auto& [v, w] : weighted) {
    if (r < w) return v;
    r -= w;
  }
  // With non-negative weights the loop has already returned, since r is below their sum; this only
  // gives the function a value on every path.
  return weighted.back().first;
}

bool chance(std::mt19937& rng, double p) {
  return std::bernoulli_distribution(p)(rng);
}

// The position found here is also the position in a flag row, because rows are filled in the order
// of HAND_ACTION_FLAGS_COLUMNS. An unknown name throws, so a renamed column stops the test instead
// of changing the wrong value.
std::size_t column_index(std::string_view name) {
  for (std::size_t i = 0; i < HAND_ACTION_FLAGS_COLUMNS.size(); ++i) {
    if (HAND_ACTION_FLAGS_COLUMNS[i].name == name) return i;
  }
  throw std::logic_error("no flag column " + std::string(name));
}

// The few implications between columns that statistic definitions rely on:
// a limper's answer to an isolation raise implies the situation itself.
void keep_flag_invariants(pg::CopyRow& row) {
  // Returns a reference into the row, so assigning through it changes the stored value. std::get
  // throws if the cell does not hold a bool, so the row must be complete before this runs.
  const auto flag = [&](std::string_view name) -> bool& {
    return std::get<bool>(row[column_index(name)]);
  };
  for (const char* kind : {"nai", "ai"}) {
    for (const char* answer : {"fold", "call"}) {
      // Only clears answers, never sets them: did_limp_call_vs_iso_nai stays true only if
      // limp_faced_raise and iso_raise_is_nai are both true in the same row.
      bool& did = flag(std::string("did_limp_") + answer + "_vs_iso_" + kind);
      if (!flag("limp_faced_raise") || !flag(std::string("iso_raise_is_") + kind)) did = false;
    }
  }
}

}  // namespace

// One generator feeds every draw, so adding, removing or reordering a draw changes all later data
// for the same seed. The flags are drawn independently of the actions and do not describe them.
// The player list must not be empty, as indexes are drawn up to size() - 1.
void fill_random_flags(pg::Connection& conn, const std::vector<std::string>& players, int hands,
                       std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::vector<std::pair<std::string, int>> positions = {
      {"BTN", 45}, {"CO", 20}, {"UTG", 10}, {"MP", 10}, {"HJ", 5}, {"UTG+1", 5}, {"", 5}};
  const std::vector<std::pair<std::string, int>> stacks = {
      {"90-120 BB", 45}, {"200+ BB", 20},    {"0-50 BB", 10},  {"50-70 BB", 5},
      {"70-90 BB", 5},   {"120-160 BB", 10}, {"160-200 BB", 5}};
  const std::vector<std::pair<int, int>> counts = {{6, 50}, {5, 20}, {2, 15}, {3, 10}, {4, 5}};
  // The weights add up to 80, so a missing word comes up in one row of eight. Both spellings of an
  // action occur, as in "call" and "calls".
  const std::vector<std::pair<std::optional<std::string>, int>> words = {
      {std::nullopt, 10}, {"fold", 10},   {"folds", 10}, {"call", 10}, {"calls", 10},
      {"raise", 10},      {"raises", 10}, {"check", 5},  {"bets", 5}};
  const std::vector<std::pair<std::string, int>> preflop_words = {
      {"call", 30}, {"raise", 30}, {"fold", 20}, {"check", 10}, {"calls", 5}, {"raises", 5}};
  const std::vector<std::pair<std::string, int>> later_words = {
      {"bets", 25}, {"raises", 15}, {"calls", 25}, {"checks", 25}, {"folds", 10}};

  pg::CopyBuffer hand_rows, player_rows, action_rows, flag_rows;
  std::vector<std::string> flag_columns;
  for (const auto& c : HAND_ACTION_FLAGS_COLUMNS) flag_columns.emplace_back(c.name);

  for (int h = 0; h < hands; ++h) {
    const std::string hand_id = "r" + std::to_string(100000 + h);
    hand_rows.text(hand_id)
        .text("T")
        .integer(1)
        .text("2026-01-01 00:00:00")
        .number(0)
        .number(0)
        .number(1)
        .text("Hold'em No Limit")
        .text("pokerstars")
        .boolean(false)
        .end_row();
    // Shared by all streets of the hand, so action_order keeps rising from preflop to river
    // without repeats.
    int order = 0;
    // A share of hands opens with a jam that the others answer, the rest gets
    // random preflop actions.
    std::string jam_by;
    if (chance(rng, 0.3)) {
      jam_by = players[std::uniform_int_distribution<std::size_t>(0, players.size() - 1)(rng)];
      action_rows.text(hand_id)
          .text("preflop")
          .text(jam_by)
          .text("raise")
          .number(100)
          .integer(order++)
          .boolean(true)
          .number(0)
          .null()
          .end_row();
      for (const auto& who : players) {
        if (who == jam_by) continue;
        action_rows.text(hand_id)
            .text("preflop")
            .text(who)
            .text(chance(rng, 0.5) ? "call" : "fold")
            .number(100)
            .integer(order++)
            .boolean(false)
            .number(0)
            .null()
            .end_row();
      }
    }
    // A hand opened with a jam gets no further preflop actions, so each other player has exactly
    // one answer to it. Other hands get 0 to 6 actions, by players drawn with repetition.
    const int preflop = jam_by.empty() ? std::uniform_int_distribution<int>(0, 6)(rng) : 0;
    for (int a = 0; a < preflop; ++a) {
      const auto& who =
          players[std::uniform_int_distribution<std::size_t>(0, players.size() - 1)(rng)];
      action_rows.text(hand_id)
          .text("preflop")
          .text(who)
          .text(pick(rng, preflop_words))
          .number(1)
          .integer(order++)
          .boolean(chance(rng, 0.3))
          .number(0)
          .null()
          .end_row();
    }
    for (const char* street : {"flop", "turn", "river"}) {
      for (const auto& who : players) {
        if (!chance(rng, 0.4)) continue;
        action_rows.text(hand_id)
            .text(street)
            .text(who)
            .text(pick(rng, later_words))
            .number(1)
            .integer(order++)
            .boolean(chance(rng, 0.2))
            .number(0)
            .null()
            .end_row();
      }
    }
    for (std::size_t pi = 0; pi < players.size(); ++pi) {
      const std::string& player = players[pi];
      // The next player in the list, wrapping at the end; with a single player this is the player
      // himself, which the name columns below have to allow for.
      const std::string& other = players[(pi + 1) % players.size()];
      player_rows.text(hand_id).integer(1).text(player).number(100).text("BTN").end_row();
      pg::CopyRow row;
      row.reserve(HAND_ACTION_FLAGS_COLUMNS.size());
      // Each case must append exactly one value, or every later value would land under the wrong
      // column.
      for (const auto& c : HAND_ACTION_FLAGS_COLUMNS) {
        const std::string name(c.name);
        switch (c.kind) {
          case FlagColumnKind::Key:
            row.emplace_back(name == "hand_id" ? hand_id : player);
            break;
          case FlagColumnKind::Dimension:
            if (name == "position") {
              row.emplace_back(pick(rng, positions));
            } else if (name == "stack_range") {
              row.emplace_back(pick(rng, stacks));
            } else if (name == "player_count") {
              row.emplace_back(std::int64_t{pick(rng, counts)});
            } else {
              row.emplace_back(100.0);
            }
            break;
          case FlagColumnKind::Order:
            row.emplace_back(std::int64_t{std::uniform_int_distribution<int>(0, 6)(rng)});
            break;
          case FlagColumnKind::Flag:
            // Flags lean towards true so that conditions joining several still find rows: four
            // independent flags all hold in about 0.32 of rows, against 0.06 with even odds.
            row.emplace_back(chance(rng, 0.75));
            break;
          case FlagColumnKind::Name: {
            // Of ten outcomes, two give no name, four the player himself and four somebody else,
            // so comparisons with the row's own player meet all three cases.
            const int r = std::uniform_int_distribution<int>(0, 9)(rng);
            if (r < 2) {
              row.emplace_back(std::monostate{});
            } else if (r < 6) {
              row.emplace_back(player);
            } else {
              row.emplace_back(other == player ? std::string("someone else") : other);
            }
            break;
          }
          case FlagColumnKind::Word: {
            const auto& w = pick(rng, words);
            row.emplace_back(w ? pg::CopyValue(*w) : pg::CopyValue(std::monostate{}));
            break;
          }
          case FlagColumnKind::AllIn: {
            // Null, true and false are equally likely, which keeps an unknown all-in mark distinct
            // from a false one.
            const int r = std::uniform_int_distribution<int>(0, 2)(rng);
            row.emplace_back(r == 0 ? pg::CopyValue(std::monostate{}) : pg::CopyValue(r == 1));
            break;
          }
        }
      }
      keep_flag_invariants(row);
      // Done for every player's row of the hand, the jammer's included, and after the fill, since
      // it replaces the name drawn at random.
      if (!jam_by.empty()) {
        // Hands opened with a jam name their raiser as the first raiser.
        row[column_index("first_pfr")] = jam_by;
      }
      flag_rows.row(row);
    }
  }
  // COPY matches values to columns by position, so these lists must keep the order in which the
  // rows were appended above.
  const std::vector<std::string> hand_cols = {
      "hand_id", "table_name", "button_seat", "date", "total_pot",
      "rake",    "stake",      "game_type",   "room", "is_short_deck"};
  const std::vector<std::string> player_cols = {"hand_id", "seat", "name", "stack", "position"};
  const std::vector<std::string> action_cols = {
      "hand_id",        "street",       "player",   "action",
      "amount",         "action_order", "is_allin", "pot_size_at_action",
      "sizing_category"};
  conn.copy_from_stdin("hands", hand_cols, hand_rows.data());
  conn.copy_from_stdin("players", player_cols, player_rows.data());
  conn.copy_from_stdin("actions", action_cols, action_rows.data());
  conn.copy_from_stdin("hand_action_flags", flag_columns, flag_rows.data());
  // Building the indexes after the load avoids updating them row by row, and ANALYZE then gives
  // the planner figures for the new contents.
  conn.exec_script(hand_action_flags::SQL_CREATE_INDEXES);
  conn.exec("ANALYZE");
}

// Each vector holds 22 figures, at the select position minus 2, so bb_100 is at index 4. Nulls are
// replaced in the query because every figure is read as a double, and is_valid is cast to a number
// for the same reason. The map orders the rows by key, so the query needs no ORDER BY.
MoneyRows money_result_rows(pg::Connection& conn) {
  MoneyRows out;
  conn.stream(
      "SELECT player_name, period_key, total_hands, total_profit, total_ev, avg_stake, bb_100,"
      " evbb_100, COALESCE(showdown_bb_100, -1e9), COALESCE(non_showdown_bb_100, -1e9),"
      " COALESCE(std_dev_bb_100, -1e9), COALESCE(std_dev_ev_bb_100, -1e9),"
      " COALESCE(run_index, -1e9), sum_stake, showdown_profit, non_showdown_profit, staked_hands,"
      " sum_x, sum_x2, sum_x3, sum_y, sum_y2, COALESCE(seated_hands, -1), is_valid::int"
      " FROM main_stats_cache",
      [&](const pg::Row& r) {
        auto& v = out[{r.get<std::string>(0), r.get<std::string>(1)}];
        for (int c = 2; c < 24; ++c) v.push_back(r[c].as<double>());
      });
  return out;
}

}  // namespace velmarn::testing
