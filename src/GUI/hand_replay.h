#pragma once

// The hand replayer's window: the painted table with its HUD panels, the
// action timeline, the replay controls and the side list of hands, driven by
// a HandReplayPresenter. Every part of the program that shows a stored hand
// graphically opens this window:
//
//   QPointer<HandReplayWindow> w = open_hand_replay_window(hand_id, hero, ids);
//
// The window has no parent, loads the hand before the constructor returns
// and never reports a failure to its opener (an unknown hand shows an empty
// table with a message). A list of hand ids restricts only the side list;
// the previous/next hand buttons move over every stored hand.

#include <optional>

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "GUI/hand_replay_presenter.h"

class QListWidget;
class QPushButton;

namespace velmarn {

class ActionTimelineWidget;
class PokerTableWidget;

// An amount in big blinds of unit ("3bb", "2.5bb", "-1.25bb"); a unit of 0
// or less gives the amount in euros ("€12.50").
QString _fmt_bb(double amount, double unit);
// Later-street verbs to the preflop ones ("bets" -> "bet"); others unchanged.
QString _norm_action(const QString& word);
// A path relative to the program's root folder (where assets/ lies).
QString get_asset_path(const QString& relative);
// The hero's display seat stored for a table size
// ("hand_replay.preferred_seat_by_size"), 1 when none is stored.
int _load_preferred_seat(int table_size);
// A side-list label: the result in big blinds with its sign ("+3bb",
// "-0.33bb", "---" without a result) and its colour.
std::pair<QString, QString> sidebar_label(const std::optional<double>& result_bb);

inline constexpr const char* PREFERRED_SEAT_KEY = "hand_replay.preferred_seat_by_size";

class HandReplayWindow : public QMainWindow, public ReplayView {
  Q_OBJECT

 public:
  HandReplayWindow(const QString& hand_id, const std::optional<QString>& hero_name = std::nullopt,
                   const std::optional<QStringList>& hand_ids = std::nullopt);
  ~HandReplayWindow() override;

  HandReplayPresenter* presenter() const { return m_presenter; }
  PokerTableWidget* table_widget() const { return m_table; }
  ActionTimelineWidget* timeline() const { return m_timeline; }
  QListWidget* hand_list() const { return m_hand_list; }
  QPushButton* previous_hand_button() const { return m_prev_hand; }
  QPushButton* next_hand_button() const { return m_next_hand; }
  QPushButton* step_back_button() const { return m_step_back; }
  QPushButton* step_forward_button() const { return m_step_forward; }
  QPushButton* save_hud_button() const { return m_save_hud; }
  QPushButton* hero_hud_button() const { return m_hero_hud; }
  QPushButton* lock_hud_button() const { return m_lock_hud; }
  int preferred_hero_seat() const { return m_preferred_hero_seat; }
  const std::optional<QStringList>& hand_ids() const { return m_hand_ids; }

  // ReplayView
  void set_table_currency(bool show_bb, double bb_value) override;
  void setup_table(const std::vector<ReplayPlayerRow>& players,
                   const QStringList& board_cards) override;
  void set_hero_info(const std::optional<QString>& hero_name,
                     const QStringList& real_hero_names) override;
  void update_pot_and_stack(const QString& player, double amount, bool is_ante) override;
  void update_pot_display() override;
  void set_timeline_data(const std::vector<ReplayActionRow>& actions) override;
  void set_timeline_index(int action_index) override;
  void set_window_title(const QString& title) override;
  void update_sidebar_selection(const QString& hand_id) override;
  void populate_hand_list(const SidebarHandRows& rows) override;
  void append_hand_list(const SidebarHandRows& rows) override;
  void clear_player_actions() override;
  void update_visible_board_cards(const QString& street) override;
  void set_active_player(const std::optional<QString>& player) override;
  void set_hud_street(const QString& street) override;
  void update_player_action(const QString& player, const QString& action,
                            std::optional<double> amount, bool show_bb, double bb_value,
                            bool is_allin) override;
  void show_showdown_cards(const std::vector<ShowdownReveal>& rows) override;
  void reset_table() override;
  void return_uncalled_bet() override;
  void update_player_stats(const QString& player, const PanelStats& stats) override;
  void close_window() override;
  void set_seat_offset(int offset) override;
  void show_load_message(const QString& message, bool table_empty) override;
  int preferred_seat_for_table_size(int table_size) override;

  // The paging check run on every scroll of the side list.
  void _on_sidebar_scroll();
  void _on_table_filter_reload(const QString& player, int table_size);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build_layout();
  void connect_controls();
  void add_hand_rows(const SidebarHandRows& rows);
  void on_hero_hud_toggled(bool on);
  void on_lock_toggled(bool locked);

  std::optional<QStringList> m_hand_ids;
  int m_preferred_hero_seat = 1;
  HandReplayPresenter* m_presenter = nullptr;
  PokerTableWidget* m_table = nullptr;
  ActionTimelineWidget* m_timeline = nullptr;
  QListWidget* m_hand_list = nullptr;
  QPushButton* m_prev_hand = nullptr;
  QPushButton* m_next_hand = nullptr;
  QPushButton* m_step_back = nullptr;
  QPushButton* m_step_forward = nullptr;
  QPushButton* m_save_hud = nullptr;
  QPushButton* m_hero_hud = nullptr;
  QPushButton* m_lock_hud = nullptr;
};

// Makes the sample hands window ("Open Replay") open this replayer.
void install_replay_window_opener();

// Opens a replayer on the hand, shown maximised and deleted when closed.
HandReplayWindow* open_hand_replay_window(const QString& hand_id,
                                          const std::optional<QString>& hero_name = std::nullopt,
                                          const std::optional<QStringList>& hand_ids = std::nullopt);

}  // namespace velmarn
