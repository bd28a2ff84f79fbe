// The HUD panels of the replay table: one PlayerPanel per seated opponent
// (and the hero on request) filled with the statistics of the replayed hand,
// dragged to positions kept per table size and physical seat ("replayer"
// rows of hud_positions), pinned per table size, and the statistic popups
// whose breakdowns load on a worker thread.
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include <QCursor>
#include <QSignalBlocker>

#include "GUI/_poker_table.h"
#include "GUI/detached_workers.h"
#include "HUD/_overlay_position_manager.h"
#include "HUD/hud_overlay.h"
#include "HUD/multi_stat_popup.h"
#include "HUD/notes_editor.h"
#include "HUD/panel_values.h"
#include "HUD/player_panel.h"
#include "HUD/stat_popup.h"
#include "config/hud_settings.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/preferences_storage.h"

namespace velmarn {

namespace {

// Created on the first call and shared by the whole file afterwards.
auto& log() {
  static auto logger = get_logger("hand_replay");
  return logger;
}

// The preference holds a JSON object that maps a table size written as text to an array of player
// names, such as "6" to the names pinned at six-handed tables. _on_pin_toggled writes this form
// and pinned_by_size reads it, so the two must change together.
constexpr const char* PINNED_KEY = "hand_replay.pinned_by_size";

// Sizes 3 to 6 become "3w" to "6w". Any other number, including the 0 that stands for all sizes,
// falls to "Overall".
QString filter_label(int size) {
  switch (size) {
    case 2:
      return QStringLiteral("HU");
    case 3:
    case 4:
    case 5:
    case 6:
      return QStringLiteral("%1w").arg(size);
    default:
      return QStringLiteral("Overall");
  }
}

// Case does not matter, and a name that is none of the three later streets, an empty one included,
// counts as preflop.
Street street_of(const QString& name) {
  const QString s = name.toLower();
  if (s == QLatin1String("flop")) return Street::FLOP;
  if (s == QLatin1String("turn")) return Street::TURN;
  if (s == QLatin1String("river")) return Street::RIVER;
  return Street::PREFLOP;
}

// Gives nothing both when the key is missing and when it is there without a value, so callers can
// chain a fallback on a single test.
std::optional<int> stored_int(const PanelStats& stats, const char* key) {
  const auto* v = stats.get(key);
  if (!v || !*v) return std::nullopt;
  return static_cast<int>(**v);
}

// The panel filter label set without the panel reporting a filter change.
void show_filter(PlayerPanel* panel, const QString& label) {
  // A filter_changed signal from here would reach _on_panel_filter_changed, which marks the filter
  // as the user's own choice and announces it. The block ends when the function returns.
  const QSignalBlocker block(panel);
  panel->set_time_filter(label);
}

}  // namespace

// The popup loader is created without a parent, so the widget's end does not delete it. This call
// waits briefly for it and hands it over if it is still running.
PokerTableWidget::~PokerTableWidget() { _close_active_hud_popup(); }

// Null has two causes: no entry for the name, or an entry whose panel has been deleted meanwhile,
// since the map holds QPointers that clear themselves.
PlayerPanel* PokerTableWidget::hud_panel(const QString& player) const {
  const auto it = m_hud_panels.find(player);
  return it == m_hud_panels.end() ? nullptr : it->second.data();
}

// Hidden panels are listed too; only entries whose panel no longer exists are left out.
std::vector<QString> PokerTableWidget::hud_panel_players() const {
  std::vector<QString> out;
  for (const auto& [name, panel] : m_hud_panels) {
    if (panel) out.push_back(name);
  }
  return out;
}

// The set merges both sources, so a hero named in each appears once. It is empty when no hero is
// known, which _apply_hero_hud_visibility takes as nothing to do.
std::set<QString> PokerTableWidget::hero_names() const {
  std::set<QString> names(m_real_hero_names.begin(), m_real_hero_names.end());
  if (m_hero_name && !m_hero_name->isEmpty()) names.insert(*m_hero_name);
  return names;
}

// The preference is read once and kept in m_pinned_by_size. A failed read is kept as well, as an
// empty map, so storage is not asked again on each panel update.
const std::map<int, std::set<QString>>& PokerTableWidget::pinned_by_size() {
  if (m_pinned_by_size) return *m_pinned_by_size;
  std::map<int, std::set<QString>> pins;
  try {
    const auto stored = get_preference(PINNED_KEY, nlohmann::ordered_json::object());
    if (stored.is_object()) {
      for (const auto& [key, names] : stored.items()) {
        std::size_t used = 0;
        const int size = std::stoi(key, &used);
        // std::stoi stops at the first character that is not a digit: "6w" would give 6 with one
        // character used out of two. Comparing the count with the key's length rejects such keys,
        // and the throw discards the whole stored value.
        if (used != key.size() || !names.is_array()) throw std::invalid_argument(key);
        for (const auto& name : names) pins[size].insert(QString::fromStdString(name.get<std::string>()));
      }
    }
  } catch (const std::exception&) {
    // Sizes read before the bad entry are dropped too, so the pins are either complete or empty.
    pins.clear();  // a stored value of another form: no pins
  }
  m_pinned_by_size = std::move(pins);
  return *m_pinned_by_size;
}

// The pins are copied, so a context already handed out does not change when a pin is toggled
// later.
PokerTableWidget::HudContext PokerTableWidget::context_for_size(int size) {
  HudContext context;
  context.size = size;
  context.label = filter_label(size);
  const auto& pins = pinned_by_size();
  if (const auto it = pins.find(size); it != pins.end()) context.pins = it->second;
  return context;
}

// A manual choice wins over whatever the delivery says, and a manual choice without a count means
// 0, all sizes. Otherwise the delivery's own filter is used, then its table size, then 0.
PokerTableWidget::HudContext PokerTableWidget::_compute_hud_context(const PanelStats& delivery) {
  int size = 0;
  if (m_player_count_filter_is_manual) {
    size = m_active_player_count_filter.value_or(0);
  } else {
    std::optional<int> n = stored_int(delivery, PANEL_PLAYER_COUNT_FILTER);
    if (!n) n = stored_int(delivery, PANEL_TABLE_SIZE);
    size = n.value_or(0);
  }
  return context_for_size(size);
}

// Merging keeps the keys this delivery does not carry, so m_player_stats gathers all that was
// received for the player. The panel gets just the delivery; the merged values serve
// _apply_hero_hud_visibility when the hero's panel is shown later.
void PokerTableWidget::update_player_stats(const QString& player, const PanelStats& stats) {
  PanelStats& merged = m_player_stats[player];
  for (const auto& [key, value] : stats) merged.insert_or_assign(key, value);
  _update_hud_panels(player, stats);
}

// Drops the panels no longer wanted, makes sure the seated players have theirs, shows the pinned
// ones of absent players, then lays them all out. The filter label goes to every panel shown, but
// the statistics only to the player they belong to.
void PokerTableWidget::_update_hud_panels(const QString& player, const PanelStats& delivery) {
  const std::set<QString> heroes = hero_names();
  const HudContext context = _compute_hud_context(delivery);

  for (auto it = m_hud_panels.begin(); it != m_hud_panels.end();) {
    // A panel stays while its player is seated or pinned for the context's table size. Entries
    // whose panel was deleted elsewhere go out here as well.
    const bool keep = it->second && (this->player(it->first) || context.pins.count(it->first));
    if (keep) {
      ++it;
      continue;
    }
    if (it->second) {
      // deleteLater acts only once control is back in the event loop, so without hide the panel
      // would stay on screen until then.
      it->second->hide();
      it->second->deleteLater();
    }
    // erase returns the next entry; the iterator to the erased one can no longer be advanced.
    it = m_hud_panels.erase(it);
  }

  for (const auto& seat : m_players) {
    if (heroes.count(seat.name) && !m_show_hero_hud) {
      // The hero's panel is hidden and not removed, so it can be shown again with its position and
      // contents.
      if (PlayerPanel* panel = hud_panel(seat.name)) panel->hide();
      continue;
    }
    PlayerPanel* panel = _ensure_hud_panel(seat.name, context);
    show_filter(panel, context.label);
    if (seat.name == player) panel->update_stats(delivery);
  }
  // Only panels that already exist are shown for absent players; a pin alone does not create one.
  for (const QString& pinned : context.pins) {
    if (this->player(pinned)) continue;
    if (PlayerPanel* panel = hud_panel(pinned)) {
      panel->show();
      show_filter(panel, context.label);
    }
  }
  // Comes last because the layout skips hidden panels, so which ones are visible must be settled
  // first.
  place_hud_panels();
}

// An existing panel gets its visibility, pin and lock refreshed. The street, the signal
// connections, the font size and the restored position are set only when the panel is created.
PlayerPanel* PokerTableWidget::_ensure_hud_panel(const QString& player, const HudContext& context) {
  if (PlayerPanel* panel = hud_panel(player)) {
    panel->show();
    panel->set_pinned(context.pins.count(player) > 0);
    panel->set_locked(m_hud_locked);
    return panel;
  }
  auto* panel = new PlayerPanel(player, this, hud_panel_font_size());
  connect(panel, &PlayerPanel::stat_activated, this,
          [this](const QString& name, const QString& stat) {
            // Exceptions must not travel out of a slot into Qt's event loop, so a popup that fails
            // is logged and dropped here.
            try {
              _open_hud_popup(name, stat);
            } catch (const std::exception& e) {
              VLOG_DEBUG(log(), "HUD popup non disponibile: {}", e.what());
            }
          });
  connect(panel, &PlayerPanel::pin_toggled, this,
          [this](const QString& name, bool pinned) { _on_pin_toggled(name, pinned); });
  connect(panel, &PlayerPanel::filter_changed, this,
          [this](const QString& name, int count) { _on_panel_filter_changed(name, count); });
  connect(panel, &PlayerPanel::panel_moved, this,
          [this](const QString& name, int x, int y) { _on_panel_moved(name, x, y); });
  panel->set_street(street_of(m_hud_street));
  panel->set_pinned(context.pins.count(player) > 0);
  panel->set_locked(m_hud_locked);
  // The arrow keys step the hand: no control of a panel keeps them after a click.
  for (QWidget* control : panel->findChildren<QWidget*>()) control->setFocusPolicy(Qt::NoFocus);
  // This is a first position only: place_hud_panels may move the panel afterwards. The size is the
  // context's, which with a filter set can differ from the number of seated players.
  if (const SeatRecord* seat = this->player(player)) {
    if (auto at = _restore_hud_position(context.size, seat->seat)) panel->move(*at);
  }
  panel->show();
  m_hud_panels[player] = panel;
  return panel;
}

// The replayer's own row for this size and seat comes first, then the live HUD's row for the seat.
// Positions are fractions of the widget: 0.25 on a table 1200 pixels wide gives x = 300. The
// result is not clamped to the table.
std::optional<QPoint> PokerTableWidget::_restore_hud_position(int table_size, int seat) const {
  std::optional<RelPosition> rel = _OverlayPositionManager::_db_load_replayer_position(table_size, seat);
  if (!rel) rel = _OverlayPositionManager::_db_load_live_position(seat);
  if (!rel) return std::nullopt;
  return QPoint(static_cast<int>(width() * rel->rel_x), static_cast<int>(height() * rel->rel_y));
}

// No value means the panel keeps the size of the settings. The size is chosen when a panel is
// created; a later resize only places the panels again.
std::optional<int> PokerTableWidget::hud_panel_font_size() const {
  // Six panels side by side need about 1500 pixels at the settings' size.
  constexpr int FULL_WIDTH = 1500;
  if (width() >= FULL_WIDTH) return std::nullopt;
  // Used when the settings cannot be read.
  int base = 11;
  try {
    base = get_hud_settings()->hud_font_size;
  } catch (const std::exception&) {
  }
  // With a base of 11, a table 1200 wide scales by 0.8 to 8.8, rounded to 9. At 900 the ratio 0.6
  // is raised to 0.7, giving 7.7 and so 8, which is also the smallest size allowed.
  const double scale = std::max(0.7, static_cast<double>(width()) / FULL_WIDTH);
  return std::max(8, static_cast<int>(std::lround(base * scale)));
}

// Three rectangles per seat plus the board, so six players give 19. All are kept clear whether or
// not something is drawn there at the current step.
std::vector<QRect> PokerTableWidget::hud_obstacles() const {
  std::vector<QRect> out;
  for (const auto& seat : m_players) {
    out.push_back(seat_box_rect(seat.name));
    // Any seat may bet or hold the button in the hand.
    out.push_back(bet_chip_rect(seat.name));
    out.push_back(dealer_button_rect(seat.name));
  }
  out.push_back(board_rect());
  return out;
}

// Builds a list of candidate positions, keeps those inside the table that touch nothing in
// `taken`, orders them by distance from the player and thins them out. The result may hold fewer
// than `count` places, or none. It moves no panel, so callers can compare places before choosing.
std::vector<QPoint> PokerTableWidget::free_panel_places(const QString& player, QSize size,
                                                       QPoint first,
                                                       const std::vector<QRect>& taken,
                                                       std::size_t count) const {
  const QPointF centre = get_player_position(player);
  const int x = static_cast<int>(centre.x());
  const int y = static_cast<int>(centre.y());
  const QRect box = seat_box_rect(player);
  // The limits leave 2 pixels at the right and bottom edges. For a panel larger than the table
  // they become 0, not negative.
  const int max_x = std::max(0, width() - size.width() - 2);
  const int max_y = std::max(0, height() - size.height() - 2);
  const auto free_at = [&](const QPoint& p) {
    if (p.x() < 0 || p.y() < 0 || p.x() > max_x || p.y() > max_y) return false;
    const QRect r(p, size);
    return std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(r); });
  };
  // The place asked for first, then every place in rows just above and
  // below the box and along the table's top and bottom edges, and in columns
  // beside the box and along the side edges, nearest first: the panel stays
  // by its player.
  std::vector<QPoint> places = {first};
  constexpr int GAP = 4;
  constexpr int STEP = 8;
  // With a box from y = 300, 155 high, and a panel 100 high, the rows are 196, 459, 0 and max_y.
  // QRect::bottom is the last pixel inside (454), hence the + 1. Rows that fall outside the table
  // are not filtered here; free_at refuses them.
  for (const int row : {box.top() - GAP - size.height(), box.bottom() + 1 + GAP, 0, max_y}) {
    for (int px = 0; px <= max_x; px += STEP) places.emplace_back(px, row);
  }
  for (const int column : {box.left() - GAP - size.width(), box.right() + 1 + GAP, 0, max_x}) {
    for (int py = 0; py <= max_y; py += STEP) places.emplace_back(column, py);
  }
  // Squared distance from the panel's centre to the player's point; the root is not needed just to
  // compare places.
  const auto distance = [&](const QPoint& p) {
    const double dx = p.x() + size.width() / 2.0 - x;
    const double dy = p.y() + size.height() / 2.0 - y;
    return dx * dx + dy * dy;
  };
  std::vector<QPoint> free;
  for (const QPoint& p : places) {
    if (free_at(p)) free.push_back(p);
  }
  // The place asked for keeps its lead; the rest nearest first.
  const bool usual_free = !free.empty() && free.front() == places.front();
  // When the place asked for is free the sort starts after it, so it stays first even if others
  // are nearer. Equal distances keep the order in which the places were generated.
  std::stable_sort(free.begin() + (usual_free ? 1 : 0), free.end(),
                   [&](const QPoint& a, const QPoint& b) { return distance(a) < distance(b); });
  // Places that differ: a choice among neighbours of one spot is no choice.
  std::vector<QPoint> out;
  for (const QPoint& p : free) {
    const bool apart = std::all_of(out.begin(), out.end(), [&](const QPoint& q) {
      // Horizontal and vertical offsets added must reach the panel's height. For a height of 100,
      // after (200, 50) the places from (208, 50) to (296, 50) are skipped and (304, 50) is
      // accepted.
      return (p - q).manhattanLength() >= size.height();
    });
    if (apart) out.push_back(p);
    if (out.size() == count) break;
  }
  return out;
}

