/*
 * Tests the range model without a database: cells and their percentages, the merging of query rows
 * into a matrix, the building of the queries, and the export text. Rows and charts are made in
 * memory by small helpers. For the queries only the SQL text and the bound parameters are
 * examined; nothing is executed.
 */
#include <gtest/gtest.h>

#include "preflop_analyzer/data/range_data_loader.h"
#include "preflop_analyzer/data/range_query_builder.h"
#include "preflop_analyzer/models/range_matrix.h"
#include "preflop_analyzer/ui/_range_export.h"
#include "support/log_capture.h"

namespace velmarn {
namespace {

// The counts must be summed before they are moved into the cell, as the map may be empty
// afterwards.
RangeCell cell_of(std::string combo, std::map<std::string, int, std::less<>> counts) {
  RangeCell cell;
  cell.combo = std::move(combo);
  for (const auto& [id, count] : counts) cell.denominatore += count;
  cell.numeratore = cell.denominatore;
  cell.action_counts = std::move(counts);
  return cell;
}

TEST(ObservedActions, LabelsFollowTheRegistryExceptThreeOwnOnes) {
  ASSERT_EQ(OBSERVED_ACTION_LABELS.size(), OBSERVED_ACTIONS.size());
  const std::vector<std::string> expected = {
      "Limp",       "Call vs Open Raise", "Limp/Call",  "Open Raise", "ISO nAI",      "ISO AI",
      "Limp-Raise", "Limp/Jam",           "Open Shove", "3Bet",       "Call vs 3Bet", "Altro"};
  for (std::size_t i = 0; i < OBSERVED_ACTIONS.size(); ++i) {
    EXPECT_EQ(OBSERVED_ACTION_LABELS[i].first, OBSERVED_ACTIONS[i]);
    EXPECT_EQ(OBSERVED_ACTION_LABELS[i].second, expected[i]) << OBSERVED_ACTIONS[i];
  }
  EXPECT_EQ(observed_action_label("unknown_id"), "unknown_id");
}

TEST(RangeCell, PresentActionsSortByCountThenDisplayOrder) {
  // The zero count must vanish. Limp and call_vs_or tie at 3, and limp wins by its place in the
  // display order, although the map holds call_vs_or first.
  const RangeCell cell =
      cell_of("AKs", {{"other", 5}, {"call_vs_or", 3}, {"limp", 3}, {"open_raise", 0}});
  const std::vector<std::pair<std::string, int>> expected = {
      {"other", 5}, {"limp", 3}, {"call_vs_or", 3}};
  EXPECT_EQ(cell.present_actions(), expected);

  // An id outside the vocabulary sorts after all known ids of its count.
  const RangeCell odd = cell_of("AA", {{"zzz_custom", 2}, {"other", 2}, {"aaa_custom", 2}});
  // The map's own order would put aaa_custom first.
  EXPECT_EQ(odd.present_actions().front().first, "other");
}

TEST(RangeCell, PercentagesAndEmptyCells) {
  const RangeCell third = cell_of("QQ", {{"open_raise", 1}, {"limp", 2}});
  EXPECT_DOUBLE_EQ(third.action_pct("open_raise"), 100.0 / 3.0);
  EXPECT_EQ(third.action_pct(""), 0.0);
  EXPECT_EQ(third.action_count("three_bet"), 0);

  RangeCell empty;
  empty.combo = "66";
  EXPECT_FALSE(empty.has_data());
  // With no hands the share must be 0, not the result of dividing by zero.
  for (std::string_view id : OBSERVED_ACTIONS) EXPECT_EQ(empty.action_pct(id), 0.0);

  RangeMatrix none;
  EXPECT_EQ(none.coverage_count(), 0);
  EXPECT_EQ(none.total_action_count("limp"), 0);
  EXPECT_EQ(none.get_cell("AA"), nullptr);
}

TEST(RangeRows, RowsOfOneComboAddIntoOneCellAndBadCardsSkipOnlyTheirRow) {
  testing::LogCapture logs("RangeAnalyzer");
  RangeMatrix matrix;
  // Makes a row in which one action, given by its index, has `count` hands and the last action,
  // other, takes the rest: 3 hands with 2 open raises leave 1 other.
  auto row = [](std::string cards, int total, std::size_t action, int count) {
    ObservedRangeRow r;
    r.position = "BTN";
    r.cards = std::move(cards);
    r.total = total;
    r.counts[action] = count;
    r.counts[OBSERVED_ACTIONS.size() - 1] += total - count;
    return r;
  };
  add_range_row(matrix, row("Ah Kd", 3, 3, 2));  // open_raise
  add_range_row(matrix, row("Kd Ah", 2, 3, 1));
  add_range_row(matrix, row("ah kd", 1, 0, 1));     // limp
  add_range_row(matrix, row("Xh Kd", 4, 3, 4));     // no rank X: skipped, logged
  add_range_row(matrix, row("Ah Kd Qc", 4, 3, 4));  // no combo shape: skipped
  add_range_row(matrix, row("QhQd", 2, 9, 2));      // three_bet

  // 3 + 2 + 1 hands of AKo and 2 of QQ; the two unreadable rows add nothing to the total either.
  EXPECT_EQ(matrix.total_hands_with_cards, 8);
  EXPECT_EQ(matrix.coverage_count(), 2);
  const RangeCell* ako = matrix.get_cell("AKo");
  ASSERT_NE(ako, nullptr);
  EXPECT_EQ(ako->denominatore, 6);
  EXPECT_EQ(ako->numeratore, 6);
  EXPECT_EQ(ako->action_count("open_raise"), 3);
  EXPECT_EQ(ako->action_count("limp"), 1);
  // One hand left over from each of the first two rows.
  EXPECT_EQ(ako->action_count("other"), 2);
  EXPECT_EQ(ako->action_counts.size(), OBSERVED_ACTIONS.size());  // zeros kept
  EXPECT_EQ(matrix.total_action_count("three_bet"), 2);
  EXPECT_TRUE(logs.contains("Xh Kd"));
}

TEST(RangeQueries, NamesAndFiltersAreBoundParameters) {
  EXPECT_THROW(build_observed_range_query({"", ""}), ValueError);
  const auto q =
      build_observed_range_query({"Hero", "", "O'Brien"}, {"HU", std::nullopt, "0-50 BB"});
  EXPECT_EQ(q.params.size(), 4u);  // two names, player count 2, stack range
  EXPECT_EQ(q.sql.find("O'Brien"), std::string::npos);
  // The empty name is dropped, so the two real ones take $1 and $2 and the filters continue from
  // $3.
  EXPECT_NE(q.sql.find("f.player_count = $3"), std::string::npos);
  EXPECT_NE(q.sql.find("f.stack_range = $4"), std::string::npos);
  // A table-size key outside the five adds no condition.
  EXPECT_EQ(build_observed_range_query({"Hero"}, {"9way", "BTN", std::nullopt}).params.size(), 2u);

  // An unpaired combo binds its ranks in both orders, since either card may be stored first.
  const auto hands = build_observed_hands_query({"Hero"}, "AKs", "open_raise", {"6way", "BTN", {}});
  // name, player count, position, four ranks (A K K A), action
  ASSERT_EQ(hands.params.size(), 8u);
  EXPECT_EQ(hands.params.span()[3].text, "A");
  EXPECT_EQ(hands.params.span()[4].text, "K");
  EXPECT_EQ(hands.params.span()[5].text, "K");
  EXPECT_EQ(hands.params.span()[6].text, "A");
  EXPECT_EQ(hands.params.span()[7].text, "open_raise");
  EXPECT_NE(hands.sql.find("LIMIT 1000"), std::string::npos);
  // A pair reads the same both ways, so two rank parameters are enough: name, two ranks, action.
  EXPECT_EQ(build_observed_hands_query({"Hero"}, "TT", "limp").params.size(), 4u);
  // In turn: no suited or offsuit letter, a pair with a letter, a single rank, unknown ranks, a
  // wrong letter, and nothing.
  for (const char* bad : {"AK", "AAs", "A", "ZZ", "AKx", ""}) {
    EXPECT_THROW(build_observed_hands_query({"Hero"}, bad, "limp"), ValueError) << bad;
  }
  // A fold is not an observed action of its own; the fixture's folded hand counts as other.
  EXPECT_THROW(build_observed_hands_query({"Hero"}, "AA", "fold"), ValueError);
}

}  // namespace
}  // namespace velmarn

