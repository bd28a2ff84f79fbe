#pragma once

// The replay state of one hand-replayer window and all of the replayer's
// database reads: one stored hand turned into steps, played forward one at a
// time or rebuilt up to any step, the showdown revealed at the end, moves to
// the neighbouring hand or any hand of the side list, seats rotated around
// the hero, and the keys. Everything here runs on the GUI thread; the side
// list's further pages and the HUD statistics come from the loaders of
// _replay_loaders.h.

#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "GUI/_replay_loaders.h"

namespace velmarn {

struct ReplayPlayerRow {
  QString name;
  QString position;
  double stack = 0.0;
  int seat = 0;
  std::optional<QString> cards;  // blank-separated, as stored
};

struct ReplayActionRow {
  QString player;
  QString action;  // the action word as stored
  std::optional<double> amount;
  QString street;
  int action_order = 0;
  bool is_allin = false;
};

struct ReplayShowdownRow {
  QString player;
  QString cards;
  int won = 0;
};

// One card set to turn face up at the showdown.
struct ShowdownReveal {
  QString player;
  QStringList cards;
  bool won = false;
  bool operator==(const ShowdownReveal&) const = default;
};

// One replay step: a board card group or one action row (orig_idx: its
// index among the hand's action rows).
struct ReplayEvent {
  QString type;  // "board" or "action"
  QString street;
  int orig_idx = -1;
  bool operator==(const ReplayEvent&) const = default;
};

// The steps of a hand: an action step per row but the leading postings, a
// board step where a street with a stored board begins, and the boards of
// streets that had no action after the last action.
std::vector<ReplayEvent> build_replay_events(const std::vector<ReplayActionRow>& actions,
                                             int board_card_count);

// What the presenter asks of its window.
class ReplayView {
 public:
  virtual ~ReplayView() = default;
  virtual void set_table_currency(bool show_bb, double bb_value) = 0;
  virtual void setup_table(const std::vector<ReplayPlayerRow>& players,
                           const QStringList& board_cards) = 0;
  virtual void set_hero_info(const std::optional<QString>& hero_name,
                             const QStringList& real_hero_names) = 0;
  virtual void update_pot_and_stack(const QString& player, double amount, bool is_ante) = 0;
  virtual void update_pot_display() = 0;
  virtual void set_timeline_data(const std::vector<ReplayActionRow>& actions) = 0;
  virtual void set_timeline_index(int action_index) = 0;
  virtual void set_window_title(const QString& title) = 0;
  virtual void update_sidebar_selection(const QString& hand_id) = 0;
  virtual void populate_hand_list(const SidebarHandRows& rows) = 0;
  virtual void append_hand_list(const SidebarHandRows& rows) = 0;
  virtual void clear_player_actions() = 0;
  virtual void update_visible_board_cards(const QString& street) = 0;
  virtual void set_active_player(const std::optional<QString>& player) = 0;
  virtual void set_hud_street(const QString& street) = 0;
  virtual void update_player_action(const QString& player, const QString& action,
                                    std::optional<double> amount, bool show_bb, double bb_value,
                                    bool is_allin) = 0;
  virtual void show_showdown_cards(const std::vector<ShowdownReveal>& rows) = 0;
  virtual void reset_table() = 0;
  // The street's uncalled part of the largest bet back to its bettor (the
  // hand histories return it; the action rows do not hold it).
  virtual void return_uncalled_bet() = 0;
  virtual void update_player_stats(const QString& player, const PanelStats& stats) = 0;
  virtual void close_window() = 0;
  // The table's seat rotation, then a repaint.
  virtual void set_seat_offset(int offset) = 0;
  // A hand that could not be shown: the message over an empty table when no
  // hand is shown, else a notice while the shown hand stays.
  virtual void show_load_message(const QString& message, bool table_empty) = 0;
  // The user's preferred display seat of the hero for a table of that size.
  virtual int preferred_seat_for_table_size(int table_size) = 0;
};

class HandReplayPresenter : public QObject {
  Q_OBJECT

 public:
  // Sets the hero (the alphabetically first player of the hand when none is
  // given) and loads the hand.
  HandReplayPresenter(ReplayView* view, const QString& hand_id,
                      const std::optional<QString>& hero_name,
                      const std::optional<QStringList>& hand_ids, QObject* parent = nullptr);
  ~HandReplayPresenter() override;

