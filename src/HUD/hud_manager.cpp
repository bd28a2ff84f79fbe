/*
 * Runs the live HUD from the GUI thread by joining a folder tailer, a hand feed and a table
 * overlay through Qt signals. An appended hand goes from the tailer's callback into the feed,
 * whose signals are relayed by the manager to the overlay. Clicks in the overlay travel the other
 * way, into loader threads or the player-count filter, and the answers return as signals. Street
 * detectors are keyed by table name and follow the overlay's table events. The stopped flag is
 * shared by nearly all of this: once set it stays set, and work still queued checks it before
 * acting.
 */
#include "HUD/hud_manager.h"

#include <QTimer>

#include "HUD/_overlay_popup_layer.h"
#include "HUD/hud_overlay.h"
#include "HUD/panel_values.h"
#include "cache_data/rebuild_worker.h"
#include "cache_data/stats_resolver.h"
#include "config/logging_config.h"
#include "database/hand_history_watcher.h"

namespace velmarn {

namespace {

// The logger is created on the first call, not during static initialisation, and is then shared by
// the whole file.
auto& log() {
  static auto logger = get_logger("HUDManager");
  return logger;
}

}  // namespace

// ---------------------------------------------------------------------------
// HUDDetailedStatsLoader

HUDDetailedStatsLoader::HUDDetailedStatsLoader(const QString& player_name, const QString& stat_id)
    : m_player_name(player_name), m_stat_id(stat_id) {}

// Runs on the loader's own thread. The lookup uses the registry id, but the signal carries the id
// that was asked for, so the popup can recognise its answer. Exceptions are caught here because
// one leaving a thread's run() would end the process.
void HUDDetailedStatsLoader::run() {
  const std::string player = m_player_name.toStdString();
  const std::string stat = m_stat_id.toStdString();
  try {
    // Layouts may name a panel key ("fold_to_3bet"); the cache knows the id.
    const StatBreakdown breakdown = get_stats_breakdown_for_player(player, registry_stat_id(stat));
    if (!breakdown.all_empty() && !breakdown.by_position.empty()) {
      emit data_ready(m_player_name, m_stat_id, breakdown);
    } else {
      // Nothing is emitted in this case, so the popup that asked gets no answer.
      VLOG_WARNING(log(), "No breakdown data for {}/{}", player, stat);
    }
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "HUD breakdown error {}/{}: {}", player, stat, e.what());
  }
}

// ---------------------------------------------------------------------------
// HUDManager

HUDManager::HUDManager(const QString& watch_dir, QObject* parent)
    : QObject(parent), m_watch_dir(watch_dir), m_feed(std::make_unique<HUDHandFeed>()) {
  // The overlay has no Qt parent: the manager owns it through a raw pointer and must delete it
  // itself.
  m_overlay = new HUDOverlay();
  OverlayPopupLayer::install(*m_overlay);
  connect(this, &HUDManager::update_ui_signal, m_overlay, &HUDOverlay::add_or_update_player);
  connect(this, &HUDManager::remove_player_signal, m_overlay, &HUDOverlay::remove_player);
  connect(m_overlay, &HUDOverlay::request_detailed_stats, this,
          &HUDManager::_on_detailed_stats_requested);
  connect(this, &HUDManager::detailed_stats_signal, m_overlay, &HUDOverlay::update_active_popup);
  connect(m_overlay, &HUDOverlay::player_filter_changed, this,
          &HUDManager::_on_player_filter_changed);
  connect(m_overlay, &HUDOverlay::table_appeared, this, &HUDManager::_on_table_appeared);
  connect(m_overlay, &HUDOverlay::table_disappeared, this, &HUDManager::_on_table_disappeared);
  connect(this, &HUDManager::new_hand_signal, this, &HUDManager::_on_new_hand);

  // The feed emits on the tailer's thread; these hops queue its signals on
  // the GUI thread, in the order it emitted them.
  connect(m_feed.get(), &HUDHandFeed::update_ui_signal, this, &HUDManager::update_ui_signal);
  connect(m_feed.get(), &HUDHandFeed::remove_player_signal, this,
          &HUDManager::remove_player_signal);
  connect(m_feed.get(), &HUDHandFeed::new_hand_signal, this, &HUDManager::new_hand_signal);
  connect(m_feed.get(), &HUDHandFeed::initial_load_finished, this, [this] {
    VLOG_INFO(log(), "HUD initial load complete: {} panels",
              m_overlay ? m_overlay->player_panels().size() : 0);
  });

  // A constructor that throws never gets its destructor run, so the overlay has to be deleted
  // here. The feed sits in a unique_ptr and frees itself.
  try {
    m_watcher = std::make_unique<HandHistoryWatcher>(watch_dir.toStdString());
  } catch (...) {
    delete m_overlay;
    m_overlay = nullptr;
    throw;
  }
  // The callback holds a bare pointer to the feed. That holds up because members are destroyed in
  // reverse order of declaration, so the tailer goes before the feed.
  HUDHandFeed* feed = m_feed.get();
  m_watcher->on_new_content(
      [feed](const std::filesystem::path& file, std::int64_t start, std::int64_t end) {
        feed->_on_new_hand_detected(file, start, end);
      });
}

