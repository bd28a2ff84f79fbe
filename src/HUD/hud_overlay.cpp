/*
 * Keeps the player panels, control bars and the one popup placed over the detected poker tables,
 * each as a window of its own. Hand data enters through add_or_update_player, which records the
 * seat, then creates or refreshes the panel and has arrange_table place it from the seat map, the
 * table index and the position manager. Those maps share the table name as the link between panel,
 * seat and window. Changes to what is on screen mostly end in _schedule_mask_update, which batches
 * them into one _apply_mask, where the visible rectangles are recorded and pending display
 * requests are pushed out. Clicks pass from a panel through on_stat_clicked to the popup layer,
 * which also gets the application's events through eventFilter.
 */
#include "HUD/hud_overlay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <exception>

#include <xcb/xcb.h>

#include "HUD/_overlay_table_tracker.h"
#include "HUD/hud_control_bar.h"
#include "HUD/player_panel.h"
#include "config/hud_settings.h"
#include "config/logging_config.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

namespace {

// The static local is set up on the first call, so no logger is requested during static
// initialisation.
auto& log() {
  static auto logger = get_logger("HUD.overlay");
  return logger;
}

// The constructor calls this, so unreadable settings must end in a usable value: an exception here
// would keep the overlay from being built.
double settings_opacity() {
  try {
    return get_hud_settings()->hud_opacity;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "[HUD] Impostazioni HUD non leggibili, opacita' 0.92: {}", e.what());
    return 0.92;
  }
}

std::string text(const QString& s) { return s.toStdString(); }

// Panels and control bars are top-level windows of their own, each taking
// input only on itself: frameless, above other windows, no task-bar entry,
// never focused when shown (the poker client keeps the keyboard).
constexpr Qt::WindowFlags HUD_WINDOW_FLAGS = Qt::Tool | Qt::FramelessWindowHint |
                                             Qt::WindowStaysOnTopHint |
                                             Qt::WindowDoesNotAcceptFocus;

// Call this before the widget is first shown, because changing window flags hides a visible
// widget. Panels get their flags in the constructor and skip that step; control bars get them
// here. Qt::Tool makes each a top-level window even though it has the overlay as parent, which
// still owns it.
void make_hud_window(QWidget* widget, double opacity) {
  if (widget->windowFlags() != HUD_WINDOW_FLAGS) widget->setWindowFlags(HUD_WINDOW_FLAGS);
  widget->setAttribute(Qt::WA_ShowWithoutActivating);
  widget->setAttribute(Qt::WA_X11DoNotAcceptFocus);
  // Under a compositing manager the rounded corners stay see-through; without
  // one the window simply shows its own dark background.
  widget->setAttribute(Qt::WA_TranslucentBackground);
  // Translucency switches the system background off, and with it the style
  // sheet's background and border: the window would show only its text.
  widget->setAttribute(Qt::WA_NoSystemBackground, false);
  widget->setWindowOpacity(opacity);
}

// Qt sends window requests (map, move, raise) when its event loop next gets
// to the display connection; the HUD changes windows from timers and queued
// signals, with no input event of its own to wake that path, so it pushes
// them out itself.
void flush_display() {
#if QT_CONFIG(xcb)
  // Having xcb support compiled in does not mean it is in use: on another platform plugin the
  // native interface is null and nothing is flushed.
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr) {
    if (xcb_connection_t* conn = x11->connection()) xcb_flush(conn);
  }
#endif
}

}  // namespace