// Works in two passes: first the panels with fixed places are put down and added to `taken`, then
// the remaining ones are arranged together around them. Pinned panels are not moved at all;
// dragged ones are those with a replayer row for this table size and seat.
void PokerTableWidget::place_hud_panels() {
  std::vector<QRect> taken = hud_obstacles();
  std::vector<PlayerPanel*> free;
  const int n = seated_count();
  // Pinned and dragged panels keep their places; the others avoid them.
  for (const auto& [name, panel] : m_hud_panels) {
    // isVisibleTo asks whether the panel would show if the table did, so the layout also works
    // before the table itself is on screen.
    if (!panel || !panel->isVisibleTo(this)) continue;
    if (panel->pinned()) {
      panel->raise();
      taken.push_back(panel->geometry());
      continue;
    }
    const SeatRecord* seat = player(name);
    std::optional<RelPosition> live;
    if (seat && n >= 2 && n <= 6) {
      if (const auto stored = _OverlayPositionManager::_db_load_replayer_position(n, seat->seat)) {
        // The stored fractions are applied to the current size, so a dragged panel follows the
        // table as it is resized. It goes there even if it covers something.
        panel->move(static_cast<int>(width() * stored->rel_x),
                    static_cast<int>(height() * stored->rel_y));
        panel->raise();
        taken.push_back(panel->geometry());
        continue;
      }
      // Unlike the replayer's row, the live one does not fix the panel: it is only where the
      // search starts.
      live = _OverlayPositionManager::_db_load_live_position(seat->seat);
    }
    // The live HUD's place of the seat, else the usual one, as a start.
    if (live) {
      panel->move(static_cast<int>(width() * live->rel_x), static_cast<int>(height() * live->rel_y));
    } else {
      move_to_usual_place(panel);
    }
    // Not added to `taken`, because its place is still open; conflicts among these panels are
    // settled by the search below.
    free.push_back(panel);
  }
  // The seated ones together: among a few free places each, the choice that
  // keeps the panels nearest their players in all (no two over each other);
  // a panel left without a place stays where it starts.
  std::sort(free.begin(), free.end(), [this](PlayerPanel* a, PlayerPanel* b) {
    const SeatRecord* sa = player(a->player_name());
    const SeatRecord* sb = player(b->player_name());
    // 99 sorts the panels of players not at the table behind all the seated ones.
    return (sa ? sa->seat : 99) < (sb ? sb->seat : 99);
  });
  // Keeps the search small: six panels with six places each, plus the choice of no place, make at
  // most 7^6 = 117649 combinations before any are cut.
  constexpr std::size_t CHOICES = 6;
  std::vector<std::vector<QPoint>> options;
  for (PlayerPanel* panel : free) {
    options.push_back(player(panel->player_name())
                          ? free_panel_places(panel->player_name(), panel->size(), panel->pos(),
                                              taken, CHOICES)
                          : std::vector<QPoint>{});
  }
  // The place a panel starts from (the live HUD's or the usual one) costs
  // nothing: it is kept whenever the others can do without it.
  const auto cost_of = [&](std::size_t i, const QPoint& p) {
    // The panels must not move until the search has ended, because pos() is what marks the
    // starting place.
    if (p == free[i]->pos()) return 0.0;
    const QPointF seat = get_player_position(free[i]->player_name());
    const double dx = p.x() + free[i]->width() / 2.0 - seat.x();
    const double dy = p.y() + free[i]->height() / 2.0 - seat.y();
    return std::sqrt(dx * dx + dy * dy);
  };
  // Placed panels count first (fewer left without a place), then distance.
  std::vector<std::optional<QPoint>> at(free.size());
  std::vector<std::optional<QPoint>> trial(free.size());
  std::vector<QRect> chosen;
  std::size_t best_placed = 0;
  double best_cost = 0;
  bool have_best = false;
  // Tries each free place for panel i, then leaving it without one, and goes on to panel i + 1.
  // `trial` and `chosen` hold the branch being tried, and `at` the best complete arrangement so
  // far.
  std::function<void(std::size_t, std::size_t, double)> search = [&](std::size_t i,
                                                                     std::size_t placed,
                                                                     double cost) {
    // Cuts a branch that cannot win even if all remaining panels find a place. With five panels
    // and a best of five placed, reaching i = 3 with two placed allows four at most. On an equal
    // count the cost decides, and it can only grow since no cost is negative.
    if (have_best && (placed + (free.size() - i) < best_placed ||
                      (placed + (free.size() - i) == best_placed && cost >= best_cost))) {
      return;
    }
    if (i == free.size()) {
      // A lower cost alone is enough here: arrangements that place fewer panels than the best were
      // already turned away by the test at the top.
      if (!have_best || placed > best_placed || cost < best_cost) {
        have_best = true;
        best_placed = placed;
        best_cost = cost;
        at = trial;
      }
      return;
    }
    for (const QPoint& p : options[i]) {
      const QRect r(p, free[i]->size());
      if (std::any_of(chosen.begin(), chosen.end(), [&](const QRect& c) { return c.intersects(r); })) {
        continue;
      }
      chosen.push_back(r);
      trial[i] = p;
      search(i + 1, placed + 1, cost + cost_of(i, p));
      // Both are undone so that the next place is tried against the panels before this one only.
      chosen.pop_back();
      trial[i].reset();
    }
    search(i + 1, placed, cost);  // this one without a place
  };
  search(0, 0, 0.0);
  // Moves happen only now, with the best arrangement known. A panel without an entry keeps its
  // starting place but is still raised above the table's other children.
  for (std::size_t i = 0; i < free.size(); ++i) {
    if (at[i]) free[i]->move(*at[i]);
    free[i]->raise();
  }
}

