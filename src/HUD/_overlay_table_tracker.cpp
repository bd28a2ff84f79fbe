/*
 * Compares each listing of table windows with the index of the poll before and drives the overlay
 * from the difference. The current windows and their index by name live in the host, which this
 * class updates before it calls the host's methods. A poll that throws empties both but sets the
 * old index aside, so the next good poll can still report tables that closed meanwhile.
 */
#include "HUD/_overlay_table_tracker.h"

#include <QRegularExpression>
#include <exception>

#include "HUD/hud_control_bar.h"
#include "HUD/hud_overlay.h"
#include "config/logging_config.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("HUD.tables");
  return logger;
}

bool same_rect(const TableInfo& a, const TableInfo& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace

// "Uno [A] - 5/10" becomes "Uno  - 5/10" and then "Uno"; the last trim removes the space the
// bracket group left behind.
QString _extract_table_name(const QString& title) {
  static const QRegularExpression BRACKETS(QStringLiteral("\\[[^\\]]*\\]"));
  QString cleaned = title;
  cleaned.remove(BRACKETS);
  cleaned = cleaned.trimmed();
  const qsizetype cut = cleaned.indexOf(QStringLiteral(" - "));
  if (cut >= 0) cleaned = cleaned.left(cut);
  return cleaned.trimmed();
}

_OverlayTableTracker::_OverlayTableTracker(HUDOverlay& host)
    : m_host(host), m_detect([] { return detect_poker_tables(); }) {}

void _OverlayTableTracker::_detect_table() {
  try {
    poll();
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "[HUD] Errore rilevamento tavolo: {}", e.what());
    // Adds to the saved index instead of replacing it: on a second failure in a row the host's
    // index is already empty, and replacing would lose the tables.
    for (const auto& [name, info] : m_host.m_table_index) {
      m_index_before_failure.insert_or_assign(name, info);
    }
    m_host.m_detected_tables.clear();
    m_host.m_table_index.clear();
  }
}

void _OverlayTableTracker::poll() {
  std::vector<TableInfo> tables = m_detect();
  const bool had_windows = !m_host.m_detected_tables.empty();

  TableIndex index;
  // If two windows share a name, the later one wins. Windows without a name stay in the detected
  // list but get no index entry.
  for (const TableInfo& table : tables) {
    const QString name = velmarn::_extract_table_name(QString::fromStdString(table.title));
    if (!name.isEmpty()) index.insert_or_assign(name, table);
  }

  // After failed polls the tables known before them count as old names too.
  TableIndex old_index = std::move(m_index_before_failure);
  // A moved-from container has no guaranteed content, so it is emptied explicitly.
  m_index_before_failure.clear();
  for (const auto& [name, info] : m_host.m_table_index) old_index.insert_or_assign(name, info);

  bool moved = false;
  std::vector<QString> appeared;
  for (const auto& [name, info] : index) {
    if (const TableInfo* before = old_index.get(name)) {
      moved = moved || !same_rect(*before, info);
    }
    // Tested against the host's index, which is empty after a failed poll, so tables that are
    // still open count as appeared again.
    if (!m_host.m_table_index.contains(name)) appeared.push_back(name);
  }
  std::vector<QString> closed;
  for (const auto& [name, _] : old_index) {
    if (!index.contains(name)) closed.push_back(name);
  }

  m_host.m_detected_tables = std::move(tables);
  m_host.m_table_index = index;

  if (!m_host.m_detected_tables.empty()) {
    if (!had_windows) {
      // Starting a running QTimer would restart its interval, hence the check.
      if (!m_host.m_mask_timer.isActive()) m_host.m_mask_timer.start();
      if (!m_host.m_raise_timer.isActive()) m_host.m_raise_timer.start();
    }
    // The last condition covers windows that return while panels already exist, even when no title
    // yields a name.
    if (!appeared.empty() || moved || (!had_windows && !m_host.m_player_panels.empty())) {
      m_host._reposition_all_panels();
    }
    for (const QString& name : appeared) {
      m_host._create_control_bar(name);
      const TableInfo* info = index.get(name);
      emit m_host.table_appeared(name, static_cast<qulonglong>(info ? info->hwnd : 0));
    }
    for (const auto& [name, info] : index) {
      if (HUDControlBar* const* bar = m_host.m_control_bars.get(name)) {
        m_host._reposition_control_bar_on(*bar, info);
        (*bar)->show();
      }
    }
    m_host._drop_panels_of_unseen_tables();
    m_host._schedule_mask_update();
  } else {
    m_host.m_mask_timer.stop();
    m_host.m_raise_timer.stop();
    // Bars are only hidden here; those of closed tables are destroyed below.
    for (const auto& [_, bar] : m_host.m_control_bars) bar->hide();
    m_host._schedule_mask_update();
  }

  if (!closed.empty()) {
    m_host._remove_panels_for_tables(std::set<QString>(closed.begin(), closed.end()));
    for (const QString& name : closed) {
      m_host._destroy_control_bar(name);
      m_host.m_table_streets.erase(name);
      // Emitted after the host has dropped the table's panels, bar and street entry, so directly
      // connected receivers find them gone.
      emit m_host.table_disappeared(name);
    }
  }
}

}  // namespace velmarn
