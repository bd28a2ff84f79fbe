// The custom filter document: the fresh editor's form, exact round trips,
// the older flat form's conversion, and the sequence analysis's labels.

#include <gtest/gtest.h>

#include <set>

#include "GUI/dialogs/_custom_filter_document.h"
#include "GUI/dialogs/_sequence_analysis_service.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;

// The fresh editor's document, as written, key order included.
const char* const FRESH_DOCUMENT = R"({"version":2,"filter_name":"","actions":{"preflop":[],"flop":[],"turn":[],"river":[]},"hand_strength":{"actor":"Hero","logic":{"operator":"and","items":[]},"hand_value":{"active_tab":"flop","selected":[],"by_street":{"flop":[],"turn":[],"river":[]}},"board":{"active_tab":"flop","flop":{"high_card":[],"second_card":[],"third_card":[],"pairness":[],"suitedness":[]},"turn":{"turn_is_overcard":[],"turn_card_rank":[],"high_card":[],"second_card":[],"pairness":[],"suitness":[],"straightness":[]},"river":{"river_is_overcard":[],"river_card_rank":[],"high_card":[],"second_card":[],"pairness":[],"single_pair_pos":[],"two_pair_pos":[],"suitness":[],"straightness":[]}}},"default_properties":{"eff_stack_min":0,"eff_stack_max":10000,"init_pot_min":0,"init_pot_max":100000,"init_player_min":2,"init_player_max":6}})";

TEST(FilterDocument, FreshStateWritesTheDefaults) {
  // Comparing the dumped text instead of the parsed objects makes key order part of the check,
  // since ordered_json keeps insertion order.
  EXPECT_EQ(CustomFilterState().to_json().dump(), FRESH_DOCUMENT);
}

// A new card starts with its own ranges: its init_player_max is 10, while the document's
// default_properties above stop at 6. The two sets of defaults must not be merged.
TEST(FilterDocument, NewCardCarriesCreationValuesAndAnEditRewritesAllKeys) {
  FilterActionCard card = FilterActionCard::create("flop", "Villain Folds");
  // 36 characters is the length of a UUID in text form with hyphens and without braces; only the
  // length is checked here.
  EXPECT_EQ(card.id().size(), 36u);
  EXPECT_EQ(card.json()["actor"], "Villain");
  EXPECT_EQ(card.json()["type"], "Folds");
  EXPECT_EQ(card.json()["properties"].dump(),
            R"({"positions":[],"postflop_position":"Any","action_on_street":[],"eff_stack_min":0,"eff_stack_max":10000,"allin":"Indifferente","limp":"Indifferente","init_pot_min":0,"init_pot_max":100000,"init_player_min":2,"init_player_max":10})");
  // A caption without a space has no separate action word, so the whole caption is the type.
  EXPECT_EQ(card_type("Caption"), "Caption");
  // The actor does not have to be a whole word: "Heroic" still gives "Hero".
  EXPECT_EQ(card_actor("Heroic Raises"), "Hero");
  EXPECT_NE(FilterActionCard::create("flop", "Hero Bets").id(), card.id());
}