// Places a single panel without looking at the others or at the obstacles;
// _apply_hero_hud_visibility checks for overlaps after calling it.
void PokerTableWidget::_reposition_panel(PlayerPanel* panel) {
  if (panel->pinned()) {
    panel->raise();
    return;
  }
  const SeatRecord* seat = player(panel->player_name());
  const int n = seated_count();
  if (seat && n >= 2 && n <= 6) {
    if (auto at = _restore_hud_position(n, seat->seat)) {
      panel->move(*at);
      panel->raise();
      return;
    }
  }
  move_to_usual_place(panel);
  panel->raise();
}

void PokerTableWidget::move_to_usual_place(PlayerPanel* panel) {
  const SeatRecord* seat = player(panel->player_name());
  const QPointF centre = get_player_position(panel->player_name());
  // std::clamp needs an upper limit not below the lower one, so a panel larger than the table gets
  // the limit 0.
  const int max_x = std::max(0, width() - panel->width() - 2);
  const int max_y = std::max(0, height() - panel->height() - 2);
  int y = static_cast<int>(centre.y() - 175);
  // A seat so near the top edge that the panel, pushed down to the edge,
  // would cover the player's own box: the panel goes below the box instead.
  const int box_top = static_cast<int>(centre.y()) - 77;
  // For a centre at y = 150 the panel would start at -25 and the box at 73. A panel 120 high does
  // not fit above it, so y becomes 73 + 155 + 4 = 232. One 60 high fits and is clamped to 0.
  if (y < 0 && seat && panel->height() > box_top) y = box_top + 155 + 4;
  panel->move(std::clamp(static_cast<int>(centre.x() - 85), 0, max_x), std::clamp(y, 0, max_y));
}