// Looked up by key only, so being listed inside a group is not enough: "open_raise" belongs to the
// "pfr" group but has no entry of its own. The views point at string literals, which live as long
// as the program.
const std::vector<MultiStatGroup> MULTI_STAT_GROUPS = {
    {"pfr", "PFR / OR / OJ / 3-Bet", {"pfr", "open_raise", "open_jam", "three_bet"}},
    {"iso_nai", "ISO (NAI / AI)", {"iso_nai", "iso_ai"}},
    {"three_bet", "", {"three_bet", "fold_to_three_bet"}},
    {"donk_bet_flop",
     "",
     {"donk_bet_flop", "fold_vs_donk_bet_flop", "raise_nai_vs_donk_bet_flop",
      "raise_ai_vs_donk_bet_flop", "call_vs_donk_bet_flop"}},
    {"donk_bet_turn", "", {"donk_bet_turn", "fold_vs_donk_bet_turn"}},
    {"donk_bet_river", "", {"donk_bet_river", "fold_vs_donk_bet_river"}},
    {"fold_vs_donk_bet_flop",
     "",
     {"fold_vs_donk_bet_flop", "raise_nai_vs_donk_bet_flop", "raise_ai_vs_donk_bet_flop",
      "call_vs_donk_bet_flop"}},
    {"fold_to_cbet_flop",
     "",
     {"raise_nai_vs_cbet_flop", "raise_ai_vs_cbet_flop", "fold_to_cbet_flop",
      "call_vs_cbet_flop"}},
    {"limp_bet",
     "",
     {"limp_bet", "limp_bet_to_fold", "fold_vs_limp_bet", "raise_nai_vs_limp_bet",
      "raise_ai_vs_limp_bet"}},
};

// Takes the first group whose key matches and keeps its ids in table order. "limp_bet" gives its
// display label and five ids; "open_raise", which is no key, gives nullopt.
std::optional<std::pair<QString, QStringList>> multi_stat_group(std::string_view stat_id) {
  for (const MultiStatGroup& group : MULTI_STAT_GROUPS) {
    if (group.key != stat_id) continue;
    QStringList ids;
    // A string_view carries no promise of a terminating zero, so the length is passed explicitly.
    for (std::string_view id : group.stat_ids) {
      ids << QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    }
    const std::string title =
        group.title.empty() ? get_label(group.key) : std::string(group.title);
    return std::make_pair(QString::fromStdString(title), ids);
  }
  return std::nullopt;
}

// Order matters here. The timers and the position manager exist before the first detection,
// because the tracker can call back into the placement and mask methods that use them.
HUDOverlay::HUDOverlay(QWidget* parent) : QMainWindow(parent) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The virtual geometry can start at negative coordinates when a monitor lies left of or above
  // the primary one. to_local and to_screen use this origin: with (-1920, 0), screen point (100,
  // 50) is local (2020, 50).
  if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->virtualGeometry());
  // Until the first panel shows, the window takes no input and draws nothing,
  // from the moment it is mapped.
  _apply_mask();
  show();

  // Single shot, so a burst of requests within 50 ms leads to one mask pass.
  m_mask_coalesce_timer.setSingleShot(true);
  m_mask_coalesce_timer.setInterval(MASK_COALESCE_MS);
  connect(&m_mask_coalesce_timer, &QTimer::timeout, this, &HUDOverlay::_apply_mask);
  // The periodic request catches changes that announce nothing themselves, such as a dragged
  // panel, whose move only saves a position.
  m_mask_timer.setInterval(MASK_REFRESH_MS);
  connect(&m_mask_timer, &QTimer::timeout, this, &HUDOverlay::_schedule_mask_update);
  m_mask_timer.start();
  // Other windows can come to the front without this one being told, so the stacking order is
  // renewed on a timer.
  m_raise_timer.setInterval(RAISE_MS);
  connect(&m_raise_timer, &QTimer::timeout, this, &HUDOverlay::keep_on_top);
  m_raise_timer.start();

  // Set before the first detection, since panels and bars copy windowOpacity() when they are
  // created.
  setWindowOpacity(settings_opacity());

  m_pos_mgr = std::make_unique<_OverlayPositionManager>();
  m_table_tracker = std::make_unique<_OverlayTableTracker>(*this);
  m_detection_timer.setInterval(DETECTION_MS);
  connect(&m_detection_timer, &QTimer::timeout, this,
          [this] { m_table_tracker->_detect_table(); });
  m_detection_timer.start();
  // Detect at once, rather than leave the tables without an index until the first 2000 ms interval
  // has passed.
  m_table_tracker->_detect_table();

  // Installed on the application object, so it sees events of all its widgets. The flag makes sure
  // that closeEvent and the destructor together remove it once.
  qApp->installEventFilter(this);
  m_filter_installed = true;
}