// Fills each part of the state with values other than the defaults, writes it, reads it back and
// writes it again. Both texts must match, so a field dropped or reordered on the way shows up as a
// difference.
TEST(FilterDocument, RoundTripIsExact) {
  CustomFilterState state;
  state.filter_name = "  Il mio filtro ";
  FilterActionCard edited = FilterActionCard::create("preflop", "Hero Raises");
  FilterCardProperties p;
  p.positions = {"UTG", "BTN"};
  p.postflop_position = "IP";
  p.action_on_street = {"Primo raise sulla street"};
  p.eff_stack_min = 20;
  p.init_player_max = 6;
  p.allin = "Si";
  edited.set_properties(p);
  // The actions are indexed by street: 0 preflop, 1 flop, 2 turn, 3 river.
  state.actions[0] = {edited, FilterActionCard::create("preflop", "Villain Calls")};
  // A stored card with a key of its own and properties with missing keys
  // comes back exactly as it was.
  ordered_json odd = ordered_json::parse(
      R"({"id":"fixed-id","street":"turn","action":"Hero Checks","note":"mine","properties":{"limp":"No"}})");
  state.actions[2] = {FilterActionCard::from_stored(odd, "turn")};
  HandStrengthState hs;
  hs.actor = "Villain";
  // The same entry appears twice on purpose: reading the written list and writing it again must
  // give the same text, whatever the list holds.
  hs.hand_value = HandValueState{"river", {"Pair.Top pair", "Pair.Top pair", "Draw.Gutshot"}};
  BoardTextureState board = BoardTextureState::fresh();
  board.active_tab = "turn";
  (*board.streets[1])[1].second = {"A"};  // turn_card_rank
  // The last River section is straightness, as in the fresh document, so back() reaches it without
  // counting.
  board.streets[2]->back().second = {"Straight possible"};
  hs.board = board;
  state.hand_strength = hs;
  state.default_properties = DefaultRanges{5, 500, 1, 900, 3, 5};

  const ordered_json written = state.to_json();
  const CustomFilterState read = CustomFilterState::from_json(written);
  EXPECT_EQ(read.to_json().dump(), written.dump());
  EXPECT_EQ(read.filter_name, "  Il mio filtro ");
  ASSERT_EQ(read.actions[2].size(), 1u);
  // Both sides go through plain nlohmann::json, which sorts its keys, so this compares content
  // only. The unknown "note" key and the short properties object must survive without missing keys
  // being filled in.
  EXPECT_EQ(nlohmann::json::parse(read.actions[2][0].json().dump()),
            nlohmann::json::parse(odd.dump()));
  // The stored JSON stays short, yet the typed view supplies the card default for a key that is
  // missing, here init_player_max.
  EXPECT_EQ(read.actions[2][0].properties().init_player_max, CARD_INIT_PLAYER_MAX);
  EXPECT_EQ(read.actions[0][0].properties(), p);
  // Through text, as the store and the files hold it.
  EXPECT_EQ(CustomFilterState::from_json(ordered_json::parse(written.dump())).to_json(), written);
}

TEST(FilterDocument, StoredCardsAreReadByTheirStreetKey) {
  const auto doc = ordered_json::parse(R"({"version":2,"actions":{
      "flop":[{"street":"river","action":"Hero Bets"},{"id":"x1"}],
      "showdown":[{"action":"Hero Bets"}], "turn":"nope"}})");
  // The key a card is stored under decides its street: the first flop card says "river" and still
  // ends up on the flop. The unknown "showdown" key and the turn value that is not an array are
  // passed over without an error.
  const CustomFilterState s = CustomFilterState::from_json(doc);
  ASSERT_EQ(s.actions[1].size(), 2u);
  EXPECT_EQ(s.actions[1][0].street(), "flop");
  EXPECT_EQ(s.actions[1][0].id().size(), 36u);  // a new id for a card without one
  EXPECT_EQ(s.actions[1][1].id(), "x1");
  EXPECT_EQ(s.actions[1][1].label(), "Unknown");
  EXPECT_TRUE(s.actions[0].empty() && s.actions[2].empty() && s.actions[3].empty());
  // Absent sections stay unset instead of becoming defaults, so a reader can tell "not stored"
  // from "stored with default values".
  EXPECT_FALSE(s.hand_strength);
  EXPECT_FALSE(s.default_properties);
}

