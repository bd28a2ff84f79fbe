// The custom filter's search against stored hands: each criterion family as
// one table of cases (hands found = hands expected), the order and limit of
// the result, and hostile text in every free-text field staying data. Also
// the filter store's round trip of a whole document.

#include <gtest/gtest.h>

#include "GUI/dialogs/_custom_filter_document.h"
#include "GUI/dialogs/_custom_filter_query.h"
#include "database/connection_pool.h"
#include "database/filter_storage.h"
#include "filter_fixtures.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;
using testing::FixtureAction;
using testing::FixtureHand;

// F1..F10: who did what, street by street. "allin" words are CoinPoker's
// all-in lines (the chips they add).
std::vector<FixtureHand> fixture() {
  using A = FixtureAction;
  // Action words occur in both forms (call and calls, fold and folds), and the hero's name in two
  // spellings. An all-in takes its meaning from the chips before it: in F03 20 over a blind of 1
  // is a raise and 5 against 20 a call; in F04 30 with no bet before it is a bet and 50 over 30 a
  // raise. Seats count even for players who never act: F06 lists six players and two actions.
  return {
      {"F01", "2024-01-01 10:00:00", 1.0, {"Hero", "Villain1", "Villain2"},
       {A{"preflop", "Hero", "raise", 3}, A{"preflop", "Villain1", "call", 3},
        A{"preflop", "Villain2", "fold"}, A{"flop", "Villain1", "checks"},
        A{"flop", "Hero", "bets", 4}, A{"flop", "Villain1", "calls", 4},
        A{"turn", "Villain1", "checks"}, A{"turn", "Hero", "checks"},
        A{"river", "Villain1", "bets", 10}, A{"river", "Hero", "folds"}}},
      {"F02", "2024-01-02 10:00:00", 1.0, {"HeRo", "Villain1"},
       {A{"preflop", "Villain1", "button blind", 1}, A{"preflop", "HeRo", "call", 1},
        A{"preflop", "Villain1", "check"}, A{"flop", "Villain1", "bets", 2},
        A{"flop", "HeRo", "raises", 6}, A{"flop", "Villain1", "folds"}}},
      {"F03", "2024-01-03 10:00:00", 1.0, {"A", "Hero", "B", "C"},
       {A{"preflop", "A", "BTB", 1}, A{"preflop", "Hero", "allin", 20, true},
        A{"preflop", "B", "allin", 5, true}, A{"preflop", "C", "fold"},
        A{"preflop", "A", "fold"}}},
      {"F04", "2024-01-04 10:00:00", 1.0, {"Hero", "A"},
       {A{"preflop", "A", "BTB", 1}, A{"preflop", "Hero", "call", 1}, A{"preflop", "A", "check"},
        A{"flop", "Hero", "allin", 30, true}, A{"flop", "A", "allin", 50, true}}},
      {"F05", "2024-01-05 10:00:00", 1.0, {"Hero", "P1", "P2", "P3", "P4"},
       {A{"preflop", "Hero", "raise", 3}, A{"preflop", "P1", "fold"}, A{"preflop", "P2", "fold"},
        A{"preflop", "P3", "fold"}, A{"preflop", "P4", "fold"}}},
      {"F06", "2024-01-06 10:00:00", 1.0, {"V3", "Q1", "Q2", "Q3", "Q4", "Q5"},
       {A{"preflop", "V3", "raise", 3}, A{"preflop", "Q1", "fold"}}},
      {"F07", std::nullopt, 1.0, {"Hero", "Z"},
       {A{"preflop", "Z", "button blind", 1}, A{"preflop", "Hero", "fold"}}},
      {"F08", "2024-01-08 10:00:00", 1.0, {"AliasA", "X1", "X2"},
       {A{"turn", "AliasA", "checks"}, A{"turn", "X1", "checks"}}},
      {"F09", "2024-01-09 10:00:00", 1.0, {"ALIASB", "X1"}, {A{"turn", "ALIASB", "checks"}}},
      {"F10", "2024-01-10 10:00:00", 1.0, {"X1", "X2"}, {A{"turn", "X1", "checks"}}},
  };
}

