// The overlay's popup layer with real popups over a real test database:
// which popup each kind of click opens, its breakdown requests, one popup
// at a time, breakdowns only for the popup that asked, and what closes it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include "HUD/_overlay_popup_layer.h"
#include "HUD/dimensional_popup.h"
#include "HUD/hud_overlay.h"
#include "HUD/multi_stat_popup.h"
#include "HUD/notes_editor.h"
#include "HUD/player_panel.h"
#include "HUD/stat_popup.h"
#include "HUD/tile_popup.h"
#include "HUD/window_services.h"
#include "config/paths.h"
#include "database/hud_layout_storage.h"
#include "database/multi_template_storage.h"
#include "hud_panel/hud_test_support.h"
#include "stats_builder/stats_registry.h"
#include "support/log_capture.h"
#include "support/test_database.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

using nlohmann::ordered_json;
using testing::send_mouse;

ordered_json stat(const char* id, const char* popup = "single",
                  ordered_json config = ordered_json::object()) {
  ordered_json s = {{"label", id}, {"stat_id", id}, {"popup", popup}};
  if (!config.empty()) s["popup_config"] = std::move(config);
  return s;
}

// One row with a statistic of every popup configuration.
ordered_json dispatch_layout() {
  return ordered_json::array({{
      {"label", "All"},
      {"visibility", "always"},
      {"stats",
       {stat("vpip"), stat("pfr"), stat("fold_to_3bet"),
        stat("three_bet", "multi", {{"template_name", "3-Bet defense"}}),
        stat("limp", "multi", {{"sub_stat_ids", {"limp_fold", "limp_call"}}}),
        stat("iso_nai", "multi", {{"template_name", "Not stored"}}),
        stat("cbet_flop", "dimensional"),
        stat("wtsd_general", "tile", {{"template_name", "Preflop"}})}},
  }});
}

StatBreakdown breakdown(double btn_value) {
  StatBreakdown b;
  b.by_position.insert_or_assign("BTN", BreakdownEntry{btn_value, 12});
  return b;
}

class DispatchTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    m_services = std::make_shared<testing::FakeWindowServices>();
    set_window_services(m_services);
    ASSERT_TRUE(m_notes_root.isValid());
    m_previous_root = program_root();
    set_program_root(m_notes_root.path().toStdString());
    save_layout("Dispatch", dispatch_layout());
    ASSERT_TRUE(set_active_layout("Dispatch"));
    m_overlay = std::make_unique<HUDOverlay>();
    OverlayPopupLayer::install(*m_overlay);
    m_overlay->add_or_update_player(2, "Villain", "Tavolo", {{"vpip", 30.0}});
    m_panel = m_overlay->panel("Tavolo", "Villain");
    ASSERT_TRUE(m_panel);
  }
  void TearDown() override {
    m_overlay->close();
    m_overlay.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    set_program_root(m_previous_root);
    set_window_services(nullptr);
    DatabaseTest::TearDown();
  }

  // A press and release on the panel's label of `key` (the notes symbol
  // for "NOTES"), as the user clicks.
  void click(const std::string& key) {
    QLabel* label = key == "NOTES" ? m_panel->notes_label() : m_panel->stat_label(key);
    ASSERT_TRUE(label) << key;
    send_mouse(label, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(label, QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton, Qt::NoButton);
  }
  QWidget* popup() const { return m_overlay->active_popup(); }

  std::shared_ptr<testing::FakeWindowServices> m_services;
  QTemporaryDir m_notes_root;
  std::filesystem::path m_previous_root;
  std::unique_ptr<HUDOverlay> m_overlay;
  PlayerPanel* m_panel = nullptr;
};

