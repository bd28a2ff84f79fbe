/*
 * Fills the test database with small poker hands and reads counts back. The helpers share no state
 * in memory: they work on connections from get_postgres_connection, and those that write commit
 * before returning, so what one stored is visible to the next. insert_sequence_fixture chains
 * them: hands first, then flag rows and board rows, and last the transitions. The hands must be
 * committed before build_all_transitions runs, because it takes its list of ids from the hands
 * table.
 */
#include "filter_fixtures.h"

#include <algorithm>

#include "database/connection_pool.h"
#include "database/transition_builder.h"
#include "stats/stats_db_support.h"

namespace velmarn::testing {

void insert_fixture_hands(const std::vector<FixtureHand>& hands) {
  auto conn = get_postgres_connection();
  for (const auto& h : hands) {
    HandSpec spec;
    spec.hand_id = h.id;
    spec.date = h.date;
    spec.stake = h.stake;
    // Positions go by seat order, not by who posts a blind: the first player listed is BTN, the
    // second CO. The index is capped at 7, so an eighth player and those after share "Y" instead
    // of reading past the array.
    static const char* const POSITIONS[] = {"BTN", "CO", "UTG", "UTG+1", "MP", "HJ", "X", "Y"};
    for (std::size_t i = 0; i < h.players.size(); ++i) {
      spec.seats.push_back({h.players[i], POSITIONS[std::min<std::size_t>(i, 7)], 100.0});
    }
    for (const auto& a : h.actions) {
      spec.actions.push_back({a.street, a.player, a.action, a.amount, a.allin});
    }
    insert_hand(*conn, spec);
    // The sizes are added afterwards, matching action_order to the index in h.actions. This holds
    // only while insert_hand numbers a hand's actions from 0 in list order; an UPDATE that matches
    // no row raises no error, so a size would simply be absent.
    for (std::size_t i = 0; i < h.actions.size(); ++i) {
      if (!h.actions[i].sizing) continue;
      conn->exec("UPDATE actions SET sizing_category = $3 WHERE hand_id = $1 AND action_order = $2",
                 h.id, static_cast<int>(i), *h.actions[i].sizing);
    }
    for (const auto& [player, ev] : h.ev) {
      conn->exec("INSERT INTO summary (hand_id, player, amount_won, ev, total_commit) "
                 "VALUES ($1, $2, 0, $3, 0)",
                 h.id, player, ev);
    }
  }
  conn->commit();
}

void insert_flag_rows(const std::vector<FlagRow>& rows) {
  auto conn = get_postgres_connection();
  for (const auto& r : rows) {
    // Column names come from the test's own tables, never from input.
    std::string columns = "hand_id, player_name, position, stack, stake, stack_range, player_count";
    // The seven placeholders follow the order of the params.add calls below. A flag adds a literal
    // TRUE and uses no parameter, while a name adds its value first and then takes params.size()
    // as its number. With one flag and one name the list ends in "$7, TRUE, $8".
    std::string values = "$1, $2, $3, $4, $5, $6, $7";
    for (const auto& f : r.flags) {
      columns += ", " + f;
      values += ", TRUE";
    }
    pg::Params params;
    params.add(r.hand_id).add(r.player).add(r.position).add(r.stack).add(r.stake)
        .add(r.stack_range).add(r.player_count);
    for (const auto& [column, name] : r.names) {
      columns += ", " + column;
      params.add(name);
      values += ", $" + std::to_string(params.size());
    }
    conn->exec_params("INSERT INTO hand_action_flags (" + columns + ") VALUES (" + values + ")",
                      params);
  }
  conn->commit();
}

void build_all_transitions() {
  auto conn = get_postgres_connection();
  // The ids are gathered first, so build_transitions gets the whole list in a single call on the
  // same connection, and one commit covers the result.
  std::vector<std::string> ids;
  for (const auto& row : conn->exec("SELECT hand_id FROM hands ORDER BY hand_id")) {
    ids.push_back(row.get<std::string>(0));
  }
  build_transitions(*conn, ids);
  conn->commit();
}

namespace {

const std::vector<std::string> CBET = {"is_last_pfr", "reaches_flop", "is_cbet_flop"};

}  // namespace

// S01..S11: the hero's continuation bet on the flop and what followed.
void insert_sequence_fixture() {
  using A = FixtureAction;
  // Puts the same three preflop actions before a flop line. They take indexes 0 to 2, so the
  // hero's flop bet in these hands is action 3, which is where its size is stored.
  auto pre = [](std::vector<A> flop) {
    std::vector<A> all = {A{"preflop", "Hero", "raise", 3, false, "Full Pot"},
                          A{"preflop", "V1", "call", 3}, A{"preflop", "V2", "call", 3}};
    all.insert(all.end(), flop.begin(), flop.end());
    return all;
  };
  // A raise gives the player's total on the street, a call only the chips added: in S01 the raise
  // to 16 over a bet of 4 is called with 12, in S04 120 over 50 with 70. An all-in is judged by
  // its amount: 20 over a bet of 3 raises (S08), 3 against a bet of 5 calls (S09).
  const std::vector<FixtureHand> hands = {
      // one calls, another raises, the hero calls: raise / call
      {"S01", "2024-02-01 10:00:00", 1.0, {"Hero", "V1", "V2"},
       pre({A{"flop", "Hero", "bets", 4, false, "Half Pot"}, A{"flop", "V1", "calls", 4},
            A{"flop", "V2", "raises", 16, false, "Full Pot"}, A{"flop", "Hero", "calls", 12},
            A{"flop", "V1", "folds"}}),
       {{"Hero", 10.0}}},
      // everybody folds
      {"S02", "2024-02-02 10:00:00", 1.0, {"Hero", "V1", "V2"},
       pre({A{"flop", "Hero", "bets", 4, false, "Half Pot"}, A{"flop", "V1", "folds"},
            A{"flop", "V2", "folds"}}),
       {{"Hero", 2.0}}},
      // raise, re-raise, call: the deciding order stays on the raise
      {"S03", "2024-02-03 10:00:00", 1.0, {"Hero", "V1", "V2"},
       pre({A{"flop", "Hero", "bets", 6, false, "2/3 Pot"}, A{"flop", "V1", "raises", 20, false, "2x Pot"},
            A{"flop", "V2", "folds"}, A{"flop", "Hero", "raises", 60, false, "Overpot"},
            A{"flop", "V1", "calls", 40}}),
       {{"Hero", -3.0}}},
      // raise, re-raise, re-raise, call: the last raise decides
      {"S04", "2024-02-04 10:00:00", 1.0, {"Hero", "V1"},
       pre({A{"flop", "Hero", "bets", 6, false, "2/3 Pot"}, A{"flop", "V1", "raises", 20, false, "2x Pot"},
            A{"flop", "Hero", "raises", 50, false, "Small"},
            A{"flop", "V1", "raises", 120, false, "Overpot"}, A{"flop", "Hero", "calls", 70}}),
       {{"Hero", 5.0}}},
      // the hero's all-in call
      {"S05", "2024-02-05 10:00:00", 1.0, {"Hero", "V1", "V2"},
       pre({A{"flop", "Hero", "bets", 4, false, "Half Pot"}, A{"flop", "V1", "raises", 20, false, "Overpot"},
            A{"flop", "V2", "folds"}, A{"flop", "Hero", "calls", 16, true, "Allin"}}),
       {{"Hero", -50.0}}},
      // nobody acts after the bet: in no result
      {"S06", "2024-02-06 10:00:00", 1.0, {"Hero", "V1", "V2"},
       pre({A{"flop", "Hero", "bets", 4, false, "Half Pot"}}), {{"Hero", 1.0}}},
      // a stake of 0: counted, left out of the average
      {"S07", "2024-02-07 10:00:00", 0.0, {"Hero", "V1", "V2"},
       pre({A{"flop", "Hero", "bets", 4, false, "Half Pot"}, A{"flop", "V1", "calls", 4},
            A{"flop", "V2", "folds"}}),
       {{"Hero", 7.0}}},
      // an all-in line that raises
      {"S08", "2024-02-08 10:00:00", 1.0, {"Hero", "V1", "V2"},
       pre({A{"flop", "Hero", "bets", 3, false, "3/4 Pot"}, A{"flop", "V1", "allin", 20, true, "Allin"},
            A{"flop", "V2", "folds"}, A{"flop", "Hero", "folds"}}),
       {{"Hero", -4.0}}},
      // an all-in line that only calls
      {"S09", "2024-02-09 10:00:00", 1.0, {"Hero", "V1", "V2"},
       pre({A{"flop", "Hero", "bets", 5, false, "Full Pot"}, A{"flop", "V1", "allin", 3, true, "Allin"},
            A{"flop", "V2", "folds"}}),
       {{"Hero", 6.0}}},
      // another player's continuation bet
      {"S10", "2024-02-10 10:00:00", 1.0, {"Other", "Hero"},
       {A{"preflop", "Other", "raise", 3, false, "Full Pot"}, A{"preflop", "Hero", "call", 3},
        A{"flop", "Other", "bets", 4, false, "Half Pot"}, A{"flop", "Hero", "calls", 4}},
       {{"Other", 8.0}, {"Hero", -8.0}}},
      // a bet that is no continuation bet
      {"S11", "2024-02-11 10:00:00", 1.0, {"Hero", "V1"},
       {A{"preflop", "V1", "raise", 3}, A{"preflop", "Hero", "call", 3},
        A{"flop", "Hero", "bets", 4, false, "Half Pot"}, A{"flop", "V1", "calls", 4}},
       {{"Hero", 4.0}}},
  };
  insert_fixture_hands(hands);
  std::vector<FlagRow> flags;
  for (const char* id : {"S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08", "S09"}) {
    FlagRow row{id, "Hero"};
    row.flags = CBET;
    // Among the nine Hero rows of this loop, S03, S04 and S05 each leave the defaults in one
    // field, so a condition on position, player count or stack range can tell a single hand apart.
    if (std::string(id) == "S03") row.position = "CO";
    if (std::string(id) == "S04") row.player_count = 2;
    if (std::string(id) == "S05") row.stack_range = "0-50 BB";
    flags.push_back(row);
    flags.push_back(FlagRow{id, "V1", "CO"});
  }
  FlagRow other{"S10", "Other"};
  other.flags = CBET;
  other.player_count = 2;
  flags.push_back(other);
  // These rows are filled by position, so a change in the order of FlagRow's fields changes their
  // meaning. Both reach the flop without is_cbet_flop: in S10 the bettor is Other, in S11 V1
  // raised preflop.
  flags.push_back(FlagRow{"S10", "Hero", "CO", 100, 1, "90-120 BB", 2, {"reaches_flop"}});
  flags.push_back(FlagRow{"S11", "Hero", "BTN", 100, 1, "90-120 BB", 2, {"reaches_flop"}});
  insert_flag_rows(flags);
  {
    auto conn = get_postgres_connection();
    // Only S01 and S02 get a board row here, with opposite values, which leaves the other hands to
    // show a missing row.
    conn->exec("INSERT INTO board_type_extended (hand_id, flop_is_paired, flop_is_monotone) "
               "VALUES ('S01', TRUE, TRUE), ('S02', FALSE, FALSE)");
    conn->commit();
  }
  build_all_transitions();
}

// Takes a copy, so the caller's list keeps its order. Duplicates stay in, so a hand found twice
// still differs from an expected list that names it once.
std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The SQL must yield a single integer. The rollback ends the transaction the read was part of,
// since there is nothing to keep.
std::int64_t count_rows(const std::string& sql) {
  auto conn = get_postgres_connection();
  const auto n = conn->exec(sql).scalar<std::int64_t>();
  conn->rollback();
  return n;
}

}  // namespace velmarn::testing
