#pragma once

// The controller of the live HUD for one hand-history folder: it owns the
// overlay over the poker tables, the tailer of the folder and one street
// detector per table window, learns who sits where from each appended hand
// (through its hand feed, on the tailer's thread) and loads the breakdowns
// that open popups ask for, each on a thread of its own.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include "HUD/_hud_hand_feed.h"
#include "HUD/hud_stats_engine.h"
#include "HUD/street_detector.h"

namespace velmarn {

class HandHistoryWatcher;
class HUDOverlay;

// Loads one statistic's breakdown for one player. It frees itself when it
// has finished; an owner that goes first only disconnects from it.
// (No leading underscore: before a capital it is reserved in C++.)
class HUDDetailedStatsLoader : public QThread {
  Q_OBJECT

 public:
  // stat_id: the id the popup asked with; the breakdown is read under its
  // registry id and handed back under the asked one.
  HUDDetailedStatsLoader(const QString& player_name, const QString& stat_id);

  const QString& player_name() const { return m_player_name; }
  const QString& stat_id() const { return m_stat_id; }

 signals:
  // Only for a breakdown whose by_position is not empty.
  void data_ready(const QString& player_name, const QString& stat_id,
                  const velmarn::StatBreakdown& breakdown);

 protected:
  void run() override;

 private:
  QString m_player_name;
  QString m_stat_id;
};

class HUDManager : public QObject {
  Q_OBJECT

 public:
  // Builds the overlay (which shows itself and polls the tables once) and
  // the tailer of the folder. Throws ValueError when the folder is missing.
  explicit HUDManager(const QString& watch_dir, QObject* parent = nullptr);
  ~HUDManager() override;

  // Shows the overlay, starts the tailer (a failure is logged, the HUD then
  // runs without live hands) and, on the next event-loop turn, the initial
  // load of the folder's last hands. Once per manager.
  void start();
  // Stops the street detectors, the tailer and the overlay; loaders still
  // running finish on their own and reach nothing.
  void stop();
  // Fetches the values of every panel again (GUI thread), after an import.
  void refresh_visible_players();

  static std::string _map_click_alias(std::string_view clicked_name);

  const QString& watch_dir() const { return m_watch_dir; }
  HUDOverlay* overlay() const { return m_overlay; }
  HandHistoryWatcher& watcher() const { return *m_watcher; }
  HUDHandFeed& feed() const { return *m_feed; }
  std::string hero_name() const { return m_feed->hero_name(); }
  std::map<std::string, int> player_count_filters() const { return m_feed->player_count_filters(); }
  std::map<std::string, int> _table_player_count() const { return m_feed->_table_player_count(); }
  std::map<std::string, std::set<std::string>> _table_players() const {
    return m_feed->_table_players();
  }
  StreetDetector* street_detector(const QString& table_name) const;
  QList<QString> street_detector_tables() const;
  // Loaders still running.
  int running_loaders() const;
  bool started() const { return m_started; }
  // Why the tailer did not start, or "" when it did (or start() was not called).
  const std::string& watcher_start_error() const { return m_watcher_error; }
  bool stopped() const { return m_stopped; }

  // Slots of the overlay's signals (GUI thread).
  void _on_detailed_stats_requested(const QString& player_name, const QString& clicked_name);
  void _on_player_filter_changed(const QString& player_name, int player_count,
                                 const QString& table_name);
  void _on_table_appeared(const QString& table_name, qulonglong hwnd);
  void _on_table_disappeared(const QString& table_name);

 signals:
  void update_ui_signal(int seat, const QString& player_name, const QString& table_name,
                        const velmarn::PanelStats& stats);
  void remove_player_signal(const QString& player_name, const QString& table_name);
  void detailed_stats_signal(const QString& player_name, const QString& stat_id,
                             const velmarn::StatBreakdown& breakdown);
  void new_hand_signal(const QString& table_name);

 private:
  void _on_new_hand(const QString& table_name);
  void start_detector(const QString& table_name, std::uintptr_t hwnd);
  void drop_detector(const QString& table_name);
  void start_loader(const QString& player_name, const QString& stat_id);
  void on_loader_data(const QString& player_name, const QString& stat_id,
                      const StatBreakdown& breakdown);
  // The panels of a player: (table, seat) from the overlay.
  std::vector<std::pair<QString, int>> panels_of(const QString& player_name) const;
  // Tells the rebuild queue which players have panels on show (none once stopped).
  void publish_shown_players() const;

  QString m_watch_dir;
  HUDOverlay* m_overlay = nullptr;
  std::unique_ptr<HUDHandFeed> m_feed;
  std::unique_ptr<HandHistoryWatcher> m_watcher;  // after the feed: it calls into it
  std::map<QString, QPointer<StreetDetector>> m_street_detectors;
  QList<QPointer<HUDDetailedStatsLoader>> m_stats_loaders;
  bool m_started = false;
  bool m_stopped = false;
  std::string m_watcher_error;
};

}  // namespace velmarn