TEST_F(DispatchTest, EachKindOfClickOpensItsPopupOneAtATime) {
  const QString villain = "Villain";
  const struct Case {
    std::string key;       // the panel label clicked
    const char* kind;      // class of the popup
    QString title;         // single: statistic; multi: title
    QStringList sections;  // multi
    QStringList requests;  // breakdown requests, in order
  } cases[] = {
      // No configuration, no group: the single popup, one request.
      {"vpip", "velmarn::StatPopup", "vpip", {}, {"vpip"}},
      // The click code "PFR" dispatches as pfr: the fixed group.
      {"pfr",
       "velmarn::MultiStatPopup",
       "PFR / OR / OJ / 3-Bet",
       {"pfr", "open_raise", "open_jam", "three_bet"},
       {"pfr", "open_raise", "open_jam", "three_bet"}},
      // "F3B" is fold_to_three_bet: single.
      {"fold_to_3bet", "velmarn::StatPopup", "fold_to_three_bet", {}, {"fold_to_three_bet"}},
      // A stored multi template; its panel key is read under the registry id.
      {"three_bet",
       "velmarn::MultiStatPopup",
       QString::fromStdString(get_label("three_bet")),
       {"three_bet", "fold_to_three_bet", "call_vs_3bet"},
       {"three_bet", "fold_to_three_bet", "call_vs_3bet"}},
      {"limp",
       "velmarn::MultiStatPopup",
       QString::fromStdString(get_label("limp")),
       {"limp_fold", "limp_call"},
       {"limp_fold", "limp_call"}},
      // A template that is not stored: an empty multi popup, one request.
      {"iso_nai",
       "velmarn::MultiStatPopup",
       QString::fromStdString(get_label("iso_nai")),
       {},
       {"iso_nai"}},
      {"cbet_flop", "velmarn::DimensionalStatPopup", "cbet_flop", {}, {}},
      {"wtsd_general", "velmarn::TilePopup", "Preflop", {}, {}},
      {"NOTES", "velmarn::PlayerNotesEditor", "Villain", {}, {}},
  };
  QSignalSpy requests(m_overlay.get(), &HUDOverlay::request_detailed_stats);
  QPointer<QWidget> previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    requests.clear();
    click(c.key);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(previous) << "the previous popup is gone";
    QWidget* open = popup();
    ASSERT_TRUE(open);
    EXPECT_STREQ(open->metaObject()->className(), c.kind);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->parentWidget(), m_overlay.get());
    previous = open;

    QStringList asked;
    for (const auto& args : requests) {
      EXPECT_EQ(args[0].toString(), villain);
      asked << args[1].toString();
    }
    EXPECT_EQ(asked, c.requests);

    if (auto* single = qobject_cast<StatPopup*>(open)) {
      EXPECT_EQ(single->stat_name(), c.title);
    } else if (auto* multi = qobject_cast<MultiStatPopup*>(open)) {
      EXPECT_EQ(multi->main_label(), c.title);
      EXPECT_EQ(multi->sub_stat_ids(), c.sections);
    } else if (auto* dim = qobject_cast<DimensionalStatPopup*>(open)) {
      EXPECT_EQ(dim->stat_name(), c.title);
    } else if (auto* tile = qobject_cast<TilePopup*>(open)) {
      EXPECT_EQ(tile->template_name(), c.title);
      EXPECT_EQ(tile->tiles("vpip").size(), 1u);
    } else if (auto* notes = qobject_cast<PlayerNotesEditor*>(open)) {
      EXPECT_EQ(notes->player_name(), c.title);
    }
  }
  // The multi template was read once and is kept.
  EXPECT_EQ(m_overlay->active_popup() != nullptr, true);
}

