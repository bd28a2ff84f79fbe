// The custom filter's Hand Strength ticks and its stack and pot ranges over
// imported generated hands: each criterion finds exactly the hands an SQL
// written apart from the search finds (cards read there with plain string
// functions), for the hero and for the villains.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "GUI/dialogs/_custom_filter_document.h"
#include "GUI/dialogs/_custom_filter_query.h"
#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "import/import_test_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;
using Ids = std::set<std::string>;

// Ranks of the cards of a blank-separated text, in SQL: 2 to 14.
constexpr const char* RANKS_OF = R"sql(
CREATE FUNCTION pg_temp.ranks(cards text) RETURNS int[] LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY(SELECT strpos('23456789TJQKA', left(c, 1)) + 1
               FROM unnest(string_to_array(trim(cards), ' ')) c WHERE c <> '' ORDER BY 1 DESC)
$$;
CREATE FUNCTION pg_temp.suits(cards text) RETURNS text[] LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY(SELECT right(c, 1) FROM unnest(string_to_array(trim(cards), ' ')) c WHERE c <> '')
$$;
)sql";

// Imports the same generated folder for each test and compares two sets of hand ids: found() goes
// through the filter search, expected() through plain SQL. Sets drop order and repeats, so a test
// compares only which hands came back.
class FilterStrengthSearchTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    testing::ScopedProgramRoot root;
    testing::TempDir folder("strength_search");
    hhgen::Options options;
    // A constant seed keeps the generated hands repeatable, so a case that finds hands in one run
    // does not turn empty in the next.
    options.seed = 41;
    options.pool_size = 6;
    // One format takes the whole share and the other two get none, so the folder holds a single
    // kind of hand history.
    options.pokerstars_share = 1.0;
    options.sisal_share = 0.0;
    options.coinpoker_share = 0.0;
    testing::write_generated_folder(folder.path(), 1200, options);
    // A fatal failure in SetUp makes the test framework skip the test body. Of the 1200 hands
    // asked for, up to 99 may be missing before that happens.
    ASSERT_GT(import_all_hands_from_directory(folder.path()).imported, 1100);
  }

  // The hands the search finds for a document.
  static Ids found(const ordered_json& doc, const std::optional<std::vector<std::string>>& heroes) {
    Ids ids;
    for (const auto& h : run_filter_search(doc, heroes)) ids.insert(h.hand_id);
    return ids;
  }

  // The hands an SQL apart finds; `where` over hands h, boards b (left
  // joined), the hero's cards hc (left joined) and pg_temp.ranks/suits.
  static Ids expected(const std::string& where) {
    auto conn = get_postgres_connection();
    // Functions in pg_temp belong to the session and must be called with the schema name. For "Kd
    // 7s Ah" ranks gives {14,13,7}: K is at place 12, plus 1 is 13, and the descending order makes
    // [1] the high card.
    conn->exec_script(RANKS_OF);
    Ids ids;
    // The left joins keep hands without a board or known hero cards; a condition on the missing
    // side is then NULL and drops the hand unless it says otherwise. The parentheses around
    // `where` keep an OR inside it from undoing the check that Hero sits in the hand.
    for (const auto& row : conn->exec(
             "SELECT h.hand_id FROM hands h LEFT JOIN boards b ON b.hand_id = h.hand_id"
             " LEFT JOIN hole_cards hc ON hc.hand_id = h.hand_id AND hc.player = 'Hero'"
             " WHERE EXISTS (SELECT 1 FROM players p WHERE p.hand_id = h.hand_id AND p.name = 'Hero')"
             " AND (" + where + ")")) {
      ids.insert(row.get<std::string>(0));
    }
    // Rolling back also removes the helper functions. They are made by CREATE FUNCTION without OR
    // REPLACE, so they would clash if the pool handed out the same session again.
    conn->rollback();
    return ids;
  }
};