// Only the panels go: the statistics, the pins and the stored positions remain for the panels
// created next.
void PokerTableWidget::remove_hud_panels() {
  for (auto& [name, panel] : m_hud_panels) {
    if (!panel) continue;
    panel->hide();
    panel->deleteLater();
  }
  m_hud_panels.clear();
}

// Dragged panels are recomputed from their stored fractions, while pinned ones keep their pixel
// position.
void PokerTableWidget::hud_after_resize() { place_hud_panels(); }

void PokerTableWidget::set_hud_street(const QString& street) {
  // The name is kept for panels created later, which take their street from it.
  m_hud_street = street;
  const Street s = street_of(street);
  for (const auto& [name, panel] : m_hud_panels) {
    if (panel) panel->set_street(s);
  }
  // Another street's rows change the panels' sizes.
  if (!m_hud_panels.empty()) place_hud_panels();
}

void PokerTableWidget::_set_hud_panels_locked(bool locked) {
  // Remembered so that panels created afterwards start in the same state.
  m_hud_locked = locked;
  for (const auto& [name, panel] : m_hud_panels) {
    if (panel) panel->set_locked(locked);
  }
}

void PokerTableWidget::set_active_player_count_filter(std::optional<int> count, bool manual) {
  m_active_player_count_filter = count;
  // Passing false leaves the flag as it is, so after a manual choice a new count is still treated
  // as manual.
  if (manual) m_player_count_filter_is_manual = true;
}