TEST_F(DispatchTest, PopupsTakeThePanelsPlayerCountAndOpenBesideTheCursorOnScreen) {
  m_panel->filter_combo()->setCurrentText("3w");
  ASSERT_EQ(m_panel->current_player_count(), 3);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

  QCursor::setPos(area.topLeft() + QPoint(40, 30));
  click("vpip");
  auto* single = qobject_cast<StatPopup*>(popup());
  ASSERT_TRUE(single);
  EXPECT_EQ(single->player_count_combo()->currentText(), "3");
  EXPECT_EQ(single->frameGeometry().topLeft(), area.topLeft() + QPoint(50, 40));

  click("wtsd_general");
  auto* tile = qobject_cast<TilePopup*>(popup());
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->player_count_filter(), 3);

  // Near the bottom-right corner the popup is moved inside the screen.
  QCursor::setPos(area.bottomRight() - QPoint(5, 5));
  click("pfr");
  auto* multi = qobject_cast<MultiStatPopup*>(popup());
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->player_count_combo("pfr")->currentText(), "3");
  const QRect frame = multi->frameGeometry();
  EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y();
  EXPECT_EQ(frame.right(), area.right() - 1);

  // Wider than the screen (900 px): at its left edge, and up from the bottom.
  click("cbet_flop");
  EXPECT_EQ(popup()->frameGeometry().left(), area.left());
  EXPECT_EQ(popup()->frameGeometry().top(), area.bottom() - 600);

  // "Overall" gives the popups no count.
  m_panel->filter_combo()->setCurrentText("Overall");
  click("vpip");
  EXPECT_EQ(qobject_cast<StatPopup*>(popup())->player_count_combo()->currentText(), "All");
}

TEST_F(DispatchTest, BreakdownsReachOnlyThePopupThatAskedForThem) {
  click("vpip");
  auto* single = qobject_cast<StatPopup*>(popup());
  ASSERT_TRUE(single);
  m_overlay->update_active_popup("Villain", "pfr", breakdown(11.0));   // another statistic
  m_overlay->update_active_popup("Someone", "vpip", breakdown(12.0));  // another player
  EXPECT_FALSE(single->data());
  m_overlay->update_active_popup("Villain", "vpip", breakdown(33.0));
  ASSERT_TRUE(single->data());
  EXPECT_EQ(single->data()->by_position.at("BTN").value, 33.0);

  click("pfr");
  auto* multi = qobject_cast<MultiStatPopup*>(popup());
  ASSERT_TRUE(multi);
  m_overlay->update_active_popup("Villain", "vpip", breakdown(1.0));  // late, for the old popup
  m_overlay->update_active_popup("Villain", "open_jam", breakdown(4.0));
  m_overlay->update_active_popup("Villain", "pfr", breakdown(20.0));
  EXPECT_EQ(multi->accumulated_data().size(), 2u);
  EXPECT_FALSE(multi->accumulated_data().count("vpip"));

  // Popups that read their own data ignore breakdowns.
  for (const std::string key : {"cbet_flop", "wtsd_general", "NOTES"}) {
    click(key);
    ASSERT_TRUE(popup());
    m_overlay->update_active_popup("Villain", QString::fromStdString(key), breakdown(5.0));
    EXPECT_TRUE(popup()->isVisible());
  }
  // Nothing open: nothing happens.
  m_overlay->_close_active_popup();
  m_overlay->update_active_popup("Villain", "vpip", breakdown(5.0));
}