HUDOverlay::~HUDOverlay() {
  if (m_filter_installed && qApp) qApp->removeEventFilter(this);
}

// Takes ownership and replaces the previous layer. With null, a click still closes the open popup
// but opens no other.
void HUDOverlay::set_popup_dispatch(std::unique_ptr<OverlayPopupDispatch> dispatch) {
  m_popup_dispatch = std::move(dispatch);
}

// The map returns a pointer to its stored pointer, or null when the key is absent, hence the two
// levels. Only the exact pair matches; an empty table name is a key like any other.
PlayerPanel* HUDOverlay::panel(const QString& table_name, const QString& player_name) const {
  PlayerPanel* const* found = m_player_panels.get(PanelKey{table_name, player_name});
  return found ? *found : nullptr;
}

// Returns a separate list, so a caller may change the panel map while walking it.
std::vector<PlayerPanel*> HUDOverlay::panels_of(const QString& player_name) const {
  std::vector<PlayerPanel*> out;
  for (const auto& [key, panel] : m_player_panels) {
    if (key.player == player_name) out.push_back(panel);
  }
  return out;
}

Street HUDOverlay::table_street(const QString& table_name) const {
  return m_table_streets.value(table_name, Street::PREFLOP);
}

// None means there is no window to measure against: arrange_table then skips the pull over the
// table and the overlap check, and fit_to_table lifts the width limit.
std::optional<TableInfo> HUDOverlay::window_of(const QString& table_name) const {
  if (table_name.isEmpty()) return std::nullopt;
  const TableInfo* info = m_table_index.get(table_name);
  if (!info) return std::nullopt;
  return *info;
}

// Counts recorded seats, not panels, so players whose table window is not detected count too. With
// three seats at A and two at B, "A" gives 3 and the empty name gives 5.
int HUDOverlay::players_at(const QString& table_name) const {
  if (table_name.isEmpty()) return static_cast<int>(m_seat_map.size());
  int n = 0;
  for (const auto& [key, _] : m_seat_map) n += key.table == table_name ? 1 : 0;
  return n;
}

// The result is in screen coordinates. A player without a recorded seat is placed as if at seat 1.
QPoint HUDOverlay::panel_position(const PanelKey& key) const {
  const int seat = m_seat_map.value(key, 1);
  return m_pos_mgr->_get_panel_position(seat, key.table, window_of(key.table),
                                        players_at(key.table));
}

// The panel is configured, entered in the map and arranged before it is shown, so it appears at
// its final place instead of jumping there.
PlayerPanel* HUDOverlay::create_panel(const PanelKey& key, int seat) {
  auto* panel =
      new PlayerPanel(key.player, this, std::nullopt, false, std::nullopt, HUD_WINDOW_FLAGS);
  make_hud_window(panel, windowOpacity());
  // The click handler holds a guarded pointer, which turns null if the panel is destroyed.
  QPointer<PlayerPanel> guard(panel);
  connect(panel, &PlayerPanel::stat_activated, this,
          [this, guard](const QString& player, const QString& name) {
            on_stat_clicked(player, name, guard.data());
          });
  // Panel signals carry only the player's name. The table is captured by value to tell apart the
  // panels of one player at several tables.
  const QString table = key.table;
  connect(panel, &PlayerPanel::panel_moved, this,
          [this, table](const QString& player, int x, int y) {
            // A panel window reports where it stands on the screen.
            const QPoint local = to_local(QPoint(x, y));
            save_player_position(player, local.x(), local.y(), table);
          });
  connect(panel, &PlayerPanel::filter_changed, this,
          [this, table](const QString& player, int count) {
            emit player_filter_changed(player, count, table);
          });
  const QPoint screen = panel_position(key);
  const QPoint local = to_local(screen);
  panel->move(screen);
  // arrange_table works from the map, so the new panel has to be in it first.
  m_player_panels.insert_or_assign(key, panel);
  arrange_table(key.table);
  panel->show();
  // Starts the grace period for a table not seen so far; without an entry the next poll would
  // treat the panel as stale at once. An existing entry is kept, so further panels do not extend
  // the period.
  if (!m_table_seen_at.contains(key.table)) m_table_seen_at.insert(key.table, Clock::now());
  panel->set_street(table_street(key.table));
  VLOG_DEBUG(log(), "Panel CREATED: {} seat={} table='{}' screen=({}, {}) local=({}, {})",
             text(key.player), seat, text(key.table), screen.x(), screen.y(), local.x(),
             local.y());
  _schedule_mask_update();
  return panel;
}