// stop() needs the overlay alive, to close it, so the delete comes after. If stop() has already
// been called, the second call returns at once.
HUDManager::~HUDManager() {
  stop();
  delete m_overlay;
}

std::string HUDManager::_map_click_alias(std::string_view clicked_name) {
  // The namespace qualifier picks the free function; without it the member would call itself
  // forever.
  return velmarn::_map_click_alias(clicked_name);
}

// A stopped manager can't be started again, and a second call does nothing even if the first
// failed to start the tailer.
void HUDManager::start() {
  if (m_started || m_stopped) return;
  m_started = true;
  m_overlay->show();
  try {
    m_watcher->start();
    VLOG_INFO(log(), "HUDManager Watcher started on {}", m_watch_dir.toStdString());
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Failed to start watcher: {}", e.what());
    m_watcher_error = e.what();
  }
  // stop() may be called before this turn of the event loop comes, hence the second look at the
  // flag. With the manager as context, the call is dropped if the manager is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (!m_stopped) m_feed->_load_initial_players_async(m_watch_dir.toStdString());
  });
}

void HUDManager::stop() {
  if (m_stopped) return;
  // Set before anything is torn down, so that slots reached from here on see it, and so that the
  // closing publish_shown_players() sends an empty list.
  m_stopped = true;
  for (auto& [table, detector] : m_street_detectors) {
    if (detector) {
      detector->stop();
      detector->deleteLater();
    }
  }
  m_street_detectors.clear();
  if (m_watcher) m_watcher->stop();
  m_feed->cancel_initial_load();
  // Running loaders finish on their own; their answers reach nothing.
  for (const auto& loader : m_stats_loaders) {
    // Only connections to the manager are cut. The loader's own link from finished to deleteLater
    // stays, and that is what frees it later.
    if (loader) disconnect(loader, nullptr, this, nullptr);
  }
  m_stats_loaders.clear();
  if (m_overlay) m_overlay->close();
  publish_shown_players();
}

// A player seated at several tables is listed once, at his first place in panel order: panels of
// Anna, Bruno, Anna give Anna, Bruno.
void HUDManager::publish_shown_players() const {
  std::vector<std::string> names;
  if (!m_stopped && m_overlay) {
    std::set<std::string> seen;
    for (const auto& [key, panel] : m_overlay->player_panels()) {
      std::string name = key.player.toStdString();
      if (seen.insert(name).second) names.push_back(std::move(name));
    }
  }
  set_rebuild_priority_players(std::move(names));
}

// A panel without an entry in the seat map is reported with seat 0.
std::vector<std::pair<QString, int>> HUDManager::panels_of(const QString& player_name) const {
  std::vector<std::pair<QString, int>> out;
  for (const auto& [key, panel] : m_overlay->player_panels()) {
    if (key.player != player_name) continue;
    const int* seat = m_overlay->_seat_map().get(key);
    out.emplace_back(key.table, seat ? *seat : 0);
  }
  return out;
}

// The panels are copied out first, so updates that reach the overlay during the fetches can't
// disturb the loop over its map.
void HUDManager::refresh_visible_players() {
  std::vector<std::pair<PanelKey, int>> panels;
  for (const auto& [key, panel] : m_overlay->player_panels()) {
    const int* seat = m_overlay->_seat_map().get(key);
    panels.emplace_back(key, seat ? *seat : 0);
  }
  // Values that must be computed live follow from the feed's pool: the GUI
  // thread reads only the cache.
  for (const auto& [key, seat] : panels) {
    m_feed->_fetch_and_emit_stats(seat, key.player.toStdString(), key.table.toStdString(), true);
  }
  VLOG_INFO(log(), "HUD refresh completed for {} players", panels.size());
}

void HUDManager::_on_player_filter_changed(const QString& player_name, int player_count,
                                           const QString& table_name) {
  try {
    const std::string player = player_name.toStdString();
    // The filter must be set before the fetches below, which are meant to use it.
    m_feed->set_player_count_filter(player, player_count);
    VLOG_INFO(log(), "Player count filter changed for {}: {}", player,
              player_count == 0 ? std::string("Overall") : std::to_string(player_count));
    // The filter is the player's: every panel of his follows it.
    auto panels = panels_of(player_name);
    // With no panel of his on show, the values are still fetched for the table the change came
    // from, with seat 0.
    if (panels.empty()) panels.emplace_back(table_name, 0);
    for (const auto& [table, seat] : panels) {
      m_feed->_fetch_and_emit_stats(seat, player, table.toStdString());
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error applying the player count filter of {}: {}", player_name.toStdString(),
               e.what());
  }
}

// The clicked name is turned into a statistic id before the loader starts, and the answer comes
// back under that id. Errors are logged here so none escapes into Qt's event loop.
void HUDManager::_on_detailed_stats_requested(const QString& player_name,
                                              const QString& clicked_name) {
  try {
    start_loader(player_name, QString::fromStdString(_map_click_alias(clicked_name.toStdString())));
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error starting detailed stats loader: {}", e.what());
  }
}