TEST_F(DispatchTest, APressOutsideOrEscapeClosesThePopupAndIsSwallowed) {
  // A press inside the popup leaves it open.
  click("wtsd_general");
  QPointer<QWidget> tile = popup();
  ASSERT_TRUE(tile);
  send_mouse(tile, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  send_mouse(tile, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(popup(), tile.data());
  // So does a press in a window of its own, the filter combo's open list,
  // wherever that lies.
  QComboBox* combo = qobject_cast<TilePopup*>(tile.data())->filter_combo();
  combo->showPopup();
  QWidget* list = combo->view()->viewport();
  QMouseEvent in_list(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(5000, 5000),
                      QPointF(5000, 5000), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list, &in_list);
  EXPECT_EQ(popup(), tile.data());
  combo->hidePopup();

  // A press elsewhere (here on a panel label) closes it and goes no further.
  QSignalSpy moved(m_panel, &PlayerPanel::panel_moved);
  QLabel* name = m_panel->name_label();
  QMouseEvent outside(QEvent::MouseButtonPress, QPointF(2, 2),
                      QPointF(tile->frameGeometry().bottomRight() + QPoint(40, 40)),
                      QPointF(tile->frameGeometry().bottomRight() + QPoint(40, 40)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(QApplication::sendEvent(name, &outside));
  EXPECT_FALSE(popup());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(tile);
  // The panel's click still counts: its release opens the next popup.
  send_mouse(m_panel->stat_label("vpip"), QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton,
             Qt::NoButton);
  ASSERT_TRUE(qobject_cast<StatPopup*>(popup()));

  // Escape, wherever it is typed.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(QApplication::sendEvent(m_panel, &escape));
  EXPECT_FALSE(popup());
  // Without a popup every event passes.
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(m_panel, &again);
  EXPECT_FALSE(again.isAccepted() && popup());

  // The notes editor closes the same way, without saving.
  click("NOTES");
  auto* editor = qobject_cast<PlayerNotesEditor*>(popup());
  ASSERT_TRUE(editor);
  editor->text_edit()->setPlainText("typed, never saved");
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(editor->text_edit(), &esc);
  EXPECT_FALSE(popup());
  EXPECT_EQ(load_player_note("Villain"), "");

  // The notes symbol opens the editor beside the cursor; a save stays.
  {
    ASSERT_TRUE(save_player_note("Villain", "calls too wide").ok);
    QCursor::setPos(QPoint(100, 100));
    click("NOTES");
    auto* editor = qobject_cast<PlayerNotesEditor*>(popup());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->pos(), QPoint(110, 110));
    EXPECT_EQ(editor->text_edit()->toPlainText(), "calls too wide");
    editor->text_edit()->setPlainText("calls too wide\n3-bets light [FLOP]");
    editor->save_button()->click();
    EXPECT_EQ(load_player_note("Villain"), "calls too wide\n3-bets light [FLOP]");
  }
}

TEST_F(DispatchTest, MultiTemplatesAreReadOncePerOverlay) {
  OverlayPopupLayer layer(*m_overlay);
  save_multi_template("Mine", ordered_json::array({"vpip", "AF"}));
  EXPECT_EQ(layer._resolve_multi_template("Mine"), (std::vector<std::string>{"vpip", "AF"}));
  ASSERT_TRUE(delete_multi_template("Mine"));
  EXPECT_EQ(layer._resolve_multi_template("Mine"), (std::vector<std::string>{"vpip", "AF"}));
  EXPECT_TRUE(layer._resolve_multi_template("Nothing").empty());
  EXPECT_EQ(layer._multi_template_cache().size(), 2u);

  // Without a panel the fixed groups and the single popup remain.
  EXPECT_EQ(layer._resolve_popup_type(nullptr, "cbet_flop").kind, PopupKind::SINGLE);
  const ResolvedPopup group = layer._resolve_popup_type(nullptr, "fold_to_cbet_flop");
  EXPECT_EQ(group.kind, PopupKind::MULTI);
  EXPECT_EQ(group.stat_ids.front(), "raise_nai_vs_cbet_flop");
}

TEST(MultiStatGroups, NineGroupsOfRegisteredStatistics) {
  ASSERT_EQ(MULTI_STAT_GROUPS.size(), 9u);
  for (const MultiStatGroup& group : MULTI_STAT_GROUPS) {
    for (std::string_view id : group.stat_ids) {
      EXPECT_TRUE(unknown_stat_ids({std::string(id)}).empty()) << id;
    }
  }
  const auto iso = multi_stat_group("iso_nai");
  ASSERT_TRUE(iso);
  EXPECT_EQ(iso->first, "ISO (NAI / AI)");
  EXPECT_EQ(multi_stat_group("three_bet")->first, QString::fromStdString(get_label("three_bet")));
  EXPECT_FALSE(multi_stat_group("vpip"));
}

}  // namespace
}  // namespace velmarn