void HUDOverlay::add_or_update_player(int seat, const QString& player_name,
                                      const QString& table_name, const PanelStats& stats) {
  try {
    if (table_name.isEmpty()) {
      // A hand without table line: the values go to the player's panels,
      // else to his last table.
      const auto panels = panels_of(player_name);
      for (PlayerPanel* panel : panels) panel->update_stats(stats);
      if (!panels.empty()) return;
    }
    // If the player has no last table either, the name stays empty and the panel is keyed under
    // the empty table.
    const QString table =
        table_name.isEmpty() ? m_player_table.value(player_name, QString()) : table_name;
    const PanelKey key{table, player_name};
    // Recorded before the early return below, so the seat and the player count are right even
    // while the table gets no panel.
    m_seat_map.insert_or_assign(key, seat);
    if (!table_name.isEmpty()) m_player_table.insert_or_assign(player_name, table_name);

    // Once some window is detected, hands from tables outside the index neither create nor update
    // a panel. With only A in the index, a hand at B stops here; with an empty index, B gets its
    // panel.
    if (!table.isEmpty() && !m_table_index.empty() && !m_table_index.contains(table)) return;
    PlayerPanel* panel = this->panel(key.table, key.player);
    if (!panel) panel = create_panel(key, seat);
    // Measured after a possible creation, so the comparison covers just the effect of the new
    // street and values.
    const QSize before = panel->size();
    panel->set_street(table_street(key.table));
    panel->update_stats(stats);
    // New values can change the panel's size: its table's panels are placed
    // again and the input area follows.
    if (panel->size() != before) arrange_table(key.table);
    _schedule_mask_update();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "[HUD] Errore aggiornamento pannello {}: {}", text(player_name), e.what());
  }
}

// The key must not refer into the maps erased from here; callers pass keys from their own copied
// list.
void HUDOverlay::drop_panel(const PanelKey& key) {
  if (PlayerPanel* const* found = m_player_panels.get(key)) {
    PlayerPanel* panel = *found;
    // The panel leaves the map first, so no later pass finds it. deleteLater postpones the
    // destruction until the event loop runs, because the call may come from inside one of the
    // panel's own signals; hide takes it off the screen meanwhile.
    m_player_panels.erase(key);
    panel->hide();
    panel->deleteLater();
  }
  m_seat_map.erase(key);
  // The last table is forgotten only if it is the one being dropped: a player last seen at B keeps
  // B when his panel at A goes.
  if (m_player_table.value(key.player, QString()) == key.table) m_player_table.erase(key.player);
  VLOG_DEBUG(log(), "[HUD] Panel REMOVED: {} (table '{}')", text(key.player), text(key.table));
}

void HUDOverlay::remove_player(const QString& player_name, const QString& table_name) {
  // Keys are collected first, because drop_panel erases from the maps being walked.
  std::vector<PanelKey> keys;
  for (const auto& [key, _] : m_seat_map) {
    if (key.player == player_name && (table_name.isEmpty() || key.table == table_name)) {
      keys.push_back(key);
    }
  }
  // Adds panels that have no seat entry; the seat check keeps a key from being listed twice.
  for (const auto& [key, _] : m_player_panels) {
    if (key.player == player_name && (table_name.isEmpty() || key.table == table_name) &&
        !m_seat_map.contains(key)) {
      keys.push_back(key);
    }
  }
  for (const auto& key : keys) drop_panel(key);
  // The last table may name a table where he has neither seat nor panel, which drop_panel would
  // not have cleared.
  if (table_name.isEmpty()) m_player_table.erase(player_name);
  _schedule_mask_update();
}

