/*
 * Tests the parts the report windows are built from, without a database. The first test checks
 * that the section layout orders a street's statistics without losing or repeating one. The next
 * two check the text, colours and click signal of a row and the painted background of rows and
 * headers. The last one adds up the breakdowns of several players cell by cell.
 */
#include <gtest/gtest.h>

#include <set>

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>

#include "report/_breakdown_drilldown.h"
#include "report/_stat_row.h"
#include "report/_street_sections.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

TEST(ReportSections, EveryStreetStatisticShowsExactlyOnce) {
  const std::pair<const char*, std::size_t> streets[] = {
      {"preflop", 27}, {"flop", 56}, {"turn", 73}, {"river", 55}, {"lines", 10}};
  for (const auto& [street, count] : streets) {
    std::vector<std::string> ids;
    for (const auto& stat : get_stats_by_street(street)) ids.push_back(stat->stat_id());
    ASSERT_EQ(ids.size(), count) << street;
    const auto ordered = _ordered_stat_ids_for_street(street, ids);
    // Equal sets prove that nothing is lost or added; the equal sizes checked next rule out an id
    // listed twice.
    EXPECT_EQ(std::set<std::string>(ordered.begin(), ordered.end()),
              std::set<std::string>(ids.begin(), ids.end()))
        << street;
    EXPECT_EQ(ordered.size(), ids.size()) << street;
  }
  EXPECT_EQ(_section_layout_for_street("general"), nullptr);
  const std::vector<std::string> general = {"b", "a"};
  // A street without a layout keeps the order it was given, here b before a, so nothing is sorted
  // on the way.
  EXPECT_EQ(_ordered_stat_ids_for_street("general", general), general);
  EXPECT_EQ(positions_for_table_filter("HU (2)"), (std::vector<std::string_view>{"CO", "BTN"}));
  EXPECT_EQ(positions_for_table_filter("Tutti").size(), 6u);
}

TEST(ReportRows, ValueTextColourAndCounts) {
  struct Case {
    std::optional<double> value;
    std::optional<std::int64_t> num, den;
    bool enough;
    const char* text;
    const char* color;
    const char* sample;
  };
  const char* dash = "\u2014";
  // The colour follows the exact value and not the printed one: 49.96 prints as 50.0% but stays
  // below the threshold of 50, while 50.0 is green. Too small a sample hides the value behind a
  // dash but still shows its counts, and absent counts are shown as question marks.
  const Case cases[] = {
      {0.8, 1, 125, true, "0.8%", "#EEEEEE", "1/125"},
      {100.0, 4, 4, true, "100.0%", "#66BB6A", "4/4"},
      {0.0, 0, 9, true, "0.0%", "#EEEEEE", "0/9"},
      {49.96, 1, 2, true, "50.0%", "#EEEEEE", "1/2"},
      {50.0, 1, 2, true, "50.0%", "#66BB6A", "1/2"},
      {75.0, 3, 4, false, dash, "#AAAAAA", "3/4"},
      {std::nullopt, std::nullopt, std::nullopt, true, dash, "#AAAAAA", "?/?"},
  };
  for (const auto& c : cases) {
    StatRow row("vpip", "VPIP");
    row.set_result(c.value, c.num, c.den, c.enough);
    EXPECT_EQ(row.value_text(), QString::fromUtf8(c.text));
    EXPECT_EQ(row.value_color(), c.color) << c.text;
    EXPECT_EQ(row.sample_text(), c.sample);
  }
  StatRow fresh("pfr", "PFR");
  EXPECT_EQ(fresh.value_text(), QString::fromUtf8(dash));
  EXPECT_EQ(fresh.sample_text(), QString::fromUtf8(dash));
  QSignalSpy clicks(&fresh, &StatRow::sample_clicked);
  fresh.sample_button()->click();
  ASSERT_EQ(clicks.size(), 1);
  EXPECT_EQ(clicks[0][0].toString(), "pfr");
}

TEST(ReportRows, PanelColours) {
  StatRow row("vpip", "VPIP");
  SectionHeader header("General");
  EXPECT_EQ(header.title(), "General");
  for (QWidget* w : {static_cast<QWidget*>(&row), static_cast<QWidget*>(&header)}) {
    w->resize(600, 30);
    // The widgets are never shown, so the style has to be applied by hand before they are painted.
    w->ensurePolished();
  }
  // A point inside the rounded corners, clear of any text.
  const QImage r = row.grab().toImage();
  EXPECT_EQ(r.pixelColor(300, 15).name(), "#2a2a2a");
  const QImage h = header.grab().toImage();
  EXPECT_EQ(h.pixelColor(300, 15).name(), "#1f1f1f");
  EXPECT_EQ(h.pixelColor(300, 0).name(), "#3a3a3a");  // the line along its top
}

}  // namespace
}  // namespace velmarn

namespace velmarn {
namespace {

// Each cell is the average weighted by sample. For the position and count cell of BTN and 2 that
// is (100 * 1 + 0 * 3) / 4 = 25.
TEST(ReportBreakdown, MembersSumCellByCellWeightedBySample) {
  StatBreakdown a, b;
  a.by_position.insert("ALL", {40.0, 10});
  a.by_position.insert("BTN", {50.0, 4});
  a.by_pos_pc.insert({"BTN", 2}, {100.0, 1});
  b.by_position.insert("ALL", {10.0, 30});
  b.by_position.insert("CO", {std::nullopt, 0});
  b.by_pos_pc.insert({"BTN", 2}, {0.0, 3});
  const StatBreakdown sum = sum_breakdowns({a, b}, "vpip");
  EXPECT_EQ(sum.stat_id, "vpip");
  EXPECT_EQ(sum.by_position.at("ALL"), (BreakdownEntry{17.5, 40}));  // (400 + 300) / 40
  // A cell that only one member has passes through unchanged.
  EXPECT_EQ(sum.by_position.at("BTN"), (BreakdownEntry{50.0, 4}));
  // A total sample of 0 keeps the value empty, so no division by zero takes place.
  EXPECT_EQ(sum.by_position.at("CO"), (BreakdownEntry{std::nullopt, 0}));
  EXPECT_EQ(sum.by_pos_pc.at(PosPc{"BTN", 2}), (BreakdownEntry{25.0, 4}));
  EXPECT_EQ(sum.by_position.keys(), (std::vector<std::string>{"ALL", "BTN", "CO"}));
}

}  // namespace
}  // namespace velmarn