// Starts from the JSON of a default state and overwrites just the parts a case is about, so a test
// document has the same shape as one made from the dialog's state.
ordered_json document(const ordered_json& hand_value_by_street, const ordered_json& board,
                      DefaultRanges ranges = {}, const char* actor = "Hero",
                      const std::vector<std::pair<std::string, std::string>>& cards = {}) {
  CustomFilterState state;
  for (const auto& [street, caption] : cards) {
    // street_index is dereferenced unchecked, so the street must be a name it knows.
    state.actions[*street_index(street)].push_back(FilterActionCard::create(street, caption));
  }
  state.default_properties = ranges;
  ordered_json doc = state.to_json();
  // Chooses whose hole cards the hand value entries are checked against.
  doc["hand_strength"]["actor"] = actor;
  doc["hand_strength"]["hand_value"]["by_street"] = hand_value_by_street;
  // Copies section by section, so board sections a case does not name stay as to_json wrote them.
  for (const auto& [street, sections] : board.items()) {
    for (const auto& [key, entries] : sections.items()) doc["hand_strength"]["board"][street][key] = entries;
  }
  return doc;
}

// The three street keys are there even when empty, since this object replaces the whole by_street
// value.
ordered_json on_street(const char* street, std::initializer_list<const char*> entries) {
  ordered_json by = {{"flop", ordered_json::array()}, {"turn", ordered_json::array()},
                     {"river", ordered_json::array()}};
  // The street must be one of the three keys above; another name would quietly add a fourth.
  for (const char* e : entries) by[street].push_back(e);
  return by;
}

// With no entries the street name has no effect: flop, turn and river are all empty lists.
const ordered_json NO_HAND_VALUE = on_street("flop", {});
const ordered_json NO_BOARD = ordered_json::object();