void HUDOverlay::_remove_panels_for_tables(const std::set<QString>& table_names) {
  std::vector<PanelKey> keys;
  for (const auto& [key, _] : m_player_panels) {
    if (table_names.contains(key.table)) keys.push_back(key);
  }
  for (const auto& key : keys) drop_panel(key);
  if (!keys.empty()) _schedule_mask_update();
}

// Arranging one table places all its panels, so each table name is collected once.
void HUDOverlay::_reposition_all_panels() {
  std::vector<QString> tables;
  for (const auto& [key, _] : m_player_panels) {
    if (std::find(tables.begin(), tables.end(), key.table) == tables.end()) tables.push_back(key.table);
  }
  for (const QString& table : tables) arrange_table(table);
  _schedule_mask_update();
}

void HUDOverlay::arrange_table(const QString& table_name) {
  std::vector<std::pair<int, PlayerPanel*>> panels;
  for (const auto& [key, panel] : m_player_panels) {
    if (key.table == table_name) panels.emplace_back(m_seat_map.value(key, 1), panel);
  }
  // A stable sort keeps panels with the same seat number in map order, so they do not swap places
  // between passes.
  std::stable_sort(panels.begin(), panels.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::optional<TableInfo> table = window_of(table_name);
  std::vector<QRect> placed;
  for (const auto& [seat, panel] : panels) {
    // The width limit comes first: it can shrink the panel, and the steps below use its size.
    fit_to_table(panel, table_name);
    QPoint at = panel_position(PanelKey{table_name, panel->player_name()});
    if (table) {
      at = over_table(at, panel->size(), *table);
      // A panel the user placed stays where he put it; the others make room
      // for the panels of the seats before them.
      if (!m_pos_mgr->has_saved_position(seat, table_name)) {
        at = clear_of(at, panel->size(), placed, *table);
      }
    }
    if (panel->pos() != at) panel->move(at);
    // Panels the user placed are recorded too, so the seats after them also make room for them.
    placed.emplace_back(at, panel->size());
  }
}

// std::clamp needs a lower bound no greater than the upper one, which the inner max guarantees
// when the panel is larger than the table. For a table at x 100 and 800 wide, a panel of 200 may
// stand at x 100 to 700; one of 900 is pinned to 100.
QPoint HUDOverlay::over_table(QPoint at, QSize size, const TableInfo& table) {
  // A seat on the table's right or bottom edge would put most of the panel,
  // with its count, pin, notes and filter, beyond the table (and often off
  // the screen): it is pulled back over the table.
  return {std::clamp(at.x(), table.x, std::max(table.x, table.x + table.w - size.width())),
          std::clamp(at.y(), table.y, std::max(table.y, table.y + table.h - size.height()))};
}

// Moves past one blocking panel at a time. A panel at y 100 in the upper half, blocked by one
// covering 120 to 199, goes to 199 + 1 + 2 = 202; the 1 is there because QRect::bottom() is the
// last row inside.
QPoint HUDOverlay::clear_of(QPoint at, QSize size, const std::vector<QRect>& placed,
                            const TableInfo& table) {
  constexpr int GAP = 2;
  // Panels in the table's upper half give way downwards, the others upwards,
  // towards the table's middle.
  const bool down = at.y() + size.height() / 2 < table.y + table.h / 2;
  QPoint candidate = at;
  // With n placed panels there are at most n + 1 checks. The limit is needed because over_table
  // can push the candidate back onto the panel it has just left.
  for (std::size_t attempt = 0; attempt <= placed.size(); ++attempt) {
    const QRect rect(candidate, size);
    const auto hit = std::find_if(placed.begin(), placed.end(),
                                  [&](const QRect& other) { return other.intersects(rect); });
    if (hit == placed.end()) return candidate;
    candidate.setY(down ? hit->bottom() + 1 + GAP : hit->top() - size.height() - GAP);
    candidate = over_table(candidate, size, table);
  }
  return at;  // no free place: the seat's own
}

void HUDOverlay::fit_to_table(PlayerPanel* panel, const QString& table_name) const {
  const std::optional<TableInfo> table = window_of(table_name);
  // The maximum is written even without a usable window, which removes a limit left from an
  // earlier, narrower one.
  panel->setMaximumWidth(table && table->w > 0 ? table->w : QWIDGETSIZE_MAX);
}

void HUDOverlay::_drop_panels_of_unseen_tables() {
  // An empty index says nothing about which tables are still in play, so no panel is judged on it.
  if (m_table_index.empty()) return;
  const Clock::time_point now = Clock::now();
  // Detected tables are stamped now, so their grace counts from the last poll that found them.
  // With a grace of 10 s and a last stamp at 0 s, a poll at 8 s keeps the panels and one at 10 s
  // drops them.
  for (const auto& [name, _] : m_table_index) m_table_seen_at.insert(name, now);
  std::set<QString> stale;
  for (const auto& [key, _] : m_player_panels) {
    if (m_table_index.contains(key.table)) continue;
    const auto seen = m_table_seen_at.constFind(key.table);
    if (seen == m_table_seen_at.constEnd() || now - *seen >= m_unseen_table_grace) {
      stale.insert(key.table);
    }
  }
  if (stale.empty()) return;
  for (const QString& table : stale) {
    VLOG_INFO(log(), "[HUD] Tavolo '{}' non rilevato: pannelli rimossi", text(table));
    // Forgetting the stamp gives the table a full new grace period if a panel is created for it
    // again.
    m_table_seen_at.remove(table);
  }
  _remove_panels_for_tables(stale);
}

// The popup closes whichever table it belongs to. The panels are arranged after the street is set,
// because that can change their size.
void HUDOverlay::on_hand_reset(const QString& table_name) {
  _close_active_popup();
  m_table_streets.insert_or_assign(table_name, Street::PREFLOP);
  for (const auto& [key, panel] : m_player_panels) {
    if (key.table != table_name) continue;
    panel->show();
    panel->set_street(Street::PREFLOP);
  }
  arrange_table(table_name);
  _schedule_mask_update();
  VLOG_DEBUG(log(), "[HUD] Nuova mano al tavolo '{}': street preflop", text(table_name));
}

void HUDOverlay::on_street_changed(const QString& table_name, Street street) {
  // Stored even when the table has no panel yet; create_panel reads it for panels that come later.
  m_table_streets.insert_or_assign(table_name, street);
  for (const auto& [key, panel] : m_player_panels) {
    if (key.table == table_name) panel->set_street(street);
  }
  // Rows show or hide by street: the panels change size.
  arrange_table(table_name);
  _schedule_mask_update();
}

// Runs from a panel's signal, so exceptions are caught here and not passed through Qt's event
// handling.
void HUDOverlay::on_stat_clicked(const QString& player_name, const QString& clicked_name,
                                 PlayerPanel* panel) {
  try {
    VLOG_INFO(log(), "Stat clicked: {} -> {}", text(player_name), text(clicked_name));
    _close_active_popup();
    if (!m_popup_dispatch) return;
    QWidget* popup = m_popup_dispatch->open_popup(panel, player_name, clicked_name);
    if (popup) {
      // The popup becomes active before popup_activated is called, so an update_active_popup made
      // from that call already reaches it.
      m_active_popup = popup;
      _schedule_mask_update();
      m_popup_dispatch->popup_activated(popup);
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "[HUD] Errore apertura popup {} / {}: {}", text(player_name),
               text(clicked_name), e.what());
  }
}

// Breakdowns that arrive with no popup open are discarded. Whether one belongs to the open popup
// is left to the layer, which gets the player and statistic with it.
void HUDOverlay::update_active_popup(const QString& player_name, const QString& stat_id,
                                     const StatBreakdown& breakdown) {
  if (!m_active_popup || !m_popup_dispatch) return;
  try {
    m_popup_dispatch->route_breakdown(m_active_popup, player_name, stat_id, breakdown);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "[HUD] Errore aggiornamento popup {} / {}: {}", text(player_name),
               text(stat_id), e.what());
  }
}