// Takes the table size from the seated players and not from the filter. Only hero panels are
// created, hidden or moved.
void PokerTableWidget::_apply_hero_hud_visibility() {
  const std::set<QString> heroes = hero_names();
  if (heroes.empty()) return;
  const HudContext context = context_for_size(seated_count());
  for (const auto& seat : m_players) {
    if (!heroes.count(seat.name)) continue;
    if (!m_show_hero_hud) {
      if (PlayerPanel* panel = hud_panel(seat.name)) panel->hide();
      continue;
    }
    PlayerPanel* panel = _ensure_hud_panel(seat.name, context);
    show_filter(panel, context.label);
    // While hidden, the panel received no deliveries, so it is filled from the merged statistics.
    if (const auto it = m_player_stats.find(seat.name); it != m_player_stats.end()) {
      panel->update_stats(it->second);
    }
    _reposition_panel(panel);
    // No other panel moves: this one avoids them.
    if (!panel->pinned() && player(seat.name)) {
      std::vector<QRect> taken = hud_obstacles();
      for (const auto& [name, other] : m_hud_panels) {
        if (other && other != panel && other->isVisibleTo(this)) taken.push_back(other->geometry());
      }
      const QRect at = panel->geometry();
      // The panel moves only if it overlaps something, and then to the nearest free place. With
      // none free it stays where it is.
      if (std::any_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(at); })) {
        const auto places = free_panel_places(seat.name, panel->size(), at.topLeft(), taken, 1);
        if (!places.empty()) panel->move(places.front());
      }
    }
  }
}