class FilterQueryTest : public testing::DatabaseTest {
 protected:
  // googletest calls this before each TEST_F of the class, so a test may change or add rows on top
  // of F01 to F10. The base class is set up first, before the hands are written.
  void SetUp() override {
    DatabaseTest::SetUp();
    testing::insert_fixture_hands(fixture());
  }
};

// A version-2 document of the given cards (street, caption) and players range.
ordered_json document(const std::vector<std::pair<std::string, std::string>>& cards,
                      DefaultRanges ranges = {}) {
  // Building the state and writing it out gives a document in the form the dialog's own state
  // produces; tests that need values the state can't hold patch the JSON afterwards. The result of
  // street_index is used unchecked, so the street must be one it knows.
  CustomFilterState state;
  for (const auto& [street, caption] : cards) {
    state.actions[*street_index(street)].push_back(FilterActionCard::create(street, caption));
  }
  state.default_properties = ranges;
  return state.to_json();
}

// Keeps the order of the search, so tests of the order compare the list directly and the others
// pass it through sorted(). An absent hero list is std::nullopt, which is a different argument
// from an empty one.
std::vector<std::string> found_ids(const ordered_json& doc,
                                   const std::optional<std::vector<std::string>>& heroes) {
  std::vector<std::string> ids;
  for (const auto& h : run_filter_search(doc, heroes)) ids.push_back(h.hand_id);
  return ids;
}