void HUDOverlay::_close_active_popup() {
  if (QWidget* popup = m_active_popup.data()) {
    // Cleared before close(), which can deliver events that lead back here; a nested call then
    // finds no popup to close again.
    m_active_popup = nullptr;
    popup->close();
  }
  m_active_popup = nullptr;
  _schedule_mask_update();
}

// Expects overlay coordinates and turns them back into screen coordinates for the position
// manager. The panel_moved handler does the opposite conversion first.
void HUDOverlay::save_player_position(const QString& player_name, int x, int y,
                                      const QString& table_name) {
  try {
    const QString table =
        table_name.isEmpty() ? m_player_table.value(player_name, QString()) : table_name;
    const PanelKey key{table, player_name};
    // An unknown seat is passed on as nullopt, not as the seat 1 that panel_position assumes.
    const int* seat = m_seat_map.get(key);
    m_pos_mgr->_save_player_position_impl(
        PanelPlacement{player_name, table, seat ? std::optional<int>(*seat) : std::nullopt,
                       window_of(table), to_screen(QPoint(x, y))});
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "[HUD] Errore salvataggio posizione {}: {}", text(player_name), e.what());
  }
}

// Panels are top-level windows, so pos() is already a screen position and is not converted.
void HUDOverlay::_save_all_positions() {
  std::vector<PanelPlacement> panels;
  for (const auto& [key, panel] : m_player_panels) {
    const int* seat = m_seat_map.get(key);
    panels.push_back(PanelPlacement{key.player, key.table,
                                    seat ? std::optional<int>(*seat) : std::nullopt,
                                    window_of(key.table), panel->pos()});
  }
  m_pos_mgr->_save_all_positions(panels);
}

