// The painted table: its chip arithmetic, seat placement, and what it paints
// at a few chosen points (cards, chips, dealer button, active border).
#include <gtest/gtest.h>

#include <functional>

#include <QImage>

#include "GUI/_poker_table.h"

namespace velmarn {
namespace {

ReplayPlayerRow seat(const char* name, int number, const char* position, double stack,
                     std::optional<QString> cards = std::nullopt) {
  ReplayPlayerRow r;
  r.name = QString::fromUtf8(name);
  r.seat = number;
  r.position = QString::fromUtf8(position);
  r.stack = stack;
  r.cards = std::move(cards);
  return r;
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.resize(1000, 700);
    table.set_currency(true, 0.5);
    table.setup_table({seat("Hero", 1, "BTN", 50, QStringLiteral("Kd Ah")),
                       seat("Villain", 4, "CO", 40, QStringLiteral("Qs Qh")),
                       seat("Third", 5, "UTG", 30)},
                      {"Kc", "9d", "6s", "Th", "7c"});
    table.set_hero(QStringLiteral("Hero"), {});
  }
  void act(const char* player, const char* verb, std::optional<double> amount,
           bool allin = false) {
    table.update_player_action(QString::fromUtf8(player), QString::fromUtf8(verb), amount, true,
                               0.5, allin);
  }
  double stack(const char* name) const { return table.player(QString::fromUtf8(name))->stack; }

  PokerTableWidget table;
};

TEST_F(TableTest, ChipArithmeticOfAStreet) {
  table.apply_forced_bet("Hero", 0.25, true);
  table.apply_forced_bet("Hero", 0.5, false);  // the button blind counts as invested
  EXPECT_DOUBLE_EQ(table.current_pot(), 0.75);
  EXPECT_DOUBLE_EQ(table.street_invested("Hero"), 0.5);

  act("Villain", "call", 2.0);
  act("Villain", "raise", 10.0);  // a raise holds the street's total: 8 more
  EXPECT_DOUBLE_EQ(table.current_pot(), 0.75 + 2 + 8);
  EXPECT_DOUBLE_EQ(stack("Villain"), 30.0);
  EXPECT_DOUBLE_EQ(table.last_bet(), 8.0);
  act("Hero", "raise", 6.0);  // 5.5 on top of the blind
  EXPECT_DOUBLE_EQ(table.street_invested("Hero"), 6.0);
  EXPECT_DOUBLE_EQ(stack("Hero"), 50 - 0.25 - 0.5 - 5.5);
  act("Hero", "raise", 4.0);  // at or below what is in already: nothing
  EXPECT_DOUBLE_EQ(table.street_invested("Hero"), 6.0);
  EXPECT_DOUBLE_EQ(table.last_bet(), 0.0);
  act("Third", "folds", std::nullopt);
  act("Nobody", "call", 1.0);  // not seated: into the pot, no stack
  EXPECT_DOUBLE_EQ(table.current_pot(), 0.75 + 10 + 5.5 + 1);

  // The uncalled part of Villain's 10 over Hero's 6 goes back to him.
  table.return_uncalled_bet();
  EXPECT_DOUBLE_EQ(stack("Villain"), 34.0);
  EXPECT_DOUBLE_EQ(table.current_pot(), 0.75 + 6 + 5.5 + 1);

  table.clear_player_actions();
  ASSERT_EQ(table.player_actions().size(), 1u);  // the fold stays
  EXPECT_EQ(table.player_actions().begin()->first, "Third");
  EXPECT_DOUBLE_EQ(table.street_invested("Hero"), 0.0);
  act("Hero", "bets", 3.0);
  act("Villain", "calls", 3.0);
  EXPECT_DOUBLE_EQ(table.street_invested("Hero"), 3.0);  // a bet is the street's amount
  EXPECT_DOUBLE_EQ(table.last_bet(), 3.0);
  table.return_uncalled_bet();  // matched: nothing returns
  EXPECT_DOUBLE_EQ(table.street_invested("Hero"), 3.0);

  table.reset_table();
  EXPECT_DOUBLE_EQ(table.current_pot(), 0.0);
  EXPECT_DOUBLE_EQ(stack("Hero"), 50.0);
  EXPECT_TRUE(table.player_actions().empty());
}

TEST_F(TableTest, SeatsBoardAndShowdown) {
  // Seats 1, 4, 5 sit at display seats 1, 2, 3.
  EXPECT_EQ(table.get_player_position("Hero"), QPointF(500, 0.87 * 700));
  EXPECT_EQ(table.get_player_position("Villain"), QPointF(150, 0.3 * 700));
  EXPECT_EQ(table.get_player_position("Third"), QPointF(850, 0.3 * 700));
  EXPECT_EQ(table.get_player_position("Nobody"), QPointF(500, 350));
  table.set_seat_offset(2);
  EXPECT_EQ(table.get_player_position("Villain"), QPointF(500, 0.87 * 700));

  table.update_visible_board_cards("flop");
  EXPECT_EQ(table.visible_board_cards(), QStringList({"Kc", "9d", "6s"}));
  table.update_visible_board_cards("river");
  EXPECT_EQ(table.visible_board_cards().size(), 5);
  table.setup_table({seat("A", 1, "BTN", 10)}, {"Kc", "9d", "6s"});
  table.update_visible_board_cards("turn");  // only three stored
  EXPECT_EQ(table.visible_board_cards().size(), 3);

  table.show_showdown_cards({{"A", {"Ah", "Ad"}, true}, {"B", {}, false}});
  EXPECT_EQ(table.showdown_cards().size(), 1u);
  EXPECT_TRUE(table.winners().count("A"));
  table.reset_table();
  EXPECT_TRUE(table.showdown_cards().empty());
  EXPECT_TRUE(table.winners().empty());
}

bool any_pixel(const QImage& image, QRect area, const std::function<bool(QColor)>& test) {
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (test(image.pixelColor(x, y))) return true;
    }
  }
  return false;
}
QRect around(int x, int y, int r = 2) { return QRect(x - r, y - r, 2 * r + 1, 2 * r + 1); }
bool whitish(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }
bool blueish(QColor c) { return c.blue() > c.red() + 40 && c.blue() > 90; }

