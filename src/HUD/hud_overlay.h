#pragma once

// The live HUD over the poker tables: a PlayerPanel per opponent and table, a
// control bar per detected table window and at most one popup. Each of them
// is a frameless, always-on-top window of its own, shown without taking the
// focus, so the display server lets every click outside them reach the poker
// client below and repaints whatever they uncover when they move or close.
// The overlay window itself spans the virtual desktop (the frame of the
// panels' coordinates) but has no area on the screen. Everything here runs
// on the GUI thread.

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "HUD/_overlay_position_manager.h"
#include "HUD/hud_stats_engine.h"
#include "HUD/street_detector.h"
#include "HUD/table_detector.h"
#include "shared/ordered_map.h"

namespace velmarn {

class HUDControlBar;
class HUDOverlay;
class PlayerPanel;
class _OverlayTableTracker;

// A panel is one player at one table: a regular who sits at two of the
// user's tables has a panel over each.
struct PanelKey {
  QString table;
  QString player;
  friend bool operator==(const PanelKey&, const PanelKey&) = default;
};

struct PanelKeyHash {
  std::size_t operator()(const PanelKey& key) const noexcept {
    return qHash(key.table) * 1000003u ^ qHash(key.player);
  }
};

struct QStringHash {
  std::size_t operator()(const QString& text) const noexcept { return qHash(text); }
};

// Table name -> its window.
using TableIndex = OrderedMap<QString, TableInfo, QStringHash>;

// The popup layer of the overlay: which popup a click opens and what reaches
// it. The overlay owns the one active popup, closes it (new click, new hand,
// its own close) and routes events to the layer.
class OverlayPopupDispatch {
 public:
  virtual ~OverlayPopupDispatch() = default;
  // A click on `panel` (a statistic id, a click code or "NOTES"); the previous
  // popup is already closed. Returns the popup it opened and showed, or none.
  virtual QWidget* open_popup(PlayerPanel* panel, const QString& player_name,
                              const QString& clicked_name) = 0;
  // A loaded breakdown while `popup` is the active popup.
  virtual void route_breakdown(QWidget* popup, const QString& player_name,
                               const QString& stat_id, const StatBreakdown& breakdown) = 0;
  // Every event of the application while the overlay is open; true swallows it.
  virtual bool filter_application_event(QObject* /*watched*/, QEvent* /*event*/) {
    return false;
  }
  // `popup`, just returned by open_popup, is now the active popup.
  virtual void popup_activated(QWidget* /*popup*/) {}
};

// The statistics whose click opens a multi popup when the layout gives the
// statistic no popup configuration; the hand replayer uses them too.
struct MultiStatGroup {
  std::string_view key;
  std::string_view title;  // empty: the key's display label
  std::vector<std::string_view> stat_ids;
};
extern const std::vector<MultiStatGroup> MULTI_STAT_GROUPS;
// The title and statistics of the group of that key; none when it is none.
std::optional<std::pair<QString, QStringList>> multi_stat_group(std::string_view stat_id);

class HUDOverlay : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int MASK_COALESCE_MS = 50;
  static constexpr int MASK_REFRESH_MS = 500;
  static constexpr int RAISE_MS = 1000;
  static constexpr int DETECTION_MS = 2000;
  // A panel whose table window has not been seen for this long, while other
  // tables are, belongs to no table in play (an old file of the initial
  // load, a table closed before the HUD started) and is removed.
  static constexpr std::chrono::seconds UNSEEN_TABLE_GRACE{10};

  explicit HUDOverlay(QWidget* parent = nullptr);
  ~HUDOverlay() override;

  // The layer that opens popups (none: clicks open nothing).
  void set_popup_dispatch(std::unique_ptr<OverlayPopupDispatch> dispatch);

  // Creates or updates the panel of a player at a table ("" for a hand
  // without table line: the player's last table).
  void add_or_update_player(int seat, const QString& player_name, const QString& table_name,
                            const PanelStats& stats);
  // Removes the player's panel at that table; "" removes all of his panels.
  void remove_player(const QString& player_name, const QString& table_name = QString());
  void update_active_popup(const QString& player_name, const QString& stat_id,
                           const StatBreakdown& breakdown);
  void on_hand_reset(const QString& table_name);
  void on_street_changed(const QString& table_name, velmarn::Street street);

  // A click of a panel, once per click (press and release are one).
  void on_stat_clicked(const QString& player_name, const QString& clicked_name,
                       PlayerPanel* panel = nullptr);
  void save_player_position(const QString& player_name, int x, int y,
                            const QString& table_name = QString());
  void _close_active_popup();
  QWidget* active_popup() const { return m_active_popup; }