void HUDOverlay::_on_lock_toggled(bool locked) {
  // The lock of one bar applies to the panels of all tables.
  for (const auto& [_, panel] : m_player_panels) panel->set_locked(locked);
  VLOG_INFO(log(), "[HUD] Pannelli {}", locked ? "bloccati" : "sbloccati");
}

// Calling it again for the same table changes nothing. The bar starts hidden because it has not
// been positioned yet.
void HUDOverlay::_create_control_bar(const QString& table_name) {
  if (m_control_bars.contains(table_name)) return;
  auto* bar = new HUDControlBar(this);
  make_hud_window(bar, windowOpacity());
  connect(bar, &HUDControlBar::lock_toggled, this, &HUDOverlay::_on_lock_toggled);
  connect(bar, &HUDControlBar::save_requested, this, &HUDOverlay::_save_all_positions);
  connect(bar, &HUDControlBar::opacity_changed, this, &HUDOverlay::set_hud_opacity);
  bar->hide();
  m_control_bars.insert_or_assign(table_name, bar);
}

void HUDOverlay::_destroy_control_bar(const QString& table_name) {
  HUDControlBar* const* found = m_control_bars.get(table_name);
  if (!found) return;
  // Copied out first, since found points into the map entry that the next line erases.
  HUDControlBar* bar = *found;
  m_control_bars.erase(table_name);
  bar->hide();
  bar->deleteLater();
  _schedule_mask_update();
}

void HUDOverlay::_reposition_control_bar_on(HUDControlBar* bar, const TableInfo& table) {
  const QPoint local = to_local(QPoint(table.x, table.y));
  // The size hint is used because a bar that has not been shown may not have its final width yet.
  const int width = bar->sizeHint().width();
  // Floor division: a window left of the overlay has negative local x.
  const int span = table.w - width;
  // Halves downwards for both signs: a span of 601 gives 300, and -105 gives -(106 / 2) = -53
  // where plain division would give -52.
  const int half = span >= 0 ? span / 2 : -((-span + 1) / 2);
  const int x = local.x() + half;
  const int y = local.y() + 4;
  // The limits are those of the overlay, not of the table: a bar for a window partly beyond the
  // left or top edge of the desktop is held at that edge.
  bar->move(to_screen(QPoint(std::max(0, x), std::max(0, y))));
}