TEST_F(FilterStrengthSearchTest, EachCriterionFindsTheHandsOfAnSqlApart) {
  const std::vector<std::string> hero = {"Hero"};
  DefaultRanges deep;
  // The effective stack is the smaller of Hero's stack and the largest other stack, in stakes.
  // With Hero at 250, others at 130 and 90 and a stake of 1 it is 130, which fits 100 to 180.
  deep.eff_stack_min = 100;
  deep.eff_stack_max = 180;
  DefaultRanges pot;
  // The final pot is divided by the stake and both ends count: a pot of 30 at stake 2 is exactly
  // 15 and is found.
  pot.init_pot_min = 15;
  pot.init_pot_max = 60;
  // `doc` and `sql` must state the same condition in two ways; `name` shows up in failure
  // messages.
  struct Case {
    const char* name;
    ordered_json doc;
    std::string sql;
  };
  // An undealt street gives an empty rank array whose [1] is NULL, so plain rank comparisons drop
  // it; the counting cases test for a non-empty street as well. For xxyz the flop and turn are
  // counted together: K 7 6 K has three ranks with a largest group of two, and a pair already on
  // the flop fits too.
  const std::vector<Case> cases = {
      {"flop high card A", document(NO_HAND_VALUE, {{"flop", {{"high_card", {"A"}}}}}),
       "(pg_temp.ranks(b.flop))[1] = 14"},
      {"flop high card K or Q, second card 9",
       document(NO_HAND_VALUE, {{"flop", {{"high_card", {"K", "Q"}}, {"second_card", {"9"}}}}}),
       "(pg_temp.ranks(b.flop))[1] IN (13, 12) AND (pg_temp.ranks(b.flop))[2] = 9"},
      {"monotone flop",
       document(NO_HAND_VALUE, {{"flop", {{"suitedness", {"All three card of one suit"}}}}}),
       "b.flop <> '' AND (SELECT COUNT(DISTINCT s) FROM unnest(pg_temp.suits(b.flop)) s) = 1"},
      {"turn pairs the flop (xxyz) and the river is an overcard",
       document(NO_HAND_VALUE, {{"turn", {{"pairness", {"xxyz"}}}},
                                {"river", {{"river_is_overcard", {"River Card is an overcard"}}}}}),
       "b.river <> '' AND (SELECT COUNT(DISTINCT r) FROM unnest(pg_temp.ranks(b.flop || ' ' || b.turn)) r) = 3"
       " AND (SELECT MAX(n) FROM (SELECT COUNT(*) n FROM unnest(pg_temp.ranks(b.flop || ' ' || b.turn)) r GROUP BY r) m) = 2"
       " AND (pg_temp.ranks(b.river))[1] > (pg_temp.ranks(b.flop || ' ' || b.turn))[1]"},
      {"river 4-flush",
       document(NO_HAND_VALUE, {{"river", {{"suitness", {"4-flush"}}}}}),
       "b.river <> '' AND (SELECT MAX(n) FROM (SELECT COUNT(*) n FROM unnest(pg_temp.suits(b.flop || ' ' || b.turn || ' ' || b.river)) s GROUP BY s) m) = 4"},
      {"hero flops top pair",
       document(on_street("flop", {"Pair.Top pair"}), NO_BOARD),
       "b.flop <> '' AND hc.cards IS NOT NULL"
       " AND (pg_temp.ranks(hc.cards))[1] <> (pg_temp.ranks(hc.cards))[2]"
       " AND (SELECT COUNT(*) FROM unnest(pg_temp.ranks(hc.cards)) r WHERE r = ANY(pg_temp.ranks(b.flop))) = 1"
       // one flop card of that rank: a second one makes trips, no pair
       " AND (SELECT COUNT(*) FROM unnest(pg_temp.ranks(b.flop)) f WHERE f = ANY(pg_temp.ranks(hc.cards))) = 1"
       " AND (pg_temp.ranks(b.flop))[1] = ANY(pg_temp.ranks(hc.cards))"},
      {"hero's overpair on the flop",
       document(on_street("flop", {"Pair.Overpair"}), NO_BOARD),
       "b.flop <> '' AND hc.cards IS NOT NULL"
       " AND (pg_temp.ranks(hc.cards))[1] = (pg_temp.ranks(hc.cards))[2]"
       " AND (pg_temp.ranks(hc.cards))[1] > (pg_temp.ranks(b.flop))[1]"
       // trips on the flop make the pair a full house
       " AND (SELECT COUNT(DISTINCT r) FROM unnest(pg_temp.ranks(b.flop)) r) > 1"},
      {"hero's flush draw on the flop",
       document(on_street("flop", {"Draw.Flush draw"}), NO_BOARD),
       "b.flop <> '' AND hc.cards IS NOT NULL AND EXISTS (SELECT 1 FROM unnest(pg_temp.suits(hc.cards)) hs"
       " WHERE (SELECT COUNT(*) FROM unnest(pg_temp.suits(hc.cards || ' ' || b.flop)) s WHERE s = hs) = 4)"},
      {"effective stack 100 to 180 bb",
       document(NO_HAND_VALUE, NO_BOARD, deep),
       "h.stake > 0 AND LEAST((SELECT stack FROM players WHERE hand_id = h.hand_id AND name = 'Hero'),"
       " (SELECT MAX(stack) FROM players WHERE hand_id = h.hand_id AND name <> 'Hero')) / h.stake"
       " BETWEEN 100 AND 180"},
      {"final pot 15 to 60 bb", document(NO_HAND_VALUE, NO_BOARD, pot),
       "h.stake > 0 AND h.total_pot / h.stake BETWEEN 15 AND 60"},
  };
  int with_hands = 0;
  for (const auto& c : cases) {
    const Ids want = expected(c.sql);
    // Both sides can be compared in full only below the search's result limit; at the limit a
    // cut-off list would look like a wrong one.
    ASSERT_LT(want.size(), static_cast<std::size_t>(FILTER_RESULT_LIMIT)) << c.name;
    with_hands += !want.empty();
    EXPECT_EQ(found(c.doc, hero), want) << c.name;
  }
  EXPECT_EQ(with_hands, static_cast<int>(cases.size()));  // no case compares two empty sets
}

