/*
 * Paints a hand's actions as coloured ticks grouped by street and turns mouse positions back into
 * actions. set_actions filters the rows and keeps each one's original index; paintEvent lays out
 * the ticks and records their centres in m_tick_x, which the mouse handlers search through
 * nearest_tick. Hovering and clicking therefore work only after a paint. A tick position counts
 * the kept actions, while an action_index counts all rows, and the two must not be mixed.
 */
#include "GUI/_action_timeline.h"

#include <algorithm>
#include <cstdlib>

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "GUI/hand_replay.h"

namespace velmarn {

namespace {

struct StreetStyle {
  const char* street;
  const char* label;
  const char* background;
};
// The order here is the order of the sections from left to right; an action whose street is not
// listed gets no tick.
constexpr StreetStyle STREETS[] = {
    {"preflop", "PF", "#2c3e50"},
    {"flop", "FLOP", "#1a5276"},
    {"turn", "TURN", "#1b4f72"},
    {"river", "RIVER", "#0e3d54"},
};

QColor tick_color(const QString& verb) {
  if (verb == QLatin1String("fold")) return QColor("#e74c3c");
  if (verb == QLatin1String("check")) return QColor("#95a5a6");
  if (verb == QLatin1String("call")) return QColor("#3498db");
  if (verb == QLatin1String("bet") || verb == QLatin1String("raise")) return QColor("#f39c12");
  return QColor("#7f8c8d");
}

}  // namespace

ActionTimelineWidget::ActionTimelineWidget(QWidget* parent) : QWidget(parent) {
  setFixedHeight(HEIGHT);
  // Without tracking, move events arrive only while a button is held and hovering would show no
  // tooltip.
  setMouseTracking(true);
}

void ActionTimelineWidget::set_actions(const std::vector<ReplayActionRow>& rows) {
  m_actions.clear();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (row.action == QLatin1String("ante") || row.action == QLatin1String("button blind")) {
      continue;
    }
    // The index of the unfiltered row is kept: after two antes, the first call is tick 0 with
    // action_index 2.
    m_actions.push_back(
        {static_cast<int>(i), row.player, _norm_action(row.action), row.amount, row.street});
  }
  // With -1 every tick is drawn as still to come. The old centres are dropped so that a click
  // before the next paint cannot pick an action by the previous hand's layout.
  m_current_index = -1;
  m_tick_x.clear();
  update();
}

void ActionTimelineWidget::set_current_index(int action_index) {
  m_current_index = action_index;
  update();
}

// Zero and negative units become 0.01. No repaint is needed, since only the tooltip uses the unit.
void ActionTimelineWidget::set_bb_value(double unit) { m_bb_value = std::max(unit, 0.01); }

void ActionTimelineWidget::paintEvent(QPaintEvent*) {
  m_tick_x.clear();
  if (m_actions.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont label_font(QStringLiteral("Arial"), 7);
  label_font.setBold(true);
  const int h = height();
  int x = 0;
  for (const auto& style : STREETS) {
    std::vector<int> ticks;
    for (std::size_t t = 0; t < m_actions.size(); ++t) {
      if (m_actions[t].street == QLatin1String(style.street)) ticks.push_back(static_cast<int>(t));
    }
    if (ticks.empty()) continue;
    const int k = static_cast<int>(ticks.size());
    // Three ticks take 28 + 3 * 13 + 8 = 75 pixels.
    const int section = std::max(LABEL_WIDTH + GAP + TICK_WIDTH, LABEL_WIDTH + k * TICK_SPACING + 8);
    p.fillRect(QRect(x, 0, section, h), QColor(style.background));
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(x, 0, x, h);
    p.setPen(QColor("#cccccc"));
    p.setFont(label_font);
    p.drawText(QPoint(x + 3, h / 2 + 4), QString::fromLatin1(style.label));
    for (int j = 0; j < k; ++j) {
      const auto& a = m_actions[static_cast<std::size_t>(ticks[static_cast<std::size_t>(j)])];
      // In the section at x = 0 the centres are 37, 50, 63 and so on.
      const int centre = x + LABEL_WIDTH + 4 + TICK_SPACING * j + 5;
      m_tick_x[ticks[static_cast<std::size_t>(j)]] = centre;
      const QRectF tick(centre - TICK_WIDTH / 2.0, (h - TICK_HEIGHT) / 2, TICK_WIDTH, TICK_HEIGHT);
      const QColor base = tick_color(a.action);
      if (a.action_index == m_current_index) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(base.lighter(140));
      } else if (a.action_index < m_current_index) {
        p.setPen(Qt::NoPen);
        p.setBrush(base);
      } else {
        p.setPen(Qt::NoPen);
        p.setBrush(base.darker(180));
      }
      p.drawRoundedRect(tick, 3, 3);
    }
    x += section;
  }
}

// With centres at 37 and 50, x = 45 is 8 and 5 away, so the result is tick 1 with distance 5.
std::optional<std::pair<int, int>> ActionTimelineWidget::nearest_tick(int x) const {
  std::optional<std::pair<int, int>> best;
  // Ticks are painted in street order; on a tie the earlier one wins.
  std::vector<std::pair<int, int>> order(m_tick_x.begin(), m_tick_x.end());
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [tick, centre] : order) {
    const int d = std::abs(centre - x);
    if (!best || d < best->second) best = std::make_pair(tick, d);
  }
  return best;
}

QString ActionTimelineWidget::tooltip_text(int tick) const {
  const auto& a = m_actions.at(static_cast<std::size_t>(tick));
  QString text = a.player + QStringLiteral(": ") + a.action;
  if (a.amount && *a.amount > 0) text += QLatin1Char(' ') + _fmt_bb(*a.amount, m_bb_value);
  return text;
}

// Only the horizontal distance counts, and it must be below the limit: 29 pixels select, 30 do
// not. The signal carries the row index, not the tick position.
void ActionTimelineWidget::mousePressEvent(QMouseEvent* event) {
  if (m_actions.empty() || m_tick_x.empty()) return;
  const auto nearest = nearest_tick(static_cast<int>(event->position().x()));
  if (nearest && nearest->second < CLICK_DISTANCE) {
    emit action_selected(m_actions[static_cast<std::size_t>(nearest->first)].action_index);
  }
}

void ActionTimelineWidget::mouseMoveEvent(QMouseEvent* event) {
  if (m_actions.empty() || m_tick_x.empty()) return;
  const auto nearest = nearest_tick(static_cast<int>(event->position().x()));
  if (nearest && nearest->second < HOVER_DISTANCE) {
    QToolTip::showText(event->globalPosition().toPoint(), tooltip_text(nearest->first), this);
  } else {
    QToolTip::hideText();
  }
}

}  // namespace velmarn