TEST(FilterDocument, OlderFormIsConvertedWithFreshIds) {
  const auto doc = ordered_json::parse(R"({"filter_name":"old",
      "selected_actions":[{"street":"showdown","action":"Villain Folds"},{"street":"turn"},
                          {"street":"river","action":"Hero Checks"}],
      "positions":["CO"],"eff_stack_max":300,"allin":"No",
      "hand_strength":{},"default_properties":{"init_player_max":4}})");
  const CustomFilterState a = CustomFilterState::from_json(doc);
  ASSERT_EQ(a.actions[0].size(), 1u);  // an unknown street is preflop
  EXPECT_EQ(a.actions[0][0].label(), "Villain Folds");
  EXPECT_EQ(a.actions[0][0].actor(), "Villain");
  EXPECT_EQ(a.actions[0][0].type(), "Folds");
  ASSERT_EQ(a.actions[2].size(), 1u);  // no action: "Hero Raises"
  EXPECT_EQ(a.actions[2][0].label(), "Hero Raises");
  EXPECT_EQ(a.actions[2][0].actor(), "Hero");
  EXPECT_EQ(a.actions[2][0].type(), "Raises");
  // The older form held one set of properties for the whole filter. Each converted card gets a
  // copy: positions, eff_stack_max 300 and allin "No" come from the top level, and the remaining
  // keys take the card creation values, such as init_player_max 10.
  EXPECT_EQ(a.actions[3][0].json()["properties"].dump(),
            R"({"positions":["CO"],"postflop_position":"Any","action_on_street":[],"eff_stack_min":0,"eff_stack_max":300,"allin":"No","limp":"Indifferente","init_pot_min":0,"init_pot_max":100000,"init_player_min":2,"init_player_max":10})");
  EXPECT_FALSE(a.hand_strength);  // empty object: the tab stays as it is
  ASSERT_TRUE(a.default_properties);
  // Only init_player_max was stored; the other five ranges fall back to the document defaults,
  // giving 2 to 4 players.
  EXPECT_EQ(*a.default_properties, (DefaultRanges{0, 10000, 0, 100000, 2, 4}));
  // Ids are made afresh at every read.
  const CustomFilterState b = CustomFilterState::from_json(doc);
  EXPECT_NE(a.actions[0][0].id(), b.actions[0][0].id());
  // Written back, it is version 2.
  EXPECT_EQ(a.to_json()["version"], 2);

  // Only the number 2 selects the current form. The string "2", 1 and null all take the older
  // path, where selected_actions is read and "actions" is ignored: one preflop card and an empty
  // flop.
  for (const char* version : {R"("2")", "1", "null"}) {
    const auto old = ordered_json::parse(std::string(R"({"version":)") + version +
                                         R"(,"selected_actions":[{"action":"Hero Bets"}],"actions":{"flop":[{"action":"Hero Calls"}]}})");
    const CustomFilterState c = CustomFilterState::from_json(old);
    EXPECT_EQ(c.actions[0].size(), 1u) << version;
    EXPECT_TRUE(c.actions[1].empty()) << version;
  }
}

TEST(FilterDocument, HandStrengthReadingRules) {
  const auto doc = ordered_json::parse(R"({"version":2,"hand_strength":{"actor":"Any",
      "hand_value":{"selected":["Pair.Overpair","NoDot"]},
      "board":{"active_tab":"river","flop":{"high_card":["K"]},"turn":{}},
      "logic":{"operator":"or","items":[{"type":"board","label":"K"}]}}})");
  const CustomFilterState s = CustomFilterState::from_json(doc);
  ASSERT_TRUE(s.hand_strength);
  // "Any" is not kept as an actor; it is read as "Hero".
  EXPECT_EQ(s.hand_strength->actor, "Hero");
  ASSERT_TRUE(s.hand_strength->hand_value);
  // hand_value has no active_tab, so it falls back to the flop, independently of the board, whose
  // own active_tab is river.
  EXPECT_EQ(s.hand_strength->hand_value->active_tab, "flop");
  ASSERT_TRUE(s.hand_strength->board);
  EXPECT_EQ(s.hand_strength->board->active_tab, "river");
  ASSERT_TRUE(s.hand_strength->board->streets[0]);
  EXPECT_FALSE(s.hand_strength->board->streets[1]);  // empty: kept as it is
  EXPECT_FALSE(s.hand_strength->board->streets[2]);  // absent
  // Sections missing from a present street are unticked in full.
  const auto& flop = *s.hand_strength->board->streets[0];
  // One section was stored and the other four are filled in, so code indexing the flop's sections
  // can count on all five.
  ASSERT_EQ(flop.size(), 5u);
  EXPECT_EQ(flop[0].second, std::vector<std::string>{"K"});
  EXPECT_TRUE(flop[3].second.empty());
  // The stored items are still read into the state, although writing does not put them back.
  EXPECT_EQ(s.hand_strength->logic_items.size(), 1u);
  // The written logic is always the fixed object.
  EXPECT_EQ(s.to_json()["hand_strength"]["logic"].dump(), R"({"operator":"and","items":[]})");
}

