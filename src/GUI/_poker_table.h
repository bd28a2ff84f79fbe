#pragma once

// The replayer's painted table: the players around it with name, position
// and stack, hole cards face up or down, the dealer button, each player's
// last action as a badge and a chip, the board and the pot with its pot
// odds; and the chip arithmetic of the step shown. It never reads the
// database. The HUD panels it carries are in _poker_table_hud.cpp.

#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "GUI/hand_replay_presenter.h"

namespace velmarn {

class PlayerPanel;

class PokerTableWidget : public QWidget {
  Q_OBJECT

 public:
  struct SeatRecord {
    QString name;
    QString position;
    double stack = 0.0;
    int seat = 0;
    std::optional<QString> cards;
  };
  struct ActionRecord {
    QString action;  // normalised verb
    std::optional<double> amount;
    bool is_allin = false;
  };

  // Centres of the display seats per table size, as fractions of the widget.
  static const std::map<int, std::vector<QPointF>>& seat_layouts();

  explicit PokerTableWidget(QWidget* parent = nullptr);
  ~PokerTableWidget() override;

  void load_images();
  void setup_table(const std::vector<ReplayPlayerRow>& players, const QStringList& board_cards);
  void update_player_action(const QString& player, const QString& action_type,
                            std::optional<double> amount, bool show_bb, double bb_value,
                            bool is_allin = false);
  void clear_player_actions();
  void update_visible_board_cards(const QString& street);
  void show_showdown_cards(const std::vector<ShowdownReveal>& rows);
  void reset_table();
  // Gives the part of the street's largest investment that nobody matched
  // back to its player (an uncalled bet, a button blind nobody called).
  void return_uncalled_bet();
  void set_active_player(const std::optional<QString>& name);
  // The forced bets the presenter applies before the first step: into the
  // pot and out of the stack; the button blind also counts as invested.
  void apply_forced_bet(const QString& player, double amount, bool is_ante);
  QPointF get_player_position(const QString& name) const;

  void set_hero(const std::optional<QString>& hero_name, const QStringList& real_hero_names);
  void set_currency(bool show_bb, double bb_value);
  void set_seat_offset(int offset);
  // Painted over an empty table (a hand that could not be shown).
  void set_empty_message(const QString& message);
  // A short notice at the table's centre.
  void show_table_tooltip(const QString& text, int msecs = 2000);

  const std::vector<SeatRecord>& players() const { return m_players; }
  const SeatRecord* player(const QString& name) const;
  double current_pot() const { return m_current_pot; }
  double last_bet() const { return m_last_bet; }
  double street_invested(const QString& name) const;
  const std::map<QString, ActionRecord>& player_actions() const { return m_player_actions; }
  const QStringList& visible_board_cards() const { return m_visible_board; }
  const QStringList& all_board_cards() const { return m_all_board; }
  const std::map<QString, QStringList>& showdown_cards() const { return m_showdown_cards; }
  const std::set<QString>& winners() const { return m_winners; }
  const std::optional<QString>& active_player() const { return m_active_player; }
  // Where a seated player's box, bet chip and (on the button) dealer button
  // are drawn, and the board's box: what the HUD panels leave uncovered.
  QRect seat_box_rect(const QString& player) const;
  QRect bet_chip_rect(const QString& player) const;
  QRect dealer_button_rect(const QString& player) const;
  QRect board_rect() const;
  double bb_value() const { return m_bb_value; }
  bool show_bb() const { return m_show_bb; }
  int seat_offset() const { return m_seat_offset; }
  bool is_hero(const QString& name) const;
  const QString& empty_message() const { return m_empty_message; }

  // --- HUD (see _poker_table_hud.cpp) ---
  void update_player_stats(const QString& player, const PanelStats& stats);
  void set_hud_street(const QString& street);
  void _set_hud_panels_locked(bool locked);
  void _apply_hero_hud_visibility();
  void _save_hud_positions();
  void set_show_hero_hud(bool on) { m_show_hero_hud = on; }
  bool show_hero_hud() const { return m_show_hero_hud; }
  bool hud_locked() const { return m_hud_locked; }
  void set_active_player_count_filter(std::optional<int> count, bool manual);
  std::optional<int> active_player_count_filter() const { return m_active_player_count_filter; }
  bool player_count_filter_is_manual() const { return m_player_count_filter_is_manual; }
  const std::map<QString, PanelStats>& player_stats() const { return m_player_stats; }
  const QString& hud_street() const { return m_hud_street; }
  // The panel of a player, or none.
  PlayerPanel* hud_panel(const QString& player) const;
  std::vector<QString> hud_panel_players() const;
  // Pinned players by table size, read from the preference on first use.
  const std::map<int, std::set<QString>>& pinned_by_size();
  // The popup opened last from a panel, and its breakdown loader.
  QWidget* active_hud_popup() const { return m_active_popup; }
  PopupBreakdownLoader* popup_loader() const { return m_popup_loader; }
  int popup_token() const { return m_popup_token; }
  // The notes editor opened last from a panel.
  QWidget* notes_editor() const { return m_notes_editor; }
  // The last text shown by show_table_tooltip.
  const QString& last_tooltip() const { return m_last_tooltip; }