TEST_F(FilterQueryTest, ActionCardsFindTheirHands) {
  using Cards = std::vector<std::pair<std::string, std::string>>;
  const std::vector<std::string> hero = {"Hero"};
  // F09 stores the second name as ALIASB, so finding that hand also needs names compared without
  // regard to letter case.
  const std::vector<std::string> alias = {"AliasA", "AliasB"};
  struct Case {
    const char* name;
    Cards cards;
    std::optional<std::vector<std::string>> heroes;
    // Must be written in ascending order, because the ids found are sorted before the comparison.
    std::vector<std::string> expected;
  };
  // With heroes given, a hand needs one of them seated even when there is no card: F07 counts, F06
  // does not. "Villain" is then anyone else in such a hand, so the turn check in F10 is left out
  // for the aliases, and F09 too, where only ALIASB checks. Without heroes both words mean any
  // player. Two cards must both hold: F05 has the hero's raise but no call, so it drops out.
  const std::vector<Case> cases = {
      {"hero only", {}, hero, {"F01", "F02", "F03", "F04", "F05", "F07"}},
      {"hero raises preflop, the all-in raise too", {{"preflop", "Hero Raises"}}, hero,
       {"F01", "F03", "F05"}},
      {"hero calls preflop", {{"preflop", "Hero Calls"}}, hero, {"F02", "F04"}},
      {"villain calls preflop, the all-in call too", {{"preflop", "Villain Calls"}}, hero,
       {"F01", "F03"}},
      {"hero bets the flop, the all-in bet too", {{"flop", "Hero Bets"}}, hero, {"F01", "F04"}},
      {"villain raises the flop all-in", {{"flop", "Villain Raises"}}, hero, {"F04"}},
      {"hero raises the flop, letter case aside", {{"flop", "Hero Raises"}}, hero, {"F02"}},
      {"no hero: hero folds is any fold", {{"flop", "Hero Folds"}}, std::nullopt, {"F02"}},
      {"no hero: villain folds is any fold", {{"flop", "Villain Folds"}}, std::nullopt, {"F02"}},
      {"alias members check the turn", {{"turn", "Hero Checks"}}, alias, {"F08", "F09"}},
      {"others check the turn in the alias's hands", {{"turn", "Villain Checks"}}, alias, {"F08"}},
      {"two cards, each its own test", {{"preflop", "Villain Calls"}, {"preflop", "Hero Raises"}},
       hero, {"F01", "F03"}},
      {"a repeated card is one condition", {{"preflop", "Hero Raises"}, {"preflop", "Hero Raises"}},
       hero, {"F01", "F03", "F05"}},
      {"cards on two streets", {{"preflop", "Hero Raises"}, {"river", "Villain Bets"}}, hero,
       {"F01"}},
      {"an empty hero list is no hero", {{"turn", "Hero Checks"}}, std::vector<std::string>{},
       {"F01", "F08", "F09", "F10"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::sorted(found_ids(document(c.cards), c.heroes)), c.expected) << c.name;
  }
}

// A card's drawer properties narrow its own action: positions, postflop
// position, its place on the street, all-in and the players.
TEST_F(FilterQueryTest, CardPropertiesNarrowTheirAction) {
  {
    auto conn = get_postgres_connection();
    conn->exec("UPDATE players SET position = 'BTN' WHERE hand_id = 'F01' AND name = 'Hero'");
    // No player is named, so all seats of both hands become UTG. Without this the hero of F05,
    // seated first and stored as BTN, would also match the raise from the BTN.
    conn->exec("UPDATE players SET position = 'UTG' WHERE hand_id IN ('F03', 'F05')");
    // The search is given no connection, so the new positions have to be committed before it can
    // count on seeing them.
    conn->commit();
  }
  const std::vector<std::string> hero = {"Hero"};
  struct Case {
    const char* name;
    const char* street;
    const char* caption;
    ordered_json properties;
    std::vector<std::string> expected;
  };
  // Postflop position follows the order of acting: on the turn of F01 the hero checks after
  // Villain1 and is in position, while in F04 the hero opens the flop and is out of it. A call is
  // never the first move here, since a raise or blind comes before it. The range of 3 or 4 players
  // removes F05 with its five seats. The Italian texts are values in the document and must match
  // it exactly.
  const std::vector<Case> cases = {
      {"raise from the BTN", "preflop", "Hero Raises", {{"positions", {"BTN"}}}, {"F01"}},
      {"raise from UTG or MP", "preflop", "Hero Raises", {{"positions", {"UTG", "MP"}}},
       {"F03", "F05"}},
      {"an all-in bet", "flop", "Hero Bets", {{"allin", "Si"}}, {"F04"}},
      {"a bet not all-in", "flop", "Hero Bets", {{"allin", "No"}}, {"F01"}},
      {"in position on the turn", "turn", "Hero Checks", {{"postflop_position", "IP"}}, {"F01"}},
      {"out of position on the turn", "turn", "Hero Checks", {{"postflop_position", "OOP"}}, {}},
      {"a flop bet out of position", "flop", "Hero Bets", {{"postflop_position", "OOP"}},
       {"F04"}},
      {"the caller's last preflop action", "preflop", "Villain Calls",
       {{"action_on_street", {"Ultima azione del giocatore sulla street"}}}, {"F01", "F03"}},
      {"a call as the street's first move", "preflop", "Villain Calls",
       {{"action_on_street", {"Prima azione non-fold sulla street"}}}, {}},
      {"the first raise of the flop", "flop", "Hero Raises",
       {{"action_on_street", {"Primo raise sulla street"}}}, {"F02"}},
      {"the first preflop raise, 3 or 4 players", "preflop", "Hero Raises",
       {{"action_on_street", {"Primo raise sulla street"}},
        {"init_player_min", 3},
        {"init_player_max", 4}},
       {"F01", "F03"}},
      {"creation values narrow nothing", "preflop", "Hero Raises",
       FilterCardProperties{}.to_json(), {"F01", "F03", "F05"}},
  };
  for (const auto& c : cases) {
    ordered_json doc = document({{c.street, c.caption}});
    auto& props = doc["actions"][c.street][0]["properties"];
    // Only the listed keys are overwritten, through a reference into doc, so the other properties
    // keep the values the card was created with.
    for (const auto& [key, value] : c.properties.items()) props[key] = value;
    EXPECT_EQ(testing::sorted(found_ids(doc, hero)), c.expected) << c.name;
  }
}

TEST_F(FilterQueryTest, PlayersRangeOrderAndUnknownCards) {
  struct Case {
    const char* name;
    ordered_json defaults;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> all = {"F01", "F02", "F03", "F04", "F05",
                                        "F06", "F07", "F08", "F09", "F10"};
  // The last two numbers of DefaultRanges are the fewest and most players, compared with the seats
  // of a hand: 2 to 5 loses only F06, which has six. One unreadable bound switches off the whole
  // range; if the maximum of 2 still applied beside "x", just the five heads-up hands would be
  // left. Text is read as a number with the blanks around it ignored, so " 6 " finds F06.
  const std::vector<Case> cases = {
      {"2 to 6", DefaultRanges{}.to_json(), all},
      {"2 to 5", DefaultRanges{0, 10000, 0, 100000, 2, 5}.to_json(),
       {"F01", "F02", "F03", "F04", "F05", "F07", "F08", "F09", "F10"}},
      {"heads-up", DefaultRanges{0, 10000, 0, 100000, 2, 2}.to_json(), {"F02", "F04", "F07", "F09", "F10"}},
      {"minimum above maximum: no condition", DefaultRanges{0, 10000, 0, 100000, 4, 3}.to_json(), all},
      {"not a number: no condition", ordered_json::parse(R"({"init_player_min":"x","init_player_max":2})"),
       all},
      {"text holding numbers", ordered_json::parse(R"({"init_player_min":" 6 ","init_player_max":"6"})"),
       {"F06"}},
      {"absent keys count 0: no condition", ordered_json::object(), all},
  };
  for (const auto& c : cases) {
    ordered_json doc = document({});
    // Set as raw JSON because the cases include text and missing keys, which a DefaultRanges value
    // can't express.
    doc["default_properties"] = c.defaults;
    EXPECT_EQ(testing::sorted(found_ids(doc, std::nullopt)), c.expected) << c.name;
  }

  // Newest first; a hand without a date comes first under DESC.
  EXPECT_EQ(found_ids(document({}), std::nullopt),
            (std::vector<std::string>{"F07", "F10", "F09", "F08", "F06", "F05", "F04", "F03",
                                      "F02", "F01"}));
  // Checks the fields carried along with the id: F07 comes first and has no date, F01 comes last
  // with its own date and stake.
  const auto hands = run_filter_search(document({}), std::nullopt);
  EXPECT_FALSE(hands.front().date);
  EXPECT_EQ(hands.back().date, "2024-01-01 10:00:00");
  EXPECT_EQ(hands.back().stake, 1.0);

  // A card whose type has no action words gives no condition.
  ordered_json doc = document({{"flop", "Hero Bets"}});
  doc["actions"]["flop"][0]["type"] = "Jumps";
  // Six is the number of hands with the hero seated, as in the "hero only" case. Were the card
  // still a condition, only F01 and F04 would be found.
  EXPECT_EQ(found_ids(doc, std::vector<std::string>{"Hero"}).size(), 6u);
}

TEST_F(FilterQueryTest, AtMostFiveHundredHands) {
  {
    auto conn = get_postgres_connection();
    // The dates rise by one minute with g and lie after those of the F hands, so a higher number
    // means a newer hand.
    conn->exec(
        "INSERT INTO hands (hand_id, date, stake) SELECT 'G' || g, timestamp '2025-01-01' + g * "
        "interval '1 minute', 1 FROM generate_series(1, 520) g");
    // Two seats per hand are needed because the document's default range asks for 2 to 6 players;
    // hands without players would not be found.
    conn->exec("INSERT INTO players (hand_id, seat, name) SELECT 'G' || g, s, 'N' || s "
               "FROM generate_series(1, 520) g, generate_series(1, 2) s");
    conn->commit();
  }
  const auto ids = found_ids(document({}), std::nullopt);
  // F07 takes one of the 500 places, and G520 down to G22 are the other 499. The assertion stops
  // the test before the list is indexed if the size is wrong.
  ASSERT_EQ(ids.size(), 500u);
  EXPECT_EQ(ids[0], "F07");  // no date: first under DESC
  EXPECT_EQ(ids[1], "G520");
  EXPECT_EQ(ids.back(), "G22");
}

// The search first looks through the newest hands only: a match older than
// that pass is still found, and when the pass already fills the limit its
// hands are the newest matches of all.
TEST_F(FilterQueryTest, MatchesBeyondTheNewestHandsAreFound) {
  // Built from the search's own constants, so G1 to G3 stay about two result limits beyond the
  // newest hands of the first pass even when the constants change.
  const int generated = FILTER_NEWEST_SCAN + 2 * FILTER_RESULT_LIMIT;
  {
    auto conn = get_postgres_connection();
    // The cast gives the parameter a definite type, since generate_series exists for several.
    conn->exec(
        "INSERT INTO hands (hand_id, date, stake) SELECT 'G' || g, timestamp '2025-01-01' + g * "
        "interval '1 minute', 1 FROM generate_series(1, $1::int) g",
        generated);
    conn->exec("INSERT INTO players (hand_id, seat, name) SELECT 'G' || g, s, 'N' || s "
               "FROM generate_series(1, $1::int) g, generate_series(1, 2) s",
               generated);
    // Every hand: N1 folds preflop. The oldest three: N2 checks the river.
    conn->exec("INSERT INTO actions (hand_id, street, player, action, action_order) "
               "SELECT 'G' || g, 'preflop', 'N1', 'folds', 1 FROM generate_series(1, $1::int) g",
               generated);
    // No F hand has a check on the river, so these three hands are the only matches and can be
    // found only by looking past the first pass.
    conn->exec("INSERT INTO actions (hand_id, street, player, action, action_order) "
               "SELECT 'G' || g, 'river', 'N2', 'checks', 2 FROM generate_series(1, 3) g");
    conn->commit();
  }
  const std::vector<std::string> heroes = {"N2"};
  EXPECT_EQ(found_ids(document({{"river", "Villain Checks"}}), std::nullopt),
            (std::vector<std::string>{"G3", "G2", "G1"}));
  // N2 is the one who checks, so the same hands must come back when the check is tied to a hero
  // and not just to any player.
  EXPECT_EQ(found_ids(document({{"river", "Hero Checks"}}), heroes),
            (std::vector<std::string>{"G3", "G2", "G1"}));

  // N1 folds in all generated hands and is a villain to N2, so the matches far exceed the limit.
  // N2 sits in none of the F hands, which is why the undated F07 does not lead this result.
  const ordered_json folds = document({{"preflop", "Villain Folds"}});
  const auto ids = found_ids(folds, heroes);
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(FILTER_RESULT_LIMIT));
  EXPECT_EQ(ids.front(), "G" + std::to_string(generated));
  auto conn = get_postgres_connection();
  // The same filter run over all hands at once is the yardstick. Comparing the lists unsorted
  // covers both which hands are chosen and their order.
  std::vector<std::string> everywhere;
  for (const auto& h :
       execute_filter_query(*conn, build_filter_query(folds, heroes, FilterScope::AllHands))) {
    everywhere.push_back(h.hand_id);
  }
  conn->rollback();
  EXPECT_EQ(ids, everywhere);
}

TEST_F(FilterQueryTest, HostileTextStaysData) {
  // Mixes the signs of several syntaxes: a closing quote, a second statement, an SQL comment, a
  // backslash, a parameter mark, a cast and two kinds of format placeholder.
  const std::string hostile = "x'); DROP TABLE hands; -- \\ \" $1 ::text %s {0}";
  const std::int64_t before = testing::count_rows("SELECT count(*) FROM hands");
  // In the hero names, and in every field of a card.
  ordered_json doc = document({{"flop", "Hero Bets"}});
  doc["filter_name"] = hostile;
  doc["actions"]["flop"][0]["actor"] = hostile;
  // This second card has no known type, and the entry below sits under a street that doesn't
  // exist. Neither adds a condition, so the results further down come from the first card alone.
  doc["actions"]["flop"].push_back(
      {{"id", hostile}, {"street", hostile}, {"action", hostile}, {"actor", hostile}, {"type", hostile}});
  doc["actions"][hostile] = ordered_json::array({{{"type", "Bets"}, {"actor", "Hero"}}});
  // A hostile actor is "not a hero": a flop bet by anyone but the heroes, in
  // a hand of a hero.
  EXPECT_EQ(found_ids(doc, std::vector<std::string>{hostile, "Hero"}),
            std::vector<std::string>{"F02"});
  // Without heroes the actor no longer matters and any flop bet counts: the hero's in F01,
  // Villain1's in F02 and the all-in in F04.
  EXPECT_EQ(testing::sorted(found_ids(doc, std::nullopt)),
            (std::vector<std::string>{"F01", "F02", "F04"}));
  // As the only hero the text is just a name nobody bears, so no hand qualifies, although the
  // document has no card.
  EXPECT_TRUE(found_ids(document({}), std::vector<std::string>{hostile}).empty());
  EXPECT_EQ(testing::count_rows("SELECT count(*) FROM hands"), before);
  // Nothing of the text reaches the statement.
  const FilterQuery q = build_filter_query(doc, std::vector<std::string>{hostile});
  // The search has no use for this word, so finding it would mean that a field or a hero name had
  // been pasted into the SQL and not passed beside it.
  EXPECT_EQ(q.sql.find("DROP"), std::string::npos);
}

TEST_F(FilterQueryTest, StoreKeepsTheWholeDocument) {
  const std::string hostile = "Filtro 'uno'; DROP TABLE saved_filters; -- € ₮ \"q\" \\n";
  CustomFilterState state;
  // Blanks on both sides separate the stored name, which is trimmed, from the name inside the
  // document, which is not.
  state.filter_name = "  " + hostile + " ";
  FilterActionCard card = FilterActionCard::create("river", "Villain Bets");
  FilterCardProperties p;
  p.positions = {hostile};
  p.allin = hostile;
  p.postflop_position = "OOP";
  card.set_properties(p);
  // Index 3 is the river and has to agree with the street given to the card; document() avoids
  // this by asking street_index.
  state.actions[3].push_back(card);
  HandStrengthState hs;
  hs.hand_value = HandValueState{"turn", {"Nuts." + hostile}};
  state.hand_strength = hs;
  const ordered_json doc = state.to_json();

  const auto id = save_filter(state.filter_name, doc);
  EXPECT_GT(id, 0);
  // Stored under the trimmed name; the document keeps the blanks.
  const auto stored = get_filter_by_name(hostile);
  ASSERT_TRUE(stored);
  // The stored document goes through CustomFilterState before the comparison because ordered_json
  // also compares the order of keys; rebuilding it puts them in the order to_json writes.
  EXPECT_EQ(CustomFilterState::from_json(*stored).to_json(), doc);
  ASSERT_EQ(list_filters().size(), 1u);
  EXPECT_EQ(list_filters()[0].filter_name, hostile);
  EXPECT_EQ(testing::count_rows("SELECT count(*) FROM saved_filters"), 1);
  // The extra blank in front shows that deleting trims the name as saving does.
  EXPECT_TRUE(delete_filter(" " + hostile));
  EXPECT_FALSE(get_filter_by_name(hostile));
}

}  // namespace
}  // namespace velmarn