  void load_hand_data();
  void next_action();
  void previous_action();
  void go_to_action(int action_index);
  void go_to_previous_hand();
  void go_to_next_hand();
  void go_to_hand_id(const QString& hand_id);
  void load_new_hand(const QString& hand_id);
  void set_seat_preferences(int preferred_display_seat);
  void key_press_event(int key);

  // Side list and statistics.
  void _refresh_sidebar();
  void load_more_sidebar_hands();
  SidebarHandRows load_session_hands(int offset = 0, int limit = SIDEBAR_PAGE_SIZE) const;
  void _start_stats_loader(std::optional<int> player_count_override);

  // State, read by the window and the tests.
  const QString& hand_id() const { return m_hand_id; }
  const std::optional<QString>& hero_name() const { return m_hero_name; }
  const QStringList& real_hero_names() const { return m_real_hero_names; }
  const std::vector<ReplayPlayerRow>& players_data() const { return m_players; }
  const std::vector<ReplayActionRow>& actions_data() const { return m_actions; }
  const std::vector<ReplayShowdownRow>& showdown_data() const { return m_showdown; }
  const QStringList& board_cards() const { return m_board_cards; }
  const std::vector<ReplayEvent>& event_list() const { return m_events; }
  double bb_value() const { return m_bb_value; }
  bool show_bb() const { return true; }
  int event_index() const { return m_event_index; }
  int current_action_index() const { return m_current_action_index; }
  const QString& current_street() const { return m_current_street; }
  bool showdown_reached() const { return m_showdown_reached; }
  // Whether the current hand id names a hand that was read.
  bool hand_loaded() const { return m_hand_loaded; }
  const std::optional<QStringList>& custom_hand_ids() const { return m_custom_ids; }
  int sidebar_offset() const { return m_sidebar_offset; }
  bool no_more_sidebar_hands() const { return m_no_more_sidebar_hands; }
  bool loading_more_hands() const { return m_loading_more_hands; }
  std::optional<int> preferred_display_seat() const { return m_preferred_display_seat; }
  // The statistics loader started last (none when it has finished).
  ReplayerStatsLoader* stats_loader() const { return m_stats_loader; }
  SidebarHandsLoader* sidebar_loader() const { return m_sidebar_loader; }

 signals:
  // A statistics loader started by this presenter has delivered everything.
  void stats_loading_finished();
  void sidebar_page_received();

 private:
  struct LoadedHand;
  // Reads a hand; throws on database errors, none when it is not stored.
  std::optional<LoadedHand> read_hand(const QString& hand_id) const;
  // The same; a failure is logged and described in message.
  std::optional<LoadedHand> try_read_hand(const QString& hand_id, QString& message) const;
  void show_empty_state(const QString& message);
  void show_hand(LoadedHand hand);
  void apply_initial_actions();
  void _go_to_event_index(int target);
  void show_showdown();
  std::optional<QString> neighbour_hand(bool previous) const;
  SidebarQuery sidebar_query() const;
  void _on_more_sidebar_hands(quint64 generation, const SidebarHandRows& rows);
  void _on_player_stats_ready(quint64 generation, const QString& player,
                              const PanelStats& payload);
  void stop_sidebar_loader();
  void start_loader(std::optional<int> player_count_override);

  ReplayView* m_view;
  QString m_hand_id;
  std::optional<QString> m_hero_name;
  QStringList m_real_hero_names;
  std::optional<QStringList> m_custom_ids;
  bool m_hand_loaded = false;

  std::vector<ReplayPlayerRow> m_players;
  std::vector<ReplayActionRow> m_actions;
  std::vector<ReplayShowdownRow> m_showdown;
  QStringList m_board_cards;
  double m_bb_value = 1.0;
  std::vector<ReplayEvent> m_events;
  int m_last_action_event = -1;  // position of the hand's last action step
  int m_event_index = 0;
  int m_current_action_index = 0;
  QString m_current_street = QStringLiteral("preflop");
  bool m_showdown_reached = false;
  std::optional<int> m_preferred_display_seat;
  // The player-count filter the user chose on a panel, kept for later hands.
  std::optional<int> m_stats_override;

  int m_sidebar_offset = 0;
  bool m_no_more_sidebar_hands = false;
  bool m_loading_more_hands = false;
  QPointer<SidebarHandsLoader> m_sidebar_loader;
  std::uint64_t m_sidebar_generation = 0;
  QPointer<ReplayerStatsLoader> m_stats_loader;
  std::uint64_t m_stats_generation = 0;
};

}  // namespace velmarn