TEST_F(TableTest, PaintsCardsChipsButtonAndBorder) {
  table.update_visible_board_cards("flop");
  act("Third", "folds", std::nullopt);
  act("Villain", "bets", 2.0);
  table.set_active_player(QStringLiteral("Villain"));
  const QImage image = table.grab().toImage();
  ASSERT_EQ(image.size(), QSize(1000, 700));
  if (qEnvironmentVariableIsSet("VELMARN_SAVE_TABLE_IMAGE")) {
    image.save(qEnvironmentVariable("VELMARN_SAVE_TABLE_IMAGE"));
  }

  // Hero (display seat 1, centre 500,609): both cards face up. Card size
  // 50 x 75; first card's top-left at 448,527, second 55 px right: the
  // faces' lower left corner is white (a back is blue there).
  for (int left : {448, 503}) {
    EXPECT_TRUE(any_pixel(image, around(left + 6, 527 + 69), whitish)) << left;
  }
  // Villain (150,210): two backs, blue.
  EXPECT_TRUE(any_pixel(image, around(123, 165), blueish));
  EXPECT_TRUE(any_pixel(image, around(178, 165), blueish));
  // Third folded: no card at all there.
  EXPECT_FALSE(any_pixel(image, around(823, 165, 4), blueish));
  EXPECT_FALSE(any_pixel(image, around(823, 165, 4), whitish));

  // The flop: three faces centred at x 439, 500, 561, y 334 (55 x 82); no
  // turn card beside them.
  for (int x : {439, 500, 561}) {
    EXPECT_TRUE(any_pixel(image, around(x - 27 + 6, 334 + 41 - 6), whitish)) << x;
  }
  EXPECT_FALSE(any_pixel(image, around(622, 334, 4), whitish));

  // Villain's bet: the orange chip towards the centre, at 302,253, and the
  // badge below his name.
  const auto orange = [](QColor c) {
    return c.red() > 180 && c.green() > 60 && c.green() < 140 && c.blue() < 60;
  };
  EXPECT_TRUE(any_pixel(image, around(302, 253, 3), orange));
  EXPECT_TRUE(any_pixel(image, around(150 - 60, 133 + 133, 2), [](QColor c) {
    return c.red() > 180 && c.green() > 60 && c.green() < 110 && c.blue() < 40;  // #d35400
  }));
  // Active player: green border at the box's left edge.
  EXPECT_TRUE(any_pixel(image, QRect(64, 200, 3, 20), [](QColor c) {
    return c.green() > 180 && c.red() < 80 && c.blue() > 80 && c.blue() < 160;  // #00e676
  }));
  EXPECT_FALSE(any_pixel(image, QRect(834, 200, 3, 20), [](QColor c) {
    return c.green() > 180 && c.red() < 80;
  }));
  // Dealer button beside the hero (BTN), centred at 530,479: a white disc.
  EXPECT_TRUE(any_pixel(image, around(530, 468, 1), whitish));
}

TEST_F(TableTest, MissingHandMessageOverAnEmptyTable) {
  table.setup_table({}, {});
  table.set_empty_message(QStringLiteral("Mano 9 non trovata nel database."));
  const QImage image = table.grab().toImage();
  // No board box (its border colour) where it would be; the message box is.
  EXPECT_FALSE(any_pixel(image, QRect(280, 285, 3, 3), [](QColor c) {
    return c == QColor(70, 110, 70);
  }));
  EXPECT_EQ(table.empty_message(), "Mano 9 non trovata nel database.");
  table.setup_table({seat("A", 1, "BTN", 10)}, {});
  EXPECT_TRUE(table.empty_message().isEmpty());
}

}  // namespace
}  // namespace velmarn