  // Read by the HUD manager and the tests.
  const OrderedMap<PanelKey, PlayerPanel*, PanelKeyHash>& player_panels() const {
    return m_player_panels;
  }
  PlayerPanel* panel(const QString& table_name, const QString& player_name) const;
  std::vector<PlayerPanel*> panels_of(const QString& player_name) const;
  const OrderedMap<PanelKey, int, PanelKeyHash>& _seat_map() const { return m_seat_map; }
  const OrderedMap<QString, QString, QStringHash>& _player_table() const { return m_player_table; }
  const TableIndex& _table_index() const { return m_table_index; }
  const std::vector<TableInfo>& _detected_tables() const { return m_detected_tables; }
  const OrderedMap<QString, HUDControlBar*, QStringHash>& _control_bars() const { return m_control_bars; }
  Street table_street(const QString& table_name) const;
  const std::vector<QRect>& _current_mask_rects() const { return m_current_mask_rects; }
  _OverlayPositionManager& position_manager() { return *m_pos_mgr; }
  _OverlayTableTracker& table_tracker() { return *m_table_tracker; }

  // Table tracking (the tracker calls these).
  void _reposition_all_panels();
  void _remove_panels_for_tables(const std::set<QString>& table_names);
  void _schedule_mask_update();
  void _create_control_bar(const QString& table_name);
  void _destroy_control_bar(const QString& table_name);
  void _reposition_control_bar_on(HUDControlBar* bar, const TableInfo& table);
  QTimer& _mask_timer() { return m_mask_timer; }
  QTimer& _raise_timer() { return m_raise_timer; }
  QTimer& _detection_timer() { return m_detection_timer; }
  QTimer& _mask_coalesce_timer() { return m_mask_coalesce_timer; }

  void _on_lock_toggled(bool locked);
  // The control bars' opacity, for the overlay and every panel and bar.
  void set_hud_opacity(double opacity);
  // Removes the panels of tables that are not detected and have not been
  // for UNSEEN_TABLE_GRACE, when some table is detected (the table poll).
  void _drop_panels_of_unseen_tables();
  void _set_unseen_table_grace(std::chrono::milliseconds grace) { m_unseen_table_grace = grace; }
  void _save_all_positions();
  // The mask now, without waiting for the coalescing timer.
  void _apply_mask();

 signals:
  void request_detailed_stats(const QString& player_name, const QString& stat_id);
  // A panel's player-count choice (0 for "Overall"), with the panel's table.
  void player_filter_changed(const QString& player_name, int player_count,
                             const QString& table_name);
  void table_appeared(const QString& table_name, qulonglong hwnd);
  void table_disappeared(const QString& table_name);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class _OverlayTableTracker;

  using Clock = std::chrono::steady_clock;

  PlayerPanel* create_panel(const PanelKey& key, int seat);
  // A panel is never wider than its table window.
  void fit_to_table(PlayerPanel* panel, const QString& table_name) const;
  // Places the panels of one table at their seats, in seat order: each over
  // its table window, and clear of the panels placed before it unless the
  // user placed it himself.
  void arrange_table(const QString& table_name);
  static QPoint over_table(QPoint at, QSize size, const TableInfo& table);
  static QPoint clear_of(QPoint at, QSize size, const std::vector<QRect>& placed,
                         const TableInfo& table);
  void drop_panel(const PanelKey& key);
  std::optional<TableInfo> window_of(const QString& table_name) const;
  int players_at(const QString& table_name) const;
  QPoint panel_position(const PanelKey& key) const;
  QPoint to_local(const QPoint& screen) const { return screen - geometry().topLeft(); }
  QPoint to_screen(const QPoint& local) const { return local + geometry().topLeft(); }
  void keep_on_top();

  OrderedMap<PanelKey, PlayerPanel*, PanelKeyHash> m_player_panels;
  OrderedMap<PanelKey, int, PanelKeyHash> m_seat_map;
  OrderedMap<QString, QString, QStringHash> m_player_table;
  std::vector<TableInfo> m_detected_tables;
  TableIndex m_table_index;
  OrderedMap<QString, Street, QStringHash> m_table_streets;
  OrderedMap<QString, HUDControlBar*, QStringHash> m_control_bars;
  std::vector<QRect> m_current_mask_rects;
  // When each table name was last in the index (or got its first panel).
  QHash<QString, Clock::time_point> m_table_seen_at;
  std::chrono::milliseconds m_unseen_table_grace = UNSEEN_TABLE_GRACE;
  bool m_mask_set = false;
  QPointer<QWidget> m_active_popup;
  std::unique_ptr<OverlayPopupDispatch> m_popup_dispatch;
  bool m_filter_installed = false;

  QTimer m_mask_coalesce_timer;
  QTimer m_mask_timer;
  QTimer m_raise_timer;
  QTimer m_detection_timer;
  std::unique_ptr<_OverlayPositionManager> m_pos_mgr;
  std::unique_ptr<_OverlayTableTracker> m_table_tracker;
};

}  // namespace velmarn
