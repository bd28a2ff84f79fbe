/*
 * Runs the note rule engine on breakdowns built by hand and checks which cells become notes, in
 * which order and with what text. A breakdown holds a value and a sample for the whole ("ALL") and
 * for cells narrowed by position, player count and stack range; the number of narrowed dimensions
 * is a cell's depth. For each rule the engine goes from the deepest cells to the whole, passing
 * over those with too small a sample, a failed condition or an earlier, finer hit. Hits are
 * ordered by priority and name, and capped per statistic.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autonote/note_template.h"
#include "autonote/rule_engine.h"

namespace velmarn {
namespace {

using json = nlohmann::json;

NoteRule rule(std::string name, json conditions, int priority = 0, std::string text = "{value}") {
  NoteRule r;
  r.rule_name = std::move(name);
  r.conditions = std::move(conditions);
  r.priority = priority;
  r.template_text = std::move(text);
  return r;
}

json at_least(const char* stat, double threshold) {
  return {{"op", ">="}, {"stat_id", stat}, {"threshold", threshold}};
}

// "position/pc/stack" of a hit, blanks for unset dimensions, ALL for the whole.
std::string cell_of(const NoteHit& h) {
  return h.position.value_or("ALL") + "/" +
         (h.player_count ? std::to_string(*h.player_count) : "") + "/" + h.stack_range.value_or("");
}

// Keeps the engine's order, so comparing the result checks the order of the hits as well.
std::vector<std::string> cells_of(const NoteHits& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.rule_name + ":" + cell_of(h));
  return out;
}

TEST(RuleEngine, VisitsTheMostSpecificCellsFirstAndSkipsTheCellsTheyRefine) {
  // With the threshold at 35, BTN alone (40, sample 25) is a hit: a sample of 25 is enough at
  // depth 1 but not at depth 2. The whole would pass with 50 on 400, but the BTN hit refines it.
  // CO fails with 20.
  NoteBreakdown vpip;
  vpip.add("ALL", {}, {}, 50, 400);
  vpip.add("BTN", {}, {}, 40, 25);
  vpip.add("CO", {}, {}, 20, 100);
  vpip.add("BTN", 6, {}, 30, 35);            // misses the threshold
  vpip.add("BTN", {}, "90-120 BB", 60, 25);  // misses the depth-2 sample
  vpip.add("BTN", 6, "90-120 BB", 90, 49);   // never evaluated at depth 3
  NoteBreakdowns b;
  b.insert_or_assign("vpip", vpip);
  const RuleEngine engine({rule("r", at_least("vpip", 35), 0, "{position} {value} {sample}")});
  const auto hits = engine.eval_player("p", b);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(cell_of(hits[0]), "BTN//");
  EXPECT_EQ(hits[0].dimension_depth, 1);
  EXPECT_EQ(hits[0].note_text, "BTN 40 25");
  EXPECT_EQ(hits[0].stat_id, "vpip");
}

TEST(RuleEngine, AMatchRefinesOnlyTheCellsItAgreesWith) {
  // Every value passes the threshold, so refinement alone decides. BTN/6/90-120 BB comes first and
  // covers BTN/6, BTN//90-120 BB, BTN and ALL, none of which contradicts it. BTN//70-90 BB differs
  // in stack and CO in position, so both stay.
  NoteBreakdown s;
  s.add("BTN", 6, "90-120 BB", 50, 60);
  s.add("BTN", 6, {}, 50, 60);
  s.add("BTN", {}, "70-90 BB", 50, 60);
  s.add("BTN", {}, "90-120 BB", 50, 60);
  s.add("BTN", {}, {}, 50, 60);
  s.add("CO", {}, {}, 50, 60);
  s.add("ALL", {}, {}, 50, 60);
  NoteBreakdowns b;
  b.insert_or_assign("open_raise", s);
  const RuleEngine engine({rule("r", at_least("open_raise", 10))});
  EXPECT_EQ(cells_of(engine.eval_player("p", b)),
            (std::vector<std::string>{"r:BTN/6/90-120 BB", "r:BTN//70-90 BB", "r:CO//"}));
}

TEST(RuleEngine, ConditionsSamplesFiltersAndTheCap) {
  struct Case {
    const char* what;
    std::vector<NoteRule> rules;
    std::vector<std::string> expected;
  };
  NoteBreakdown open;
  open.add("ALL", {}, {}, 25, 200);
  open.add("BTN", {}, {}, 30, 40);
  open.add("CO", {}, {}, 20, 40);
  open.add("SB", 3, {}, 26, 30);
  NoteBreakdown iso_nai;
  iso_nai.add("ALL", {}, {}, 12, 100);
  iso_nai.add("BTN", {}, {}, 30, 20);
  NoteBreakdown iso_ai;
  iso_ai.add("ALL", {}, {}, 8, 100);
  NoteBreakdowns b;
  b.insert_or_assign("open_raise", open);
  b.insert_or_assign("iso_nai", iso_nai);
  b.insert_or_assign("iso_ai", iso_ai);
  b.insert_or_assign("limp", NoteBreakdown{});

  auto between = [](double lo, double hi) {
    return json{
        {"op", "between"}, {"stat_id", "open_raise"}, {"threshold", lo}, {"threshold_max", hi}};
  };
  auto sum_of = [](std::vector<std::string> ids, double t) {
    return json{{"op", "sum_of"}, {"stat_ids", ids}, {"threshold", t}};
  };
  // The narrowed cells of open_raise have samples of 40 or less, so a minimum of 41 leaves just
  // the whole with its 200.
  NoteRule own_min = rule("m", at_least("open_raise", 0));
  own_min.min_sample_size = 41;
  NoteRule co_only = rule("f", at_least("open_raise", 0));
  co_only.filter_position = "CO";
  NoteRule pc3 = rule("f", at_least("open_raise", 0));
  pc3.filter_player_count = 3;
  NoteRule stack = rule("f", at_least("open_raise", 0));
  stack.filter_stack_range = "50-70 BB";
  NoteRule inactive = rule("i", at_least("open_raise", 0));
  inactive.active = false;

  // Some conditions hold for ALL too, which is missing from the expected list because a finer cell
  // was hit before: its 25 lies between 20 and 30 and also meets <= 25. In the same way the sum 12
  // + 8 = 20 reaches its threshold on ALL, but BTN with 30 comes first.
  const Case cases[] = {
      {"between holds on both bounds",
       {rule("b", between(20, 30))},
       {"b:SB/3/", "b:BTN//", "b:CO//"}},
      {"<= ",
       {rule("le", json{{"op", "<="}, {"stat_id", "open_raise"}, {"threshold", 25}})},
       {"le:CO//"}},
      {"the rule's own minimum sample", {own_min}, {"m:ALL//"}},
      {"position filter never matches the whole", {co_only}, {"f:CO//"}},
      {"player-count filter", {pc3}, {"f:SB/3/"}},
      {"stack filter without stack cells", {stack}, {}},
      {"inactive rules are not kept", {inactive}, {}},
      {"an unknown operator never holds",
       {rule("u", json{{"op", "~"}, {"stat_id", "open_raise"}, {"threshold", 0}})},
       {}},
      {"sum_of adds what each statistic has in the cell",
       {rule("s", sum_of({"iso_nai", "iso_ai"}, 20), 0, "{value}")},
       {"s:BTN//"}},
      {"sum_of with a statistic without breakdown is skipped",
       {rule("s", sum_of({"iso_nai", "fold_to_three_bet"}, 0))},
       {}},
      {"an empty breakdown counts as none", {rule("l", at_least("limp", 0))}, {}},
      {"four matching rules of one statistic keep three, by name",
       {rule("d", at_least("open_raise", 29)), rule("c", at_least("open_raise", 29)),
        rule("a", at_least("open_raise", 29)), rule("b", at_least("open_raise", 29))},
       {"a:BTN//", "b:BTN//", "c:BTN//"}},
      {"priority before name",
       {rule("a", at_least("open_raise", 29), 1), rule("z", at_least("open_raise", 29), 5)},
       {"z:BTN//", "a:BTN//"}},
  };
  // Refinement is tracked per rule: the rules a to d hit the same BTN cell without hiding it from
  // one another, and the cap of three then drops d, the last by name.
  for (const auto& c : cases) {
    EXPECT_EQ(cells_of(RuleEngine(c.rules).eval_player("p", b)), c.expected) << c.what;
  }
}

TEST(RuleEngine, SumOfValueAndCombinedKey) {
  NoteBreakdown iso_nai;
  iso_nai.add("BTN", {}, {}, 30, 20);
  NoteBreakdown iso_ai;
  iso_ai.add("CO", {}, {}, 50, 20);
  // A cell without a value adds 0 to the sum: BTN gets 30 + 0 = 30, which just meets the
  // threshold.
  iso_ai.add("BTN", {}, {}, std::nullopt, 20);
  NoteBreakdowns b;
  b.insert_or_assign("iso_nai", iso_nai);
  b.insert_or_assign("iso_ai", iso_ai);
  const RuleEngine engine(
      {rule("s", json{{"op", "sum_of"}, {"stat_ids", {"iso_nai", "iso_ai"}}, {"threshold", 30}})});
  const auto hits = engine.eval_player("p", b);
  ASSERT_EQ(hits.size(), 1u);  // the CO cell of iso_ai is not a cell of the primary
  EXPECT_EQ(hits[0].stat_id, "_combined");
  EXPECT_DOUBLE_EQ(hits[0].value, 30.0);
}

TEST(RuleEngine, BadThresholdOrTemplateRaises) {
  NoteBreakdown s;
  s.add("BTN", {}, {}, 30, 40);
  NoteBreakdowns b;
  b.insert_or_assign("open_raise", s);
  // A threshold given as text is converted, surrounding blanks included, so " 25 " works as 25.
  // Text that is no number raises in eval_player, not on construction, and so does a template with
  // a format specification.
  const RuleEngine text_threshold(
      {rule("t", json{{"op", ">="}, {"stat_id", "open_raise"}, {"threshold", " 25 "}})});
  EXPECT_EQ(text_threshold.eval_player("p", b).size(), 1u);
  const RuleEngine bad_threshold(
      {rule("t", json{{"op", ">="}, {"stat_id", "open_raise"}, {"threshold", "alto"}})});
  EXPECT_THROW(bad_threshold.eval_player("p", b), ValueError);
  const RuleEngine bad_template({rule("t", at_least("open_raise", 0), 0, "{value:.1f}")});
  EXPECT_THROW(bad_template.eval_player("p", b), NoteTemplateError);
}

TEST(NoteTemplate, FixedPlaceholdersOnly) {
  const NoteTemplateValues v{41.5, 37, "BTN", "Open alto"};
  const std::pair<const char*, const char*> ok[] = {
      {"{rule_name}: {value}% da {position} ({sample})", "Open alto: 42% da BTN (37)"},
      {"{{value}} = {value}", "{value} = 42"},
      {"}}{{", "}{"},
      {"%s %d {sample}", "%s %d 37"},
      {"", ""},
  };
  for (const auto& [text, expected] : ok) EXPECT_EQ(fill_note_template(text, v), expected) << text;
  for (const char* bad :
       {"{0}", "{}", "{value!r}", "{sample:>5}", "{ value}", "{value", "a}b", "{__class__}"}) {
    EXPECT_THROW(fill_note_template(bad, v), NoteTemplateError) << bad;
  }
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, like the 42 made from 41.5
  // above. A value that rounds to zero from below loses its minus sign: -0.4 gives 0.
  const std::pair<double, const char*> rounding[] = {{2.5, "2"},   {3.5, "4"},      {-0.4, "0"},
                                                     {-2.5, "-2"}, {33.3333, "33"}, {99.5, "100"}};
  for (const auto& [value, text] : rounding) EXPECT_EQ(whole_number_text(value), text) << value;
}

}  // namespace
}  // namespace velmarn