// The villains' cards: top pair of any other player whose cards are known;
// a card's own ranges: the pot before the hero's flop bet.
TEST_F(FilterStrengthSearchTest, VillainsCardsAndACardsRanges) {
  const std::vector<std::string> hero = {"Hero"};
  // Same top pair conditions as the hero's case, but over each other player's cards: K Q on K 8 6
  // fits, K 8 does not because both ranks are on the flop. DISTINCT is for hands where several
  // villains qualify.
  const Ids villains = [] {
    auto conn = get_postgres_connection();
    conn->exec_script(RANKS_OF);
    Ids ids;
    for (const auto& row : conn->exec(
             "SELECT DISTINCT h.hand_id FROM hands h JOIN boards b ON b.hand_id = h.hand_id"
             " JOIN hole_cards hc ON hc.hand_id = h.hand_id AND hc.player <> 'Hero'"
             " WHERE b.flop <> '' AND EXISTS (SELECT 1 FROM players p WHERE p.hand_id = h.hand_id"
             "   AND p.name = 'Hero')"
             " AND (pg_temp.ranks(hc.cards))[1] <> (pg_temp.ranks(hc.cards))[2]"
             " AND (SELECT COUNT(*) FROM unnest(pg_temp.ranks(hc.cards)) r"
             "      WHERE r = ANY(pg_temp.ranks(b.flop))) = 1"
             " AND (SELECT COUNT(*) FROM unnest(pg_temp.ranks(b.flop)) f"
             "      WHERE f = ANY(pg_temp.ranks(hc.cards))) = 1"
             " AND (pg_temp.ranks(b.flop))[1] = ANY(pg_temp.ranks(hc.cards))")) {
      ids.insert(row.get<std::string>(0));
    }
    // Drops the temporary functions again, as expected() does.
    conn->rollback();
    return ids;
  }();
  // Two empty sets would compare equal and prove nothing.
  ASSERT_FALSE(villains.empty());
  // The hero list still limits the search to Hero's hands while "Villain" moves the card check to
  // the other players.
  EXPECT_EQ(found(document(on_street("flop", {"Pair.Top pair"}), NO_BOARD, {}, "Villain"), hero),
            villains);

  ordered_json doc = document(NO_HAND_VALUE, NO_BOARD, {}, "Hero", {{"flop", "Hero Bets"}});
  // A reference into doc, so the edits below change the document itself. ordered_json keeps its
  // members in a vector: adding keys to an enclosing object while this is held could leave it
  // dangling.
  auto& props = doc["actions"]["flop"][0]["properties"];
  // The range sits on the one flop card, not in the default properties, so it applies to the pot
  // at that action: 12 at stake 2 is 6 and fits 4 to 12.
  props["init_pot_min"] = 4;
  props["init_pot_max"] = 12;
  // Accepts both spellings of the action and needs no helper functions, as it reads no cards.
  const Ids bets = [] {
    auto conn = get_postgres_connection();
    Ids ids;
    for (const auto& row : conn->exec(
             "SELECT DISTINCT a.hand_id FROM actions a JOIN hands h ON h.hand_id = a.hand_id"
             " WHERE a.player = 'Hero' AND a.street = 'flop' AND a.action IN ('bet', 'bets')"
             " AND h.stake > 0 AND a.pot_size_at_action / h.stake BETWEEN 4 AND 12")) {
      ids.insert(row.get<std::string>(0));
    }
    conn->rollback();
    return ids;
  }();
  ASSERT_FALSE(bets.empty());
  ASSERT_LT(bets.size(), static_cast<std::size_t>(FILTER_RESULT_LIMIT));
  EXPECT_EQ(found(doc, hero), bets);
}

}  // namespace
}  // namespace velmarn