// Pins belong to the number of seated players, so a player pinned at a table of six is not pinned
// heads-up. Sizes outside 2 to 6 are refused.
void PokerTableWidget::_on_pin_toggled(const QString& player, bool pinned) {
  const int n = seated_count();
  if (n < 2 || n > 6) {
    // Not recorded: the icon goes back to what is stored.
    if (PlayerPanel* panel = hud_panel(player)) panel->set_pinned(!pinned);
    return;
  }
  // Called for its effect: it fills m_pinned_by_size, which the next line dereferences.
  pinned_by_size();
  auto& set = (*m_pinned_by_size)[n];
  if (pinned) {
    set.insert(player);
  } else {
    set.erase(player);
  }
  // The whole map is written each time, not just this size. If saving fails the change stays in
  // memory, so the pin holds until the widget goes.
  try {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [size, names] : *m_pinned_by_size) {
      auto list = nlohmann::ordered_json::array();
      for (const auto& name : names) list.push_back(name.toStdString());
      doc[std::to_string(size)] = std::move(list);
    }
    set_preference(PINNED_KEY, doc);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Pin non salvato: {}", e.what());
  }
}

void PokerTableWidget::_on_panel_filter_changed(const QString& player, int player_count) {
  // The panel's 0 for all sizes is kept as no value. Filter and flag are set before the signal, so
  // slots that run at once already see the new choice.
  m_active_player_count_filter =
      player_count == 0 ? std::nullopt : std::optional<int>(player_count);
  m_player_count_filter_is_manual = true;
  emit table_size_filter_changed(player, player_count);
}