void HUDOverlay::set_hud_opacity(double opacity) {
  // The overlay's own value also serves as the stored setting that later panels and bars copy.
  setWindowOpacity(opacity);
  for (const auto& [_, panel] : m_player_panels) panel->setWindowOpacity(opacity);
  for (const auto& [_, bar] : m_control_bars) bar->setWindowOpacity(opacity);
  _schedule_mask_update();
}

void HUDOverlay::_schedule_mask_update() {
  // Restarting a running timer would push the pass back with each request, and a steady stream
  // could postpone it without end. It therefore fires 50 ms after the first request.
  if (!m_mask_coalesce_timer.isActive()) m_mask_coalesce_timer.start();
}

void HUDOverlay::_apply_mask() {
  // The overlay window itself never draws or takes input: each panel, bar
  // and popup is a window of its own, so the display server lets every
  // click outside them through and repaints what they uncover. An empty
  // mask would mean "no mask" (the whole desktop taking clicks): a rectangle
  // outside the window leaves the window without any area.
  if (!m_mask_set) {
    setMask(QRegion(-1, -1, 1, 1));
    m_mask_set = true;
  }
  // frameGeometry() of a top-level window is in screen coordinates, while the recorded rectangles
  // are relative to the overlay.
  const auto local_rect = [this](const QWidget* widget) {
    const QRect frame = widget->frameGeometry();
    return QRect(to_local(frame.topLeft()), frame.size());
  };
  std::vector<QRect> rects;
  for (const auto& [_, panel] : m_player_panels) {
    if (panel->isVisible()) rects.push_back(local_rect(panel));
  }
  if (QWidget* popup = m_active_popup.data(); popup && popup->isVisible()) {
    rects.push_back(local_rect(popup));
  }
  for (const auto& [_, bar] : m_control_bars) {
    if (bar->isVisible()) rects.push_back(local_rect(bar));
  }
  m_current_mask_rects = std::move(rects);
  // Also sends the moves, shows and hides that callers made before they requested this pass.
  flush_display();
}

// The window raised last ends on top, so the order is panels, bars, popup. With no visible panel
// nothing is raised, not even a bar.
void HUDOverlay::keep_on_top() {
  bool raised = false;
  for (const auto& [_, panel] : m_player_panels) {
    if (!panel->isVisible()) continue;
    panel->raise();
    raised = true;
  }
  if (!raised) return;
  for (const auto& [_, bar] : m_control_bars) {
    if (bar->isVisible()) bar->raise();
  }
  // The open popup stays above the panels it was opened from.
  if (QWidget* popup = m_active_popup.data(); popup && popup->isVisible()) popup->raise();
  flush_display();
}

void HUDOverlay::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Clear mode sets the pixels fully transparent; painting a transparent colour in the default
  // mode would leave the old ones as they are.
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.fillRect(event->rect(), Qt::transparent);
}

void HUDOverlay::closeEvent(QCloseEvent* event) {
  _close_active_popup();
  // Panels and bars are windows of their own: closing the overlay does not
  // take them off the screen by itself.
  for (const auto& [_, panel] : m_player_panels) panel->hide();
  for (const auto& [_, bar] : m_control_bars) bar->hide();
  flush_display();
  if (m_filter_installed) {
    qApp->removeEventFilter(this);
    m_filter_installed = false;
  }
  // Stopped after the popup is closed, because closing it starts the coalescing timer again.
  for (QTimer* timer :
       {&m_detection_timer, &m_mask_timer, &m_raise_timer, &m_mask_coalesce_timer}) {
    if (timer->isActive()) timer->stop();
  }
  event->accept();
}

// Returning false lets the event go on to its receiver. That is also the answer when the layer
// throws, so a failing popup does not block input to the rest of the application.
bool HUDOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (!m_popup_dispatch) return false;
  try {
    return m_popup_dispatch->filter_application_event(watched, event);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "[HUD] Errore filtro eventi: {}", e.what());
    return false;
  }
}

}  // namespace velmarn