namespace velmarn {
namespace {

// A chart whose cells hold `hands` hands, `count` of them of `action`.
RangeMatrix chart_of(std::string_view action,
                     const std::vector<std::tuple<std::string, int, int>>& cells,
                     std::string position = "BTN") {
  RangeMatrix chart;
  chart.filters.position = std::move(position);
  for (const auto& [combo, count, hands] : cells) {
    RangeCell cell;
    cell.combo = combo;
    cell.numeratore = cell.denominatore = hands;
    for (std::string_view id : OBSERVED_ACTIONS) cell.action_counts.emplace(std::string(id), 0);
    cell.action_counts[std::string(action)] = count;
    // Added after the assignment above, so that a chart of other itself ends up with all its
    // hands: count + (hands - count).
    cell.action_counts["other"] += hands - count;
    chart.total_hands_with_cards += hands;
    chart.cells.emplace(combo, cell);
  }
  return chart;
}

TEST(RangeExport, WeightsRoundHalfToEvenOnTheExactValue) {
  // An exact tie goes to the even last digit: 6.25 down to 6.2, but 18.75 up to 18.8 and 99.95 up
  // to 100.0.
  EXPECT_EQ(range_weight_text(1, 16), "6.2");   // 6.25
  EXPECT_EQ(range_weight_text(3, 16), "18.8");  // 18.75
  EXPECT_EQ(range_weight_text(1999, 2000), "100.0");
  EXPECT_EQ(range_weight_text(2, 3), "66.7");
  EXPECT_EQ(range_weight_text(1, 3000), "0.0");
}

// Runs join neighbouring pairs, or hands sharing the high card and suitedness. Two neighbours are
// enough for a dash, while ATs stands alone because AJs is absent.
TEST(RangeExport, CompressionWritesRunsOfPairsSuitedAndOffsuitHands) {
  EXPECT_EQ(compress_combos({"AA", "KK", "QQ", "99", "AKs", "AQs", "ATs", "KQo", "KJo"}),
            "AA-QQ,99,AKs-AQs,ATs,KQo-KJo");
  // Input order and the repeated AKs do not matter. J9s and T9s stay separate because their high
  // cards differ.
  EXPECT_EQ(compress_combos({"KJo", "66", "T9s", "AKs", "77", "KQo", "AKs", "J9s"}),
            "77-66,AKs,J9s,T9s,KQo-KJo");
  // A rank outside the Short Deck order sorts last and joins no run.
  EXPECT_EQ(compress_combos({"55", "66", "A5s", "A6s"}), "66,55,A6s,A5s");
  EXPECT_EQ(compress_combos({}), "");
}

TEST(RangeExport, ChartTextAndTheLineOverTabs) {
  // All 4 hands of AA and 2 of 3 of KK are open raises.
  const RangeMatrix btn = chart_of("open_raise", {{"AA", 4, 4}, {"KK", 2, 3}, {"QQ", 0, 5}});
  // A full weight is written without brackets, and QQ, with no open raises, is left out.
  EXPECT_EQ(range_text(btn, "open_raise"), "AA,[66.7]KK[/66.7]");
  EXPECT_EQ(range_text(btn, "limp"), "");
  const RangeMatrix co =
      chart_of("open_raise", {{"QQ", 1, 2}, {"AKo", 1, 2}, {"AKs", 1, 16}}, "CO");
  // Combos of equal weight share one bracket, and the groups run from the highest weight down: 1 /
  // 2 before 1 / 16.
  EXPECT_EQ(range_text(co, "open_raise"), "[50.0]QQ,AKo[/50.0],[6.2]AKs[/6.2]");
  // Each chart is compressed separately and joined in the given order; the empty one leaves no
  // stray comma.
  EXPECT_EQ(range_export_line({btn, RangeMatrix{}, co}, "open_raise"),
            "AA,[66.7]KK[/66.7],[50.0]QQ,AKo[/50.0],[6.2]AKs[/6.2]");
  EXPECT_EQ(range_export_line({btn}, "three_bet"), "");
}

}  // namespace
}  // namespace velmarn