// The position is stored as fractions, under the table size and the seat number and not the name,
// so whoever sits there in another hand gets it. The stored row is also what makes
// place_hud_panels treat the panel as dragged.
void PokerTableWidget::_on_panel_moved(const QString& player, int x, int y) {
  const SeatRecord* seat = this->player(player);
  const int n = seated_count();
  if (!seat || n < 2 || n > 6) return;
  // Moving to x = 300 on a table 1200 wide stores 0.25. The minimum of 1 avoids a division by zero
  // while the widget has no size.
  const double rel_x = round_fraction(x / static_cast<double>(std::max(1, width())));
  const double rel_y = round_fraction(y / static_cast<double>(std::max(1, height())));
  const bool saved = _OverlayPositionManager::_db_upsert_position(
      POSITIONS_REPLAYER, seat->seat, rel_x, rel_y, "", n);
  if (PlayerPanel* panel = hud_panel(player)) {
    // A position that did not reach the database is said on the panel itself.
    panel->setToolTip(saved ? QString()
                            : QStringLiteral("Posizione non salvata: errore del database"));
  }
  if (!saved) {
    VLOG_ERROR(log(), "Posizione del pannello di {} non salvata (seat {}, {} giocatori)",
               player.toStdString(), seat->seat, n);
  }
}

// Saves the visible panels of seated players in one go. Each then has a replayer row, so later
// layouts keep it there instead of searching a place.
void PokerTableWidget::_save_hud_positions() {
  const int n = seated_count();
  if (n < 2 || n > 6) {
    show_table_tooltip(QStringLiteral("Nessun tavolo attivo (%1 giocatori)").arg(n));
    return;
  }
  const QString label = n == 2 ? QStringLiteral("HU") : QStringLiteral("%1w").arg(n);
  struct Row {
    int seat;
    double rel_x, rel_y;
  };
  std::vector<Row> rows;
  for (const auto& [name, panel] : m_hud_panels) {
    const SeatRecord* seat = player(name);
    if (!panel || !seat || !panel->isVisibleTo(this)) continue;
    rows.push_back({seat->seat, round_fraction(panel->x() / static_cast<double>(std::max(1, width()))),
                    round_fraction(panel->y() / static_cast<double>(std::max(1, height())))});
  }
  try {
    // With nothing to save no connection is taken; the closing message tells that case apart.
    if (!rows.empty()) {
      auto conn = get_postgres_connection();
      for (const auto& row : rows) {
        conn->exec(
            "INSERT INTO hud_positions (namespace, table_size, seat, table_name, rel_x, rel_y) "
            "VALUES ($1, $2, $3, '', $4, $5) "
            "ON CONFLICT ON CONSTRAINT uq_hud_positions DO UPDATE SET rel_x = EXCLUDED.rel_x, "
            "rel_y = EXCLUDED.rel_y, updated_at = NOW()",
            POSITIONS_REPLAYER, n, row.seat, row.rel_x, row.rel_y);
      }
      // One commit after the last row: an error on any row skips it and ends in the error message.
      conn->commit();
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "_save_hud_positions failed: {}", e.what());
    show_table_tooltip(QStringLiteral("Errore nel salvataggio posizioni"));
    return;
  }
  show_table_tooltip(rows.empty() ? QStringLiteral("Nessun pannello visibile (%1)").arg(label)
                                  : QStringLiteral("Posizioni salvate (%1 pannello/i, %2)")
                                        .arg(rows.size())
                                        .arg(label));
}

// --- popups -------------------------------------------------------------------

