#pragma once

// Stored hands for the replayer's tests: the fixture hand histories imported
// into the test database, and a view that records what the presenter asks.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "GUI/hand_replay_presenter.h"
#include "support/test_database.h"

namespace velmarn::testing {

// Hand ids of the imported fixtures (in text order).
inline const char* const SHOWDOWN_HAND = "241120334517";  // flop, turn and river play
inline const char* const SIDE_POTS_HAND = "241120399001";  // all-in on the flop, side pots
inline const char* const PREFLOP_ALLIN_HAND = "300000001002";
inline const char* const WALK_HAND = "300000009001";    // everyone folds to the button blind
inline const char* const RUN_TWICE_HAND = "5213378290";  // CoinPoker, run it twice

// Imports the five fixtures into the current test database.
void import_replay_fixtures();

// `count` hands of one hero and one opponent (ids first_id, first_id + 1,
// ...), each with one ante row (ante_even or ante_odd by the hand's number
// g) and the hero's result, g of those antes.
void insert_hero_hands(const std::string& hero, int count, long long first_id,
                       double ante_even = 0.25, double ante_odd = 0.25);

// Loaders a closed window let go of still read the database: the fixture
// waits for them before the database goes.
class ReplayDbTest : public DatabaseTest {
 protected:
  void TearDown() override;
};

class RecordingView : public ReplayView {
 public:
  void set_table_currency(bool, double bb) override { bb_value = bb; }
  void setup_table(const std::vector<ReplayPlayerRow>& players, const QStringList&) override {
    table_players = static_cast<int>(players.size());
  }
  void set_hero_info(const std::optional<QString>&, const QStringList&) override {}
  void update_pot_and_stack(const QString&, double, bool) override {}
  void update_pot_display() override {}
  void set_timeline_data(const std::vector<ReplayActionRow>&) override {}
  void set_timeline_index(int) override {}
  void set_window_title(const QString& t) override { title = t; }
  void update_sidebar_selection(const QString& id) override { selected = id; }
  void populate_hand_list(const SidebarHandRows& rows) override { list = rows; }
  void append_hand_list(const SidebarHandRows& rows) override {
    list.insert(list.end(), rows.begin(), rows.end());
  }
  void clear_player_actions() override {}
  void update_visible_board_cards(const QString&) override {}
  void set_active_player(const std::optional<QString>&) override {}
  void set_hud_street(const QString&) override {}
  void update_player_action(const QString&, const QString&, std::optional<double>, bool, double,
                            bool) override {}
  void show_showdown_cards(const std::vector<ShowdownReveal>&) override {}
  void reset_table() override {}
  void return_uncalled_bet() override {}
  void update_player_stats(const QString& player, const PanelStats& p) override {
    stats.emplace_back(player, p);
  }
  void close_window() override { closed = true; }
  void set_seat_offset(int offset) override { seat_offset = offset; }
  void show_load_message(const QString& m, bool empty) override {
    message = m;
    message_on_empty_table = empty;
  }
  int preferred_seat_for_table_size(int n) override { return n == 3 ? 2 : 1; }

  double bb_value = 0;
  int table_players = -1;
  QString title;
  QString selected;
  SidebarHandRows list;
  std::vector<std::pair<QString, PanelStats>> stats;
  bool closed = false;
  std::optional<int> seat_offset;
  QString message;
  bool message_on_empty_table = false;
};

// Runs the event loop until the condition holds (at most timeout_ms).
bool run_until(const std::function<bool()>& condition, int timeout_ms = 10000);

}  // namespace velmarn::testing