TEST(SequenceLabels, ActionSizingAndEquivalents) {
  // Labels lose a leading dash and the plural s, and only the first letter is upper case: "-calls"
  // becomes "Call". Entries made of dashes alone stay as they are.
  const std::vector<std::pair<std::string, std::string>> actions = {
      {"bets", "Bet"},  {"RAISE", "Raise"}, {"-calls", "Call"}, {"folds", "Fold"},
      {"check", "Check"}, {"-", "-"},        {"--", "--"},       {"allin", "Allin"},
      {"weird WORD", "Weird word"}, {"", ""}};
  for (const auto& [in, out] : actions) EXPECT_EQ(format_action_label(in), out) << in;

  // Blank, dash and "N/A" sizings all show as "--". Known names gain their percentage range, and
  // unknown ones such as "Odd" pass through unchanged.
  const std::vector<std::pair<std::string, std::string>> sizings = {
      {"", "--"},          {"-", "--"},
      {"--", "--"},        {"N/A", "--"},
      {"Half Pot", "Half Pot   (45-55%)"}, {"Overpot Plus", "Overpot+   (250%+)"},
      {"Allin", "Allin"},  {"Odd", "Odd"}};
  for (const auto& [in, out] : sizings) EXPECT_EQ(format_sizing_label(in), out) << in;

  // Only bets and raises have a sizing to show. Case, a plural s and a leading dash make no
  // difference.
  for (const char* yes : {"bet", "bets", "RAISE", "-raises"}) EXPECT_TRUE(should_show_sizing(yes));
  for (const char* no : {"call", "calls", "", "check", "allin"}) EXPECT_FALSE(should_show_sizing(no));

  // Both spellings come back in lower case, singular first, whichever was given; "allin" has no
  // second form.
  EXPECT_EQ(action_equivalents("raises"), (std::vector<std::string>{"raise", "raises"}));
  EXPECT_EQ(action_equivalents("Call"), (std::vector<std::string>{"call", "calls"}));
  EXPECT_EQ(action_equivalents("allin"), std::vector<std::string>{"allin"});
}

TEST(SequenceLabels, TriggerTableAndChoices) {
  std::vector<std::string> names;
  for (const auto& [id, name] : get_trigger_stat_choices()) names.push_back(name);
  // The vector comparison fixes the order as well as the names: flop, then turn, then river.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Cbet Flop", "Donk Bet Flop", "Cbet Turn (Double Barrel)", "Donk Bet Turn",
                       "Delayed CBet Turn", "Probe Bet Turn", "Cbet River (Triple Barrel)",
                       "Donk Bet River"}));
  EXPECT_EQ(get_trigger_street("probe_bet_turn"), "turn");
  // An id outside the trigger table must throw instead of yielding an empty condition.
  EXPECT_THROW(build_trigger_condition("vpip"), std::exception);
  try {
    SqlParams params;
    build_per_hand_cte(FilterParams{}, params);
    // By default FAIL records the failure and returns from the test without throwing, so the catch
    // below does not swallow it.
    FAIL() << "no stat id must fail";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Statistica trigger non valida: ");
  }
}

}  // namespace
}  // namespace velmarn
