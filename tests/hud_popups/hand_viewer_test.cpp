/*
 * Checks the hand viewer against rows in a test database, from the stored amounts to the texts its
 * widgets show. SetUp stores hands 100, 200 and 300 and commits them; the database tests then open
 * a dialog or reload a widget by hand id and read back streets, pots, players and results. Stored
 * amounts are in money while the expected texts are in big blinds, so each figure is the amount
 * divided by the hand's stake. The last two tests fill a players table directly and need no
 * database.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include "GUI/dialogs/visual_history.h"
#include "config/paths.h"
#include "shared/cards_images.h"
#include "database/connection_pool.h"
#include "hud_popups/hand_fixture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::FixtureHand;

// Street names in display order, so one comparison covers both which streets exist and their
// sequence.
QStringList street_names(const HandHistoryLoaderMixin& v) {
  QStringList out;
  for (auto* s : v.street_widgets()) out << s->street_name();
  return out;
}

// Flattens the actions to text and puts "*" before those of the hero, so that a list comparison
// also checks who was taken for the hero.
QStringList action_texts(const StreetWidget* s) {
  QStringList out;
  // The parentheses matter: without them the text would be joined to the empty string only, and a
  // hero's action would come out as a bare "*".
  for (const auto& [text, hero] : s->actions()) out << (hero ? "*" : "") + text;
  return out;
}

class HandViewerTest : public testing::DatabaseTest {
 protected:
  // The base class goes first because database_name() is part of the directory name. Together with
  // the process id it keeps parallel runs apart.
  void SetUp() override {
    DatabaseTest::SetUp();
    // A private program root, so the legacy alias file is the test's own.
    m_root = std::filesystem::temp_directory_path() /
             ("velmarn_viewer_" + std::to_string(::getpid()) + "_" + database_name());
    std::filesystem::create_directories(m_root);
    // The program root is shared by the whole process, so the old value is kept for TearDown to
    // put back.
    m_previous_root = program_root();
    set_program_root(m_root);

    auto conn = get_postgres_connection();
    // Blinds, antes and a re-raise: blind 1, antes 0.5 by three players,
    // Ann raises to 3, the blind (Bea) raises to 10, Ann calls 7.
    FixtureHand h{.id = "100", .date = "2024-03-05 21:07:09.5", .stake = 1,
                  .game_type = "6+ Hold'em No Limit", .flop = "Ah 9d 6c", .turn = "Ks", .river = "7h"};
    h.players = {{"Bea", 1, "BTN", 150, "Kc Kd"}, {"Ann", 2, "CO", 120, "As Qs"}, {"Cal", 3, "UTG", 80}};
    // A raise stores the total it reaches and a call stores what it adds: Ann's 3 and 7 make 10,
    // level with Bea's raise to 10, which includes her blind of 1.
    h.actions = {{"preflop", "Ann", "ante", 0.5},         {"preflop", "Bea", "ante", 0.5},
                 {"preflop", "Cal", "ante", 0.5},         {"preflop", "Bea", "button blind", 1},
                 {"preflop", "Cal", "folds", 0},          {"preflop", "Ann", "raise", 3},
                 {"preflop", "Bea", "raise", 10},         {"preflop", "Ann", "calls", 7},
                 {"flop", "Bea", "bets", 5},              {"flop", "Ann", "calls", 5},
                 {"turn", "Bea", "checks", 0},            {"turn", "Ann", "checks", 0},
                 {"river", "Bea", "bets", 12.5},          {"river", "Ann", "calls", 12.5}};
    h.showdown = {{"Bea", "Kc Kd"}, {"Ann", "As Qs"}};
    // The results shown at showdown come from these stored nets and are not worked out from the
    // actions.
    h.pnl = {{"Bea", 29}, {"Ann", -28}};
    testing::insert_hand(*conn, h);

    // Folded before the flop, micro stake, CoinPoker's button blind, no date.
    FixtureHand f{.id = "200", .date = std::nullopt, .stake = 0.5, .game_type = std::nullopt};
    f.players = {{"Ann", 1, "BTN", 25, "Jh Th"}, {"Dan", 2, "CO", 30}};
    f.actions = {{"preflop", "Ann", "ante", 0.25}, {"preflop", "Dan", "ante", 0.25},
                 {"preflop", "Ann", "BTB", 0.5},   {"preflop", "Dan", "folds", 0}};
    testing::insert_hand(*conn, f);

    // A showdown where the hero (Ann) folded earlier and a zero net.
    FixtureHand s{.id = "300", .stake = 2, .flop = "2c 3c 4c", .turn = "5d", .river = "8s"};
    // Only Ann's cards are stored with the players; those of Eve and Fay come from the showdown
    // rows.
    s.players = {{"Ann", 1, "BTN", 100, "Ad Ac"}, {"Eve", 2, "CO", 100}, {"Fay", 3, "UTG", 100}};
    s.actions = {{"preflop", "Ann", "raise", 4}, {"preflop", "Eve", "calls", 4},
                 {"preflop", "Fay", "calls", 4}, {"flop", "Ann", "folds", 0}};
    s.showdown = {{"Eve", "Th Tc"}, {"Fay", "9h 9c"}};
    s.pnl = {{"Ann", -5}, {"Eve", 0}, {"Fay", 3}};
    testing::insert_hand(*conn, s);
    // Uncommitted rows are visible only to the connection that wrote them, so this must come
    // before a dialog reads through another one.
    conn->commit();
  }
  void TearDown() override {
    // The root is restored before its directory is deleted, so the process is not left pointing at
    // a missing path.
    set_program_root(m_previous_root);
    std::filesystem::remove_all(m_root);
    DatabaseTest::TearDown();
  }
  void write_alias_file(const std::string& text) {
    std::ofstream(m_root / "player_aliases.json") << text;
  }

  std::filesystem::path m_root;
  std::filesystem::path m_previous_root;
};

TEST_F(HandViewerTest, StreetsPotsActionsAndShowdown) {
  VisualHistoryDialog d("100", nullptr, QString("Ann"));
  EXPECT_EQ(d.windowTitle(), "Hand Viewer - Hand 100");
  EXPECT_EQ(d.minimumSize(), QSize(800, 700));
  EXPECT_EQ(d.title_text(), "6+ HOLD'EM NO LIMIT 1");
  // The stored time ends in 09.5; the fraction of a second is not shown.
  EXPECT_EQ(d.subtitle_text(), "3 Players, 2024-03-05 21:07:09, Poker");
  ASSERT_EQ(street_names(d), (QStringList{"PREFLOP", "FLOP", "TURN", "RIVER"}));
  const auto streets = d.street_widgets();
  // A street's pot is what lay there when its betting began: antes 3 x 0.5 plus the blind of 1
  // give 2.50. Cal folds before the flop, yet later streets still say 3 players, as the count is
  // of those seated.
  EXPECT_EQ(streets[0]->pot_text(), "3 Players, 2.50 bb");
  // Antes 1.5, Ann 10 and Bea 10 make 21.50. Adding all stored amounts would give 22.50, counting
  // Bea's blind twice. The flop bet and call of 5 then bring 31.50, which the checked turn leaves
  // unchanged.
  EXPECT_EQ(streets[1]->pot_text(), "3 Players, 21.50 bb");
  EXPECT_EQ(streets[2]->pot_text(), "3 Players, 31.50 bb");
  EXPECT_EQ(streets[3]->pot_text(), "3 Players, 31.50 bb");
  // Antes and the "button blind" are in the pot but not in the list, which starts with the first
  // decision.
  EXPECT_EQ(action_texts(streets[0]),
            (QStringList{"Cal folds", "*Ann raise 3.00bb", "Bea raise 10.00bb", "*Ann calls 7.00bb"}));
  EXPECT_EQ(streets[0]->header_cards(), (QStringList{"As", "Qs"}));  // the hero's cards
  EXPECT_EQ(streets[3]->header_cards(), (QStringList{"Ah", "9d", "6c", "Ks", "7h"}));
  EXPECT_TRUE(streets[0]->actions_html().contains("#4caf50"));

  ASSERT_EQ(d.players_table()->rows().size(), 3u);
  EXPECT_EQ(d.players_table()->rows()[1], (QStringList{"CO", "Ann (Hero)", "120 bb"}));
  EXPECT_EQ(d.players_table()->rows()[0], (QStringList{"BTN", "Bea", "150 bb"}));

  ASSERT_NE(d.showdown_widget(), nullptr);
  const auto& results = d.showdown_widget()->results();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].player, "Bea");
  EXPECT_EQ(results[0].result_text, "Won 29.00bb");
  EXPECT_EQ(results[1].result_text, "Lost -28.00bb");
  EXPECT_EQ(results[1].cards, (QStringList{"As", "Qs"}));
}

TEST_F(HandViewerTest, PreflopOnlyHandMicroStakeAndButtonBlindListed) {
  VisualHistoryDialog d("200", nullptr, QString("Nobody"));
  EXPECT_EQ(d.title_text(), "HOLD'EM 0.50");  // stakes below 1 keep their decimals
  EXPECT_EQ(d.subtitle_text(), "2 Players, Poker");
  ASSERT_EQ(street_names(d), QStringList{"PREFLOP"});
  const auto* pre = d.street_widgets()[0];
  // Two antes of 0.25 are 0.5, or 1.00 bb at a stake of 0.5. Unlike "button blind", "BTB" is
  // listed as an action and stays out of this pot.
  EXPECT_EQ(pre->pot_text(), "2 Players, 1.00 bb");  // the antes only
  EXPECT_EQ(action_texts(pre), (QStringList{"*Ann BTB 1.00bb", "Dan folds"}));
  EXPECT_EQ(d.showdown_widget(), nullptr);
  // An unknown hero name: the first seated player with known cards.
  EXPECT_EQ(d.players_table()->rows()[0][1], "Ann (Hero)");
  struct Stake {
    double value;
    const char* text;
  };
  for (const Stake& s : {Stake{2.5, "2.50"}, Stake{0.02, "0.02"}, Stake{2.0, "2"},
                         Stake{10.0, "10"}, Stake{1.25, "1.25"}, Stake{0.5, "0.50"}}) {
    // Whole stakes lose their decimals and others get exactly two, so 2.0 gives "2" and 2.5 gives
    // "2.50".
    EXPECT_EQ(format_title_stake(s.value), s.text) << s.value;
  }
}

TEST_F(HandViewerTest, FoldedHeroAndZeroNetAtShowdown) {
  VisualHistoryDialog d("300", nullptr, QString("Ann"));
  const auto& results = d.showdown_widget()->results();
  // Two players have showdown rows, but the hero is listed as well although she folded on the
  // flop.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].player, "Fay");
  // At a stake of 2, Fay's net of 3 is 1.50 bb and Ann's -5 is -2.50 bb.
  EXPECT_EQ(results[0].result_text, "Won 1.50bb");
  EXPECT_EQ(results[1].player, "Ann");
  EXPECT_EQ(results[1].result_text, "Lost -2.50bb");
  EXPECT_EQ(results[2].player, "Eve");
  // A net of exactly zero does not count as a win, so it is worded as a loss without a minus sign.
  EXPECT_EQ(results[2].result_text, "Lost 0.00bb");
  EXPECT_FALSE(results[2].is_winner);
}

TEST_F(HandViewerTest, LegacyAliasFileGroupsTheHero) {
  write_alias_file(R"({"Me": ["Zed", "Ann"], "Other": ["Bea"]})");
  // "Me" sits at no seat; the alias list leads to Ann, and "Zed", who is not in the hand, is
  // passed over.
  VisualHistoryDialog d("100", nullptr, QString("Me"));
  EXPECT_EQ(d.players_table()->rows()[1][1], "Ann (Hero)");
  const auto actions = action_texts(d.street_widgets()[0]);
  EXPECT_EQ(actions[1], "*Ann raise 3.00bb");
  EXPECT_EQ(actions[2], "Bea raise 10.00bb");

  write_alias_file("{ not json");
  VisualHistoryDialog broken("100", nullptr, QString("Me"));  // goes on without aliases
  // With no aliases "Me" is unknown, so the hero falls back to the first seat with known cards,
  // which is Bea's.
  EXPECT_EQ(broken.players_table()->rows()[0][1], "Bea (Hero)");
}

TEST_F(HandViewerTest, WidgetReloadsAndReportsMissingOrBrokenHands) {
  VisualHistoryWidget w;
  EXPECT_EQ(w.title_text(), QString::fromUtf8("Select a hand to preview\u2026"));
  EXPECT_TRUE(w.street_widgets().isEmpty());
  w.load_hand("100", QString("Ann"));
  EXPECT_EQ(w.street_widgets().size(), 4);
  ASSERT_NE(w.showdown_widget(), nullptr);
  // Loading into a used widget must replace everything: hand 200 has one street and no showdown,
  // so leftovers of hand 100 would show here.
  w.load_hand("200");
  EXPECT_EQ(street_names(w), QStringList{"PREFLOP"});
  EXPECT_EQ(w.players_table()->rows().size(), 2u);
  EXPECT_EQ(w.showdown_widget(), nullptr);
  w.load_hand("999");
  EXPECT_EQ(w.title_text(), "Hand not found");
  EXPECT_TRUE(w.street_widgets().isEmpty());
  {
    auto conn = get_postgres_connection();
    // The drop is committed inside this block because PostgreSQL holds an exclusive lock on the
    // table until then, and a load on another connection would wait for it.
    conn->exec("DROP TABLE actions");
    conn->commit();
  }
  w.load_hand("100");
  EXPECT_TRUE(w.title_text().startsWith("Error loading hand: ")) << w.title_text().toStdString();
}

TEST_F(HandViewerTest, CardWithoutImageIsPaintedAsText) {
  // Pixmaps cached earlier in the process could hide that this root has no images.
  detail::clear_card_pixmap_cache();
  // The spaces around the name must be trimmed before it is used as a card.
  CardWidget card(" Qh ");
  EXPECT_EQ(card.card(), "Qh");
  EXPECT_EQ(card.size(), QSize(40, 56));
  QImage image(card.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  card.render(&image);
  // No images in this program root: a rounded rectangle filled rgb(45, 45, 45).
  EXPECT_EQ(QColor(image.pixel(34, 10)), QColor(45, 45, 45));
}

// Every position fits its column in the bold font it is drawn in ("UTG+1"
// lost its last character).
TEST(HandViewerRows, PositionsFitTheirColumn) {
  PlayersTableWidget table;
  for (const char* position : {"UTG", "UTG+1", "MP", "HJ", "CO", "BTN"}) {
    table.add_player(QString::fromLatin1(position), "P", 100, false);
  }
  int checked = 0;
  for (QLabel* label : table.findChildren<QLabel*>()) {
    if (label->text() != "UTG+1") continue;
    QFont bold = label->font();
    bold.setBold(true);
    EXPECT_GE(label->minimumWidth(), QFontMetrics(bold).horizontalAdvance(label->text()));
    ++checked;
  }
  // Guards against a test that passes because no label matched: the width check must have run
  // exactly once.
  EXPECT_EQ(checked, 1);
}


// A player's name is shown as written, also when it looks like markup.
TEST(HandViewerRows, NamesArePlainText) {
  PlayersTableWidget table;
  const QString name = "<b>x</b><img src=y>";
  table.add_player("BTN", name, 100, true);
  int checked = 0;
  for (QLabel* label : table.findChildren<QLabel*>()) {
    // Compared by prefix because the hero's label has a marker after the name.
    if (!label->text().startsWith(name)) continue;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    ++checked;
  }
  EXPECT_EQ(checked, 1);
}
}  // namespace
}  // namespace velmarn