  // Panel signals (also called by tests).
  void _open_hud_popup(const QString& player, const QString& stat_text,
                       std::optional<QPoint> at = std::nullopt);
  void _on_pin_toggled(const QString& player, bool pinned);
  void _on_panel_filter_changed(const QString& player, int player_count);
  void _on_panel_moved(const QString& player, int x, int y);
  void _close_active_hud_popup();

 signals:
  // The user chose a player-count filter on a panel (0 = all sizes).
  void table_size_filter_changed(const QString& player, int player_count);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  SeatRecord* find_player(const QString& name);
  QPoint point_towards_table_center(double x, double y, double ratio, double lateral) const;
  void draw_player_box(QPainter& p, const SeatRecord& seat);
  void draw_player_tokens(QPainter& p, const SeatRecord& seat);
  void draw_player_cards(QPainter& p, const SeatRecord& seat, double x, double y0);
  void draw_board_and_pot(QPainter& p);
  void draw_empty_message(QPainter& p);
  void draw_card_sized(QPainter& p, const QString& card, double px, double py, int cw, int ch);
  void draw_back_card_sized(QPainter& p, double px, double py, int cw, int ch);
  const QPixmap* chip_for_action(const ActionRecord& record) const;
  void draw_fitted(QPainter& p, const QPixmap& image, int box, QPoint top_left);
  void hud_after_resize();
  void remove_hud_panels();

  std::vector<SeatRecord> m_players;
  std::map<QString, double> m_original_stacks;
  QStringList m_all_board;
  QStringList m_visible_board;
  std::map<QString, ActionRecord> m_player_actions;
  std::map<QString, QStringList> m_showdown_cards;
  std::set<QString> m_winners;  // marked once the showdown is revealed
  double m_current_pot = 0.0;
  std::map<QString, double> m_street_invested;
  double m_last_bet = 0.0;
  std::optional<QString> m_hero_name;
  QStringList m_real_hero_names;
  double m_bb_value = 1.0;
  bool m_show_bb = true;
  int m_seat_offset = 0;
  std::optional<QString> m_active_player;
  QString m_empty_message;

  QPixmap m_background;
  QPixmap m_back_card;
  QPixmap m_dealer_button;
  std::map<QString, QPixmap> m_chips;  // "allin", "bet", "call", "raise"
  std::map<std::tuple<QString, int, int>, QPixmap> m_card_cache;

  // HUD state.
  struct HudContext {
    int size = 0;
    QString label;
    std::set<QString> pins;
  };
  struct PopupContext {
    QString player;
    std::set<QString> stat_ids;
    int token = 0;
    bool multi = false;
  };
  HudContext _compute_hud_context(const PanelStats& delivery);
  HudContext context_for_size(int size);
  void _update_hud_panels(const QString& player, const PanelStats& delivery);
  PlayerPanel* _ensure_hud_panel(const QString& player, const HudContext& context);
  void _reposition_panel(PlayerPanel* panel);
  // 85 px left of and 175 px above the seat centre, clamped (below the box
  // of a seat at the top edge); the widget's centre for a player not seated.
  void move_to_usual_place(PlayerPanel* panel);
  // Every panel placed at once: pinned and dragged ones stay, the others go
  // where they cover no seat box, bet, dealer button, board or other panel.
  void place_hud_panels();
  // What a panel must not cover: every seat's box, bet chip and dealer
  // button, and the board.
  std::vector<QRect> hud_obstacles() const;
  // Up to `count` free places, apart from each other, for a panel of that
  // size by the player's box: `first` when it is free, then the nearest.
  std::vector<QPoint> free_panel_places(const QString& player, QSize size, QPoint first,
                                        const std::vector<QRect>& taken, std::size_t count) const;
  // The label size of new panels: smaller on a narrow table, so that six
  // panels fit it.
  std::optional<int> hud_panel_font_size() const;
  std::optional<QPoint> _restore_hud_position(int table_size, int seat) const;
  std::set<QString> hero_names() const;
  int seated_count() const { return static_cast<int>(m_players.size()); }
  void start_popup_loader(const QString& player, const QStringList& ids, bool multi, int token,
                          std::optional<int> player_count);
  void on_popup_data(const QString& player, bool multi, int token, const QString& stat_id,
                     const StatBreakdown& data);
  void on_popup_finished(const QString& player, int token, const QStringList& loaded);
  void open_notes_editor(const QString& player, QPoint at);

  std::map<QString, QPointer<PlayerPanel>> m_hud_panels;
  std::map<QString, PanelStats> m_player_stats;
  bool m_show_hero_hud = false;
  bool m_hud_locked = false;
  std::optional<std::map<int, std::set<QString>>> m_pinned_by_size;
  std::optional<int> m_active_player_count_filter;
  bool m_player_count_filter_is_manual = false;
  QString m_hud_street = QStringLiteral("preflop");
  int m_popup_token = 0;
  QPointer<QWidget> m_active_popup;
  PopupContext m_popup_context;
  QPointer<PopupBreakdownLoader> m_popup_loader;
  QPointer<QWidget> m_notes_editor;
  QString m_last_tooltip;
};

}  // namespace velmarn