void PokerTableWidget::_open_hud_popup(const QString& player, const QString& stat_text,
                                       std::optional<QPoint> at) {
  if (!this->player(player)) return;  // a pinned panel of a player not at the table
  // The small offset keeps the popup's corner clear of the cursor.
  const QPoint where = at.value_or(QCursor::pos()) + QPoint(10, 10);
  // Done before the kind of popup is known, so opening the notes editor also closes a statistic
  // popup.
  _close_active_hud_popup();
  if (stat_text == QLatin1String("NOTES")) {
    open_notes_editor(player, where);
    return;
  }
  const std::string stat_id = registry_stat_id(_map_click_alias(stat_text.toStdString()));
  QStringList ids;
  HudPopupBase* popup = nullptr;
  bool multi = false;
  try {
    if (auto group = multi_stat_group(stat_id)) {
      ids = group->second;
      popup = new MultiStatPopup(player, group->first, ids, this);
      multi = true;
    } else {
      ids = QStringList{QString::fromStdString(stat_id)};
      popup = new StatPopup(player, ids.front(), this);
    }
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "HUD popup non disponibile: {}", e.what());
    return;
  }
  // Closing deletes the popup, and the QPointer in m_active_popup then becomes null, which the
  // loader's handlers check.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->move(where);
  const int n = seated_count();
  std::optional<int> pc;
  // A manual filter is passed on even when it has no count, meaning all sizes; the number of
  // seated players is used only without one.
  if (m_player_count_filter_is_manual) {
    pc = m_active_player_count_filter;
  } else if (n >= 2 && n <= 6) {
    pc = n;
  }
  if (multi) {
    static_cast<MultiStatPopup*>(popup)->set_default_player_count(pc);
  } else {
    static_cast<StatPopup*>(popup)->set_default_player_count(pc);
  }
  // Each popup gets a new number, and the context is filled before the loader starts, so results
  // can be matched to the popup they were requested for.
  ++m_popup_token;
  m_popup_context = {player, std::set<QString>(ids.begin(), ids.end()), m_popup_token, multi};
  m_active_popup = popup;
  popup->show();
  start_popup_loader(player, ids, multi, m_popup_token, pc);
}

void PokerTableWidget::start_popup_loader(const QString& player, const QStringList& ids,
                                          bool multi, int token,
                                          std::optional<int> player_count) {
  // A previous loader runs to its end; what it still delivers is dropped.
  if (m_popup_loader) {
    // Blocks the calling thread for at most half a second; a loader still running after that is
    // handed to detach_running_worker.
    m_popup_loader->wait(500);
    if (m_popup_loader->isRunning()) detach_running_worker(m_popup_loader);
  }
  auto* loader = new PopupBreakdownLoader(player, ids, token, player_count);
  // Passing `this` as the context makes the handlers run in the table's thread and disconnects
  // them when the table is destroyed. Player, kind and token are captured by value, so they still
  // describe this request after another popup opens.
  connect(loader, &PopupBreakdownLoader::data_ready, this,
          [this, player, multi, token](const QString& stat_id, const StatBreakdown& data) {
            on_popup_data(player, multi, token, stat_id, data);
          });
  connect(loader, &PopupBreakdownLoader::finished_loading, this,
          [this, player](int token_done, const QStringList& loaded) {
            on_popup_finished(player, token_done, loaded);
          });
  m_popup_loader = loader;
  // Started only once both signals are connected, so no result is missed.
  loader->start();
}

void PokerTableWidget::on_popup_data(const QString& player, bool multi, int token,
                                     const QString& stat_id, const StatBreakdown& data) {
  if (!m_active_popup || data.all_empty()) return;
  const PopupContext& c = m_popup_context;
  // Results of an earlier popup carry an older token and stop here. A matching token also means
  // `multi` describes the open popup, which the casts below rely on.
  if (c.token != token || c.player != player || !c.stat_ids.count(stat_id)) return;
  try {
    if (multi) {
      static_cast<MultiStatPopup*>(m_active_popup.data())->add_stat_data(stat_id, data);
    } else {
      static_cast<StatPopup*>(m_active_popup.data())->populate_data(data);
    }
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Errore popolamento popup replayer: {}", e.what());
  }
}

// The empty state appears only when the loader reports no statistic loaded at all; a partly filled
// popup is left as it is.
void PokerTableWidget::on_popup_finished(const QString& player, int token,
                                         const QStringList& loaded) {
  if (!m_active_popup || m_popup_context.token != token || m_popup_context.player != player ||
      !loaded.isEmpty()) {
    return;
  }
  if (m_popup_context.multi) {
    static_cast<MultiStatPopup*>(m_active_popup.data())->show_empty_state();
  } else {
    static_cast<StatPopup*>(m_active_popup.data())->show_empty_state();
  }
}

// Can be called with nothing open. The context is not reset, but late results are still dropped
// because m_active_popup is null.
void PokerTableWidget::_close_active_hud_popup() {
  if (m_popup_loader) {
    m_popup_loader->wait(500);
    if (m_popup_loader->isRunning()) detach_running_worker(m_popup_loader);
  }
  m_popup_loader = nullptr;
  if (m_active_popup) {
    m_active_popup->close();
  }
  m_active_popup = nullptr;
}

// An editor opened earlier is not closed; m_notes_editor simply points to the newest and becomes
// null when that one is deleted.
void PokerTableWidget::open_notes_editor(const QString& player, QPoint at) {
  try {
    auto* editor = new PlayerNotesEditor(player, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_notes_editor = editor;
    editor->show_near(at);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Notes editor non disponibile: {}", e.what());
  }
}

}  // namespace velmarn