void HUDManager::start_loader(const QString& player_name, const QString& stat_id) {
  // A pointer is null once its loader has deleted itself; isFinished covers the gap between the
  // end of the thread and that deletion.
  m_stats_loaders.removeIf([](const QPointer<HUDDetailedStatsLoader>& loader) {
    return loader.isNull() || loader->isFinished();
  });
  // Created without a parent, so destroying the manager doesn't destroy a thread that is still
  // running.
  auto* loader = new HUDDetailedStatsLoader(player_name, stat_id);
  connect(loader, &HUDDetailedStatsLoader::data_ready, this, &HUDManager::on_loader_data);
  connect(loader, &QThread::finished, loader, &QObject::deleteLater);
  m_stats_loaders.append(loader);
  loader->start();
}

void HUDManager::on_loader_data(const QString& player_name, const QString& stat_id,
                                const StatBreakdown& breakdown) {
  // An answer already queued when stop() disconnected the loader can still arrive, and ends here.
  if (m_stopped) return;
  if (breakdown.by_position.empty()) {
    VLOG_WARNING(log(), "No breakdown data for {}/{}", player_name.toStdString(),
                 stat_id.toStdString());
    return;
  }
  // The player and statistic travel with the answer, so the overlay hands it
  // only to the popup that asked for it.
  emit detailed_stats_signal(player_name, stat_id, breakdown);
}

int HUDManager::running_loaders() const {
  int n = 0;
  for (const auto& loader : m_stats_loaders) {
    if (loader && loader->isRunning()) ++n;
  }
  return n;
}

// Arrives through the event loop after the feed emitted it, so the manager may have stopped
// meanwhile. A table with a live detector is put back to preflop; one without gets a detector if
// the overlay knows its window.
void HUDManager::_on_new_hand(const QString& table_name) {
  try {
    if (m_stopped) return;
    // The hand's panels are in place: their players go first in the rebuild queue.
    publish_shown_players();
    m_overlay->on_hand_reset(table_name);
    if (StreetDetector* detector = street_detector(table_name)) {
      detector->force_street(Street::PREFLOP);
      return;
    }
    // Reached with a known table only when its entry holds a null pointer; such a table is not
    // given another detector.
    if (m_street_detectors.count(table_name)) return;
    // Tables open before the overlay existed get their detector here.
    if (const TableInfo* table = m_overlay->_table_index().get(table_name); table && table->hwnd != 0)
      start_detector(table_name, table->hwnd);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "[HUDManager] new hand of '{}': {}", table_name.toStdString(), e.what());
  }
}

void HUDManager::_on_table_appeared(const QString& table_name, qulonglong hwnd) {
  try {
    if (!m_stopped) start_detector(table_name, static_cast<std::uintptr_t>(hwnd));
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "[HUDManager] table '{}': {}", table_name.toStdString(), e.what());
  }
}

// Dropping the entry lets a table that appears again under the same name get a fresh detector.
void HUDManager::_on_table_disappeared(const QString& table_name) {
  drop_detector(table_name);
  publish_shown_players();
}

// At most one detector per table name: a second call for a known table is ignored, even if the
// window handle differs.
void HUDManager::start_detector(const QString& table_name, std::uintptr_t hwnd) {
  if (m_street_detectors.count(table_name)) return;
  if (hwnd == 0) {
    VLOG_DEBUG(log(), "[HUDManager] Tavolo '{}' senza hwnd \u2014 detector non avviato",
               table_name.toStdString());
    return;
  }
  auto* detector = new StreetDetector(hwnd, this);
  // The signal carries only the street, so the table name is captured alongside. Connecting before
  // start() means no early change is missed.
  connect(detector, &StreetDetector::street_changed, m_overlay,
          [overlay = QPointer<HUDOverlay>(m_overlay), table_name](Street street) {
            if (overlay) overlay->on_street_changed(table_name, street);
          });
  detector->start();
  // Kept also when its start was refused, so it is not tried at every hand.
  m_street_detectors[table_name] = detector;
  VLOG_INFO(log(), "[HUDManager] StreetDetector avviato per '{}' (hwnd={})",
            table_name.toStdString(), hwnd);
}

// Does nothing for an unknown table. deleteLater leaves the deletion to the event loop, so signals
// being handled can finish first.
void HUDManager::drop_detector(const QString& table_name) {
  auto it = m_street_detectors.find(table_name);
  if (it == m_street_detectors.end()) return;
  if (it->second) {
    it->second->stop();
    it->second->deleteLater();
  }
  m_street_detectors.erase(it);
}

// Returns null both for a table without an entry and for an entry whose detector no longer exists.
StreetDetector* HUDManager::street_detector(const QString& table_name) const {
  auto it = m_street_detectors.find(table_name);
  return it == m_street_detectors.end() ? nullptr : it->second.data();
}

// Lists every table with an entry, including those whose detector did not start, in the map's key
// order.
QList<QString> HUDManager::street_detector_tables() const {
  QList<QString> out;
  for (const auto& [table, detector] : m_street_detectors) out << table;
  return out;
}

}  // namespace velmarn
