/*
 * Tests the player panel from its rules up to the live widget. The first tests cover pure
 * functions for colours and number texts, then the preview's draggable labels and drop rows on
 * their own. Editable panels follow, built from a JSON override so that they need no database. The
 * live tests build panels on the stored layout and drive them with update_stats, set_street and
 * synthetic mouse events. Results are read back from label texts, styles, hidden flags and signal
 * spies.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "HUD/_layout_preview_widgets.h"
#include "HUD/panel_values.h"
#include "HUD/player_panel.h"
#include "database/connection_pool.h"
#include "database/hud_layout_storage.h"
#include "hud_test_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;
using testing::send_mouse;

// ---- tables of rules -------------------------------------------------------

TEST(PanelRules, ColourRulesAreStrictAndInOrder) {
  // One colour check: a statistic, a value and the style it must give. Many values sit on or just
  // past a limit, to pin down which side the limit belongs to.
  struct Case {
    const char* stat;
    double value;
    const char* style;
  };
  // A limit itself falls to the next rule: vpip turns red above 40, so 41 is red and 40 is still
  // green. In the same way open_raise is red at 20 and yellow at 20.5.
  const Case cases[] = {
      {"vpip", 41, _CLR_RED},          {"vpip", 40, _CLR_GREEN},
      {"vpip", 28, _CLR_GREEN},        {"vpip", 25, _CLR_GREY},
      {"pfr", 30, _CLR_GREEN},         {"pfr", 18, _CLR_GREY},
      {"open_raise", 20, _CLR_RED},    {"open_raise", 20.5, _CLR_YELLOW},
      {"three_bet", 3, _CLR_PURPLE},   {"fold_to_3bet", 70.1, _CLR_RED},
      {"fold_to_3bet", 50, _CLR_GREEN}, {"iso_ai", 5, _CLR_GREY},
      {"iso_nai", 16, _CLR_RED},       {"call_vs_or", 26, _CLR_YELLOW},
      {"call_vs_open_jam", 41, _CLR_RED}, {"limp", 15, _CLR_GREEN},
      {"limp_fold", 61, _CLR_GREEN},   {"limp_call", 61, _CLR_RED},
      {"limp_jam", 4, _CLR_GREEN},     {"limp_jam", 5, _CLR_YELLOW},
      {"limp_raise_nai", 6, _CLR_GREEN}, {"cbet_river", 50, _CLR_RED},
      {"cbet_turn", 71, _CLR_GREEN},   {"fold_vs_limp_bet", 51, _CLR_YELLOW},
      {"triple_barrel_limp_bet", 21, _CLR_RED}, {"wtsd_general", 35, _CLR_YELLOW},
      {"wsd_general", 45, _CLR_RED},   {"wsd_general", 56, _CLR_GREEN},
      {"AF", 9, _CLR_NEUTRAL},         {"open_jam", 99, _CLR_NEUTRAL},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(stat_color(c.stat, c.value), c.style) << c.stat << " " << c.value;
  }
  // The count pins the size of the rule table, so adding or removing a colour rule means changing
  // this number too.
  EXPECT_EQ(_STAT_COLOR_FNS.size(), 34u);
  // Both limits of the win rate are strict: 5 and 0 stay neutral, 5.1 turns green and -0.1 turns
  // red.
  EXPECT_STREQ(_color_win_rate(5), _CLR_NEUTRAL);
  EXPECT_STREQ(_color_win_rate(5.1), _CLR_GREEN);
  EXPECT_STREQ(_color_win_rate(-0.1), _CLR_RED);
  EXPECT_STREQ(_color_win_rate(0), _CLR_NEUTRAL);
}

TEST(PanelRules, NumberFormats) {
  // Whole numbers round ties to the even neighbour: 28.5 gives 28 but 29.5 gives 30. Only the key
  // "AF" keeps a decimal here; the same 2.44 under af_general is shown as 2.
  const std::tuple<const char*, double, const char*> cases[] = {
      {"vpip", 28.0, "28"}, {"vpip", 28.5, "28"}, {"vpip", 29.5, "30"},
      {"vpip", 0.4, "0"},   {"AF", 2.44, "2.4"},  {"AF", 2.0, "2.0"},
      {"af_general", 2.44, "2"}, {"iso_ai", 1.2, "1"}};
  for (const auto& [stat, value, text] : cases) {
    EXPECT_EQ(format_stat_value(stat, value), QString(text)) << stat << " " << value;
  }
  // A positive win rate carries its plus sign, and one decimal is written even for a whole number,
  // so 5 becomes +5.0.
  EXPECT_EQ(format_win_rate(3.2), "+3.2");
  EXPECT_EQ(format_win_rate(-1.5), "-1.5");
  EXPECT_EQ(format_win_rate(5), "+5.0");
  EXPECT_EQ(sample_value("AF"), 2.4);
  EXPECT_EQ(sample_value("fold_to_3bet"), 58);
  EXPECT_EQ(sample_value("open_jam"), 25);
}

// ---- preview widgets -------------------------------------------------------

TEST(PreviewWidgets, DragStartsAtTheManhattanThreshold) {
  struct Case {
    QPoint move;
    bool drags;
  };
  // The distance is the sum of both axes and a drag needs 4: (3, 0) gives 3 and stays a click,
  // while (2, 2) and (0, -4) both give 4. A new label for each case keeps an earlier drag out of
  // the count.
  for (const Case& c : {Case{{3, 0}, false}, Case{{2, 2}, true}, Case{{0, -4}, true}}) {
    DraggableStatLabel label("VPIP:-", 0, 3);
    label.resize(60, 20);
    send_mouse(&label, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    // A move event has no button of its own, so NoButton is passed as the changed button and
    // LeftButton as the one still held.
    send_mouse(&label, QEvent::MouseMove, QPoint(10, 10) + c.move, Qt::NoButton, Qt::LeftButton);
    // QDrag is a child of the widget that starts it, so looking among the label's children shows
    // whether a drag began and gives access to its data.
    const auto drags = label.findChildren<QDrag*>();
    ASSERT_EQ(!drags.isEmpty(), c.drags) << c.move.x() << "," << c.move.y();
    if (c.drags) {
      // The payload is the row and index given to the constructor, joined by a colon. The same
      // text is set under the private format and as plain text.
      EXPECT_EQ(drags.front()->mimeData()->data(STAT_DRAG_MIME), "0:3");
      EXPECT_EQ(drags.front()->mimeData()->text(), "0:3");
    }
  }
}

TEST(PreviewWidgets, RowsAcceptOnlyWellFormedStatDrops) {
  // Decoding checks the form only: two integers around one colon. "-1:2" therefore decodes, and
  // the range has to be checked by the panel that receives the drop.
  for (const auto& [data, ok] : {std::pair{"0:3", true}, {"a:3", false}, {"0:3:1", false},
                                 {"3", false}, {"-1:2", true}}) {
    EXPECT_EQ(decode_stat_drag(data).has_value(), ok) << data;
  }
  DropRowWidget row(2);
  QSignalSpy dropped(&row, &DropRowWidget::stat_dropped);
  // Sends the enter event and then the drop, even when the enter was refused, and returns whether
  // the enter was accepted. Both events point to the same mime object, which lives until the
  // lambda returns.
  auto drop = [&](const QByteArray& data, const QString& format) {
    QMimeData mime;
    mime.setData(format, data);
    QDragEnterEvent enter(QPoint(1, 1), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&row, &enter);
    const bool entered = enter.isAccepted();
    QDropEvent event(QPointF(1, 1), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&row, &event);
    return entered;
  };
  EXPECT_FALSE(drop("0:3", "text/plain"));
  EXPECT_FALSE(row.highlighted());
  // Entering looks at the format alone, so malformed data under the right format is let in and
  // highlights the row. The content is only judged at the drop, which emits nothing here.
  EXPECT_TRUE(drop("a:3", STAT_DRAG_MIME));
  EXPECT_TRUE(row.highlighted());  // a refused drop leaves the highlight as it was
  EXPECT_EQ(dropped.count(), 0);
  drop("0:3", STAT_DRAG_MIME);
  EXPECT_FALSE(row.highlighted());
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped[0][0].toInt(), 0);
  EXPECT_EQ(dropped[0][1].toInt(), 3);
}

// ---- editable panel (no database: the override is its layout) --------------

ordered_json three_rows() {
  // Layout for the editable tests. It has a label with a colon inside, both kinds of popup
  // settings, a statistic without a popup and a last row without statistics, which must still be
  // shown and accept drops.
  return ordered_json::parse(R"([
    {"label": "P", "visibility": "always", "stats": [
      {"label": "VPIP", "stat_id": "vpip"},
      {"label": "A:B", "stat_id": "pfr", "popup": "multi",
       "popup_config": {"sub_stat_ids": ["pfr", "three_bet"]}}]},
    {"label": "F", "visibility": "flop", "stats": [
      {"label": "CB", "stat_id": "cbet_flop", "popup": "tile",
       "popup_config": {"template_name": "Postflop"}}]},
    {"label": "R", "visibility": "river", "stats": []}
  ])");
}

TEST(EditablePanel, ShowsEveryRowHidesHeaderControlsAndReportsDrops) {
  // The host is declared before the panel so that it is destroyed after it. In the other order the
  // host would delete its child, which lives on the stack, and the panel would be destroyed twice.
  QWidget host;
  PlayerPanel panel("PlayerName", &host, 11, true, three_rows());
  ASSERT_EQ(panel.row_widgets().size(), 3u);
  for (const auto& [row, _] : panel.row_widgets()) EXPECT_FALSE(row->isHidden());
  EXPECT_TRUE(panel.filter_combo()->isHidden());
  EXPECT_TRUE(panel.pin_label()->isHidden());
  EXPECT_TRUE(panel.notes_label()->isHidden());
  EXPECT_TRUE(qobject_cast<DraggableStatLabel*>(panel.stat_label("vpip")));

  QSignalSpy relocated(&panel, &PlayerPanel::stat_relocated);
  auto* row0 = qobject_cast<DropRowWidget*>(panel.row_widgets()[0].first);
  auto* row2 = qobject_cast<DropRowWidget*>(panel.row_widgets()[2].first);
  ASSERT_TRUE(row0 && row2);
  // The row passes on only where the statistic came from; the panel adds the row that received it.
  // Dropping (0, 0) on row 2 gives 0, 0, 2, -1, and a drop on its own row is reported as well.
  emit row2->stat_dropped(0, 0);
  emit row0->stat_dropped(0, 0);
  emit row0->stat_dropped(0, 2);   // row 0 has two statistics
  emit row0->stat_dropped(3, 0);   // no such row
  emit row0->stat_dropped(-1, 0);
  // Only the first two of the five drops name an existing statistic. The other three fail the
  // range check on index or row and produce no signal.
  ASSERT_EQ(relocated.count(), 2);
  EXPECT_EQ(relocated[0], (QList<QVariant>{0, 0, 2, -1}));
  EXPECT_EQ(relocated[1], (QList<QVariant>{0, 0, 0, -1}));

  // A statistic of the preview is selected on release only.
  QSignalSpy clicked(&panel, &PlayerPanel::stat_clicked);
  QLabel* vpip = panel.stat_label("vpip");
  send_mouse(vpip, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 0);
  send_mouse(vpip, QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0][1].toString(), "vpip");

  // The popup kind and the members of popup_config are merged into one flat object, with popup
  // first. The order counts, since ordered_json compares its members in sequence.
  EXPECT_EQ(panel.get_popup_config("pfr"),
            ordered_json::parse(R"({"popup": "multi", "sub_stat_ids": ["pfr", "three_bet"]})"));
  EXPECT_EQ(panel.get_popup_config("cbet_flop"),
            ordered_json::parse(R"({"popup": "tile", "template_name": "Postflop"})"));
  // Two ways to have no popup settings: vpip is in the layout without any, and limp is not in this
  // layout at all.
  EXPECT_FALSE(panel.get_popup_config("vpip"));
  EXPECT_FALSE(panel.get_popup_config("limp"));
}

TEST(EditablePanel, EmptyOverrideShowsTheHeaderOnlyAndInvalidRowsTheBuiltIns) {
  QWidget host;
  // An empty override is a valid layout with no rows. It differs from an empty stored layout,
  // which makes a live panel fall back to the built-in rows.
  PlayerPanel empty("PlayerName", &host, 11, true, ordered_json::array());
  EXPECT_TRUE(empty.row_widgets().empty());
  PlayerPanel invalid("PlayerName", &host, 11, true,
                      ordered_json::parse(R"([{"label": "X", "visibility": "showdown"}])"));
  EXPECT_EQ(invalid.row_widgets().size(), 6u);
}

TEST(EditablePanel, ValuesFormatsAndPreview) {
  QWidget host;
  PlayerPanel panel("PlayerName", &host, 11, true, three_rows());
  // The dash follows the colon directly, while a number is set off by a space: "VPIP:–" but "VPIP:
  // 28".
  EXPECT_EQ(panel.stat_label("vpip")->text(), QString::fromUtf8("VPIP:–"));
  EXPECT_EQ(panel.stat_label("vpip")->toolTip(), "Click for VPIP (vpip) details");
  panel.update_stats({{"pfr", 28.0}});
  EXPECT_EQ(panel.stat_label("pfr")->text(), "A: 28");  // the text before the first colon
  panel.set_sample_stats();
  EXPECT_EQ(panel.hands_label()->text(), "1234h");
  EXPECT_EQ(panel.stake_label()->text(), "NL50");
  EXPECT_FALSE(panel.stake_label()->isHidden());
  EXPECT_EQ(panel.stat_label("vpip")->text(), "VPIP: 28");
  EXPECT_EQ(panel.stat_label("cbet_flop")->text(), "CB: 58");
  // The sample value 58 gives yellow here and the 80 sent further down gives green, so the colour
  // is worked out again with each value.
  EXPECT_EQ(panel.stat_label("cbet_flop")->styleSheet(), _CLR_YELLOW);

  // "wtsd" has no label here: it must not land on the header's win-rate label.
  panel.update_stats({{"win_rate", 3.2}});
  EXPECT_EQ(panel.win_rate_label()->text(), "+3.2");
  EXPECT_FALSE(panel.win_rate_label()->isHidden());
  // The key cbet has no label of its own in this layout; its value reaches the cbet_flop label
  // through an alias.
  panel.update_stats({{"wtsd", 30.0}, {"cbet", 80.0}});
  EXPECT_EQ(panel.win_rate_label()->text(), "+3.2");
  EXPECT_EQ(panel.stat_label("cbet_flop")->text(), "CB: 80");
  EXPECT_EQ(panel.stat_label("cbet_flop")->styleSheet(), _CLR_GREEN);
  // Header labels without a value are hidden, unlike statistic labels, which stay and show the
  // dash.
  panel.update_stats({{"win_rate", std::nullopt}, {"avg_stake", std::nullopt}});
  EXPECT_TRUE(panel.win_rate_label()->isHidden());
  EXPECT_TRUE(panel.stake_label()->isHidden());
}

// ---- live panels over the stored layout ------------------------------------

class LivePanelTest : public velmarn::testing::DatabaseTest {};

TEST_F(LivePanelTest, ActiveLayoutOrBuiltInRows) {
  QWidget host;
  {
    PlayerPanel seeded("p", &host);  // the seeded "Default" profile is the built-in rows
    ASSERT_EQ(seeded.layout_rows().size(), 6u);
    EXPECT_EQ(seeded.layout_rows()[1].label, "Limp");
  }
  auto conn = get_postgres_connection();
  // Clears the active flag everywhere first, so that the profile inserted next is the only active
  // one.
  conn->exec("UPDATE hud_layouts SET is_active = FALSE");
  // The row leaves out its visibility and is still accepted as a valid layout of one row.
  conn->exec(
      "INSERT INTO hud_layouts (profile_name, is_active, rows) VALUES "
      "('Mine', TRUE, $1::jsonb)",
      std::string(R"([{"label": "Only", "stats": [{"label": "V", "stat_id": "vpip"}]}])"));
  // The panel is not handed this connection, and PostgreSQL shows other sessions only what has
  // been committed, so the commit must come before the panel is built.
  conn->commit();
  EXPECT_EQ(PlayerPanel("p", &host).layout_rows().size(), 1u);

  // Two stored layouts that cannot be used: one without rows, and one whose visibility "showdown"
  // is not accepted. Both lead to the six built-in rows, the last of which merely carries the
  // label Showdown.
  for (const char* rows : {"[]", R"([{"label": "S", "visibility": "showdown", "stats": []}])"}) {
    conn->exec("UPDATE hud_layouts SET rows = $1::jsonb WHERE profile_name = 'Mine'",
               std::string(rows));
    conn->commit();
    PlayerPanel panel("p", &host);
    ASSERT_EQ(panel.layout_rows().size(), 6u) << rows;
    EXPECT_EQ(panel.layout_rows()[5].label, "Showdown");
  }
}

TEST_F(LivePanelTest, UpdatesKeepWhatIsNotSent) {
  QWidget host;
  host.resize(900, 300);
  host.show();
  PlayerPanel panel("p", &host, 11);
  panel.show();
  QLabel* vpip = panel.stat_label("vpip");
  ASSERT_TRUE(vpip);
  EXPECT_EQ(vpip->text(), QString::fromUtf8("VPIP:–"));
  EXPECT_EQ(vpip->styleSheet(), _CLR_GREY);
  // The hand count is cut, not rounded: 812.7 is shown as 812h. The value 28 is above the grey
  // range of vpip and turns its label green.
  panel.update_stats({{"vpip", 28.0}, {"AF", 2.44}, {"three_bet", 3.0}, {"total_hands", 812.7}});
  EXPECT_EQ(vpip->text(), "VPIP: 28");
  EXPECT_EQ(vpip->styleSheet(), _CLR_GREEN);
  EXPECT_EQ(panel.stat_label("AF")->text(), "AF: 2.4");
  EXPECT_EQ(panel.stat_label("AF")->styleSheet(), _CLR_NEUTRAL);
  EXPECT_EQ(panel.stat_label("three_bet")->styleSheet(), _CLR_PURPLE);
  EXPECT_EQ(panel.hands_label()->text(), "812h");
  // The panel grows with its values at once: no label is left cut.
  for (const char* key : {"vpip", "AF", "three_bet"}) {
    QLabel* label = panel.stat_label(key);
    EXPECT_GE(label->width(), label->sizeHint().width()) << key;
  }
  EXPECT_GE(panel.hands_label()->width(), panel.hands_label()->sizeHint().width());

  // A key left out changes nothing; a key sent without value shows the dash,
  // never the number an earlier filter or hand had.
  panel.update_stats({{"unknown_key", 5.0}});
  EXPECT_EQ(vpip->text(), "VPIP: 28");
  EXPECT_EQ(panel.hands_label()->text(), "812h");
  EXPECT_EQ(panel.stats().at("unknown_key"), 5.0);
  // Only vpip loses its value, which also sets its style back to grey. AF is not in this update
  // and keeps 2.4.
  panel.update_stats({{"vpip", std::nullopt}, {"three_bet", 4.0}});
  EXPECT_EQ(vpip->text(), QString::fromUtf8("VPIP:–"));
  EXPECT_EQ(vpip->styleSheet(), _CLR_GREY);
  EXPECT_EQ(panel.stat_label("three_bet")->text(), "3B: 4");
  EXPECT_EQ(panel.stat_label("AF")->text(), "AF: 2.4");
  panel.update_stats({{"vpip", 41.0}, {"total_hands", std::nullopt}});
  EXPECT_EQ(vpip->styleSheet(), _CLR_RED);
  // A hand count without a value becomes 0h instead of a dash.
  EXPECT_EQ(panel.hands_label()->text(), "0h");
  // wtsd reaches the label of wtsd_general through its alias.
  panel.update_stats({{"wtsd", 36.0}});
  EXPECT_EQ(panel.stat_label("wtsd_general")->text(), "WTSD: 36");
  // Red starts above 35, so 36 is red where 35 is still yellow in the colour table.
  EXPECT_EQ(panel.stat_label("wtsd_general")->styleSheet(), _CLR_RED);
}

TEST_F(LivePanelTest, RowsByStreet) {
  QWidget host;
  PlayerPanel panel("p", &host);
  auto shown = [&] {
    std::vector<std::string> out;
    // Widgets and layout rows are matched by index, so both lists must keep the same order. The
    // host is never shown, which would make isVisible false for every row; isHidden tells whether
    // the panel itself hid it.
    for (std::size_t i = 0; i < panel.row_widgets().size(); ++i) {
      if (!panel.row_widgets()[i].first->isHidden()) out.push_back(panel.layout_rows()[i].label);
    }
    return out;
  };
  using V = std::vector<std::string>;
  // A new panel starts with the rows of the preflop street, before any call to set_street.
  EXPECT_EQ(shown(), (V{"Preflop", "Limp", "Showdown"}));
  // The cases run through the streets and then back to IDLE, so Limp must reappear after being
  // hidden and River must go again. Preflop and Showdown stay in every case.
  const std::pair<Street, V> cases[] = {
      {Street::FLOP, {"Preflop", "Flop", "Showdown"}},
      {Street::TURN, {"Preflop", "Turn", "Showdown"}},
      {Street::RIVER, {"Preflop", "River", "Showdown"}},
      {Street::IDLE, {"Preflop", "Limp", "Showdown"}},
      {Street::PREFLOP, {"Preflop", "Limp", "Showdown"}}};
  for (const auto& [street, rows] : cases) {
    panel.set_street(street);
    EXPECT_EQ(shown(), rows) << street_text(street);
  }
}

TEST_F(LivePanelTest, ClicksCodesNotesPinAndOneActivationPerClick) {
  QWidget host;
  PlayerPanel panel("Villain", &host);
  QSignalSpy clicked(&panel, &PlayerPanel::stat_clicked);
  QSignalSpy activated(&panel, &PlayerPanel::stat_activated);
  QSignalSpy pinned(&panel, &PlayerPanel::pin_toggled);
  QSignalSpy moved(&panel, &PlayerPanel::panel_moved);
  // A full click is a press and a release; on the release the button is the one that changed and
  // none is held any more.
  auto click = [](QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    send_mouse(w, QEvent::MouseButtonPress, {2, 2}, button, button);
    send_mouse(w, QEvent::MouseButtonRelease, {2, 2}, button, Qt::NoButton);
  };
  click(panel.stat_label("vpip"));
  click(panel.stat_label("fold_to_3bet"), Qt::RightButton);
  click(panel.stat_label("wtsd_general"));
  // Each click reports two names through stat_clicked, the click code and then the layout's id.
  // For wtsd_general, which has no code, both are the same. The right button counts like the left.
  const QStringList expected_clicks{"VPIP", "vpip", "F3B", "fold_to_3bet", "wtsd_general",
                                    "wtsd_general"};
  QStringList got;
  for (const auto& args : clicked) got << args[1].toString();
  EXPECT_EQ(got, expected_clicks);
  got.clear();
  for (const auto& args : activated) got << args[1].toString();
  // stat_activated comes once per click and carries the code, so a listener that opens something
  // should use this signal and not the doubled stat_clicked.
  EXPECT_EQ(got, (QStringList{"VPIP", "F3B", "wtsd_general"}));
  EXPECT_EQ(clicked[0][0].toString(), "Villain");

  // A release whose press was swallowed before the label (an open popup's
  // filter closing it) is a click of its own.
  activated.clear();
  send_mouse(panel.stat_label("pfr"), QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton,
             Qt::NoButton);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated[0][1].toString(), "pfr");

  clicked.clear();
  activated.clear();
  click(panel.notes_label());
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0][1].toString(), "NOTES");
  EXPECT_EQ(activated.count(), 1);
  // The notes symbol too: a release alone opens the editor.
  send_mouse(panel.notes_label(), QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton,
             Qt::NoButton);
  ASSERT_EQ(activated.count(), 2);
  EXPECT_EQ(activated[1][1].toString(), "NOTES");

  // The middle button toggles the pin too, and the new state is the second argument of the signal.
  click(panel.pin_label(), Qt::MiddleButton);
  ASSERT_EQ(pinned.count(), 1);
  EXPECT_TRUE(pinned[0][1].toBool());
  EXPECT_TRUE(panel.pinned());
  EXPECT_EQ(panel.pin_label()->text(), QString::fromUtf8("📍"));
  // Setting the pin from code changes the symbol but emits nothing, so only a user's click is
  // reported.
  panel.set_pinned(false);
  EXPECT_EQ(pinned.count(), 1);
  EXPECT_EQ(panel.pin_label()->text(), QString::fromUtf8("📌"));
  EXPECT_EQ(moved.count(), 0);  // presses on labels and symbols start no drag
}

TEST_F(LivePanelTest, PlayerCountFilter) {
  QWidget host;
  PlayerPanel panel("Villain", &host);
  QSignalSpy changed(&panel, &PlayerPanel::filter_changed);
  // Neither an unknown filter text nor a null string changes the selection, so no signal follows.
  panel.set_time_filter("7w");
  panel.set_time_filter(QString());
  EXPECT_EQ(changed.count(), 0);
  panel.set_time_filter("HU");
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0], (QList<QVariant>{"Villain", 2}));
  EXPECT_EQ(panel.current_player_count(), 2);
  // Choosing the filter that is already set is no change and stays silent.
  panel.set_time_filter("HU");
  EXPECT_EQ(changed.count(), 1);
  // Blocking the panel stops its own signals but not those of its child widgets. The new count of
  // 5 is therefore taken over while filter_changed stays quiet, which allows a filter to be set
  // without a reaction.
  panel.blockSignals(true);
  panel.set_time_filter("5w");
  panel.blockSignals(false);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(panel.current_player_count(), 5);
  // The first entry stands for no limit on players and is reported as a count of 0.
  panel.filter_combo()->setCurrentIndex(0);
  EXPECT_EQ(changed.last(), (QList<QVariant>{"Villain", 0}));
}

TEST_F(LivePanelTest, DragMovesUnlockedPanelsOnly) {
  QWidget host;
  host.resize(800, 600);
  PlayerPanel panel("Villain", &host);
  panel.move(100, 100);
  QSignalSpy moved(&panel, &PlayerPanel::panel_moved);
  QLabel* name = panel.name_label();

  // A click on the name without moving reports the unchanged position.
  send_mouse(name, QEvent::MouseButtonPress, {3, 3}, Qt::LeftButton, Qt::LeftButton);
  send_mouse(name, QEvent::MouseButtonRelease, {3, 3}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved[0], (QList<QVariant>{"Villain", 100, 100}));

  // Positions are local to the panel, which moves under the pointer. From the press at (4, 4), the
  // move to (34, 24) adds (30, 20) and gives (130, 120); the next one to (14, 14) adds (10, 10)
  // and gives (140, 130).
  send_mouse(&panel, QEvent::MouseButtonPress, {4, 4}, Qt::LeftButton, Qt::LeftButton);
  send_mouse(&panel, QEvent::MouseMove, {34, 24}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(panel.pos(), QPoint(130, 120));
  send_mouse(&panel, QEvent::MouseMove, {14, 14}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(panel.pos(), QPoint(140, 130));
  send_mouse(&panel, QEvent::MouseButtonRelease, {14, 14}, Qt::LeftButton, Qt::NoButton);
  // The two moves emit nothing; the release alone reports, with the final position.
  ASSERT_EQ(moved.count(), 2);
  EXPECT_EQ(moved[1], (QList<QVariant>{"Villain", 140, 130}));

  // A locked panel takes the same events but neither moves nor reports, and its border colour
  // shows the state.
  panel.set_locked(true);
  EXPECT_EQ(panel.border_color(), "#888");
  send_mouse(&panel, QEvent::MouseButtonPress, {4, 4}, Qt::LeftButton, Qt::LeftButton);
  send_mouse(&panel, QEvent::MouseMove, {40, 40}, Qt::NoButton, Qt::LeftButton);
  send_mouse(&panel, QEvent::MouseButtonRelease, {40, 40}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(panel.pos(), QPoint(140, 130));
  EXPECT_EQ(moved.count(), 2);
  panel.set_locked(false);
  EXPECT_EQ(panel.border_color(), "#FFD700");
}


// Values that could not be read: the panel keeps what it shows and says it is
// not current; the next values read put it right.
TEST_F(LivePanelTest, ValuesThatCouldNotBeReadStayMarkedAsNotCurrent) {
  QWidget host;
  PlayerPanel panel("p", &host, 11);
  panel.update_stats({{"vpip", 28.0}, {"total_hands", 812.0}});
  const QString current_style = panel.hands_label()->styleSheet();
  // The marker travels as an ordinary key in the update. The panel takes it out, so it never
  // appears in stats(), and the values shown before remain.
  panel.update_stats({{std::string(PANEL_NOT_CURRENT_KEY), 1.0}});
  EXPECT_TRUE(panel.not_current());
  EXPECT_EQ(panel.stat_label("vpip")->text(), "VPIP: 28");
  EXPECT_EQ(panel.hands_label()->text(), QString::fromUtf8("⚠ 812h"));
  EXPECT_NE(panel.hands_label()->styleSheet(), current_style);
  EXPECT_TRUE(panel.hands_label()->toolTip().contains("non aggiornati"));
  EXPECT_FALSE(panel.stats().contains(std::string(PANEL_NOT_CURRENT_KEY)));
  // Last known values handed over as such: shown, still marked.
  panel.update_stats({{"vpip", 30.0}, {std::string(PANEL_NOT_CURRENT_KEY), 1.0}});
  EXPECT_EQ(panel.stat_label("vpip")->text(), "VPIP: 30");
  EXPECT_TRUE(panel.not_current());
  // An update without the marker clears the state and brings back both the plain hand count and
  // the earlier style.
  panel.update_stats({{"vpip", 31.0}, {"total_hands", 815.0}});
  EXPECT_FALSE(panel.not_current());
  EXPECT_EQ(panel.hands_label()->text(), "815h");
  EXPECT_EQ(panel.hands_label()->styleSheet(), current_style);
}

// A player's name is shown as written, whatever it holds, and a long one is
// cut so the panel's controls stay in reach.
TEST_F(LivePanelTest, NamesArePlainTextAndLongOnesAreCut) {
  QWidget host;
  // By default QLabel guesses the format and would render the first two names as rich text. The
  // plain format must be set explicitly for the characters to appear as typed.
  for (const QString name : {QString("<b>x</b>"), QString("<img src=x>"), QString("a&amp;b")}) {
    PlayerPanel panel(name, &host, 11);
    EXPECT_EQ(panel.name_label()->textFormat(), Qt::PlainText) << name.toStdString();
    EXPECT_EQ(panel.name_label()->text(), name);
  }
  const QString long_name = QString("N").repeated(200);
  PlayerPanel panel(long_name, &host, 11);
  // The panel adapts its size when values arrive, so the update comes before the widths are
  // checked.
  panel.update_stats({{"vpip", 28.0}});
  EXPECT_LT(panel.name_label()->sizeHint().width(), 200);
  // The cut name ends in an ellipsis character, and the full name stays available in the tooltip.
  EXPECT_TRUE(panel.name_label()->text().endsWith(QChar(0x2026)));
  EXPECT_TRUE(panel.name_label()->toolTip().contains(long_name));
  EXPECT_LT(panel.width(), 700);
}
}  // namespace
}  // namespace velmarn
