#pragma once

// The strip under the replay table: one section per street, one tick per
// player action (antes and button blinds left out). Played ticks, the next
// one and those to come are drawn apart; hovering a tick tells who did what,
// and a click asks for the replay up to just before that action.

#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "GUI/hand_replay_presenter.h"

namespace velmarn {

class ActionTimelineWidget : public QWidget {
  Q_OBJECT

 public:
  struct TimelineAction {
    int action_index;  // position among the hand's action rows
    QString player;
    QString action;  // normalised
    std::optional<double> amount;
    QString street;
  };

  static constexpr int HEIGHT = 50;
  static constexpr int LABEL_WIDTH = 28;
  static constexpr int GAP = 2;
  static constexpr int TICK_WIDTH = 10;
  static constexpr int TICK_SPACING = 13;
  static constexpr int TICK_HEIGHT = 30;
  static constexpr int CLICK_DISTANCE = 30;
  static constexpr int HOVER_DISTANCE = 20;

  explicit ActionTimelineWidget(QWidget* parent = nullptr);

  void set_actions(const std::vector<ReplayActionRow>& rows);
  void set_current_index(int action_index);
  void set_bb_value(double unit);

  const std::vector<TimelineAction>& actions() const { return m_actions; }
  int current_index() const { return m_current_index; }
  double bb_value() const { return m_bb_value; }
  // Tick centre x by tick position, from the last paint.
  const std::map<int, int>& tick_positions() const { return m_tick_x; }
  // The tick nearest to x and its distance; none before the first paint.
  std::optional<std::pair<int, int>> nearest_tick(int x) const;
  // The tooltip text for a tick.
  QString tooltip_text(int tick) const;

 signals:
  void action_selected(int action_index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  std::vector<TimelineAction> m_actions;
  int m_current_index = -1;
  double m_bb_value = 1.0;
  std::map<int, int> m_tick_x;
};

}  // namespace velmarn
