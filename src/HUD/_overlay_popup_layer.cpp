/*
 * Chooses, opens and feeds the popup for a clicked panel value, and closes it on Escape or a press
 * outside. open_popup resolves the click to a popup kind, builds and places the widget, and holds
 * back the breakdown requests it needs. They go out through the overlay's signal when
 * popup_activated is called with that same popup, and route_breakdown hands the answers to it. The
 * held requests, their player and the requesting popup are shared state, replaced at each opening.
 */
#include "HUD/_overlay_popup_layer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <utility>

#include "HUD/dimensional_popup.h"
#include "HUD/multi_stat_popup.h"
#include "HUD/notes_editor.h"
#include "HUD/panel_values.h"
#include "HUD/player_panel.h"
#include "HUD/stat_popup.h"
#include "HUD/tile_popup.h"
#include "config/logging_config.h"
#include "database/multi_template_storage.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("HUD.overlay");
  return logger;
}

const QPoint POPUP_OFFSET(10, 10);

QString qtext(const std::string& text) {
  return QString::fromStdString(text);
}

QString label_of(const std::string& stat_id) {
  return qtext(get_label(stat_id));
}

std::string text_entry(const nlohmann::ordered_json& config, const char* key) {
  // A missing key and a value that is not a string both give "", which the callers treat as not
  // configured.
  const auto it = config.find(key);
  return it != config.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Layouts and templates may name values by their panel keys ("AF",
// "fold_to_3bet"); breakdowns, sizes and sample hands exist under the
// registry ids.
QStringList registry_ids(const std::vector<std::string>& ids) {
  QStringList out;
  for (const auto& id : ids) out << qtext(registry_stat_id(id));
  return out;
}

// A window of the popup's own, such as a combo's open list: presses there
// lie outside the popup's frame but belong to it.
bool in_window_of(const QWidget* widget, const QWidget* popup) {
  const QWidget* window = widget->window();
  if (window == popup) return false;
  // An open combo list is a window whose parent chain leads through the combo to the popup, so the
  // walk upwards finds it. The popup's own window is answered with false before this, which leaves
  // it to the caller's frame test.
  for (const QObject* o = window; o; o = o->parent()) {
    if (o == popup) return true;
  }
  return false;
}

}  // namespace

OverlayPopupLayer::OverlayPopupLayer(HUDOverlay& overlay) : m_overlay(overlay) {}

void OverlayPopupLayer::install(HUDOverlay& overlay) {
  // The overlay takes ownership of the layer, while the layer keeps only a reference back to it.
  overlay.set_popup_dispatch(std::make_unique<OverlayPopupLayer>(overlay));
}

std::vector<std::string> OverlayPopupLayer::_resolve_multi_template(
    const std::string& template_name) {
  if (const auto it = m_multi_template_cache.find(template_name);
      it != m_multi_template_cache.end()) {
    return it->second;
  }
  std::vector<std::string> ids;
  try {
    if (const auto tmpl = get_multi_template(template_name)) ids = tmpl->stat_ids;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Risoluzione template multi '{}' fallita ({})", template_name, e.what());
    ids.clear();
  }
  // An unknown template or a failed read is stored too, as an empty list, so later lookups of the
  // name find that entry and neither read the storage nor log again.
  m_multi_template_cache.emplace(template_name, ids);
  return ids;
}

// The panel's own configuration comes first: when it holds an object for the name, that object
// alone decides, and the built-in groups are not consulted even if its "popup" value is unknown. A
// "tile" entry without a template name likewise gives the default result.
ResolvedPopup OverlayPopupLayer::_resolve_popup_type(const PlayerPanel* panel,
                                                     const std::string& name) {
  ResolvedPopup out;
  if (panel) {
    const auto config = panel->get_popup_config(name);
    if (config && config->is_object()) {
      const std::string popup = text_entry(*config, "popup");
      if (popup == "multi") {
        out.kind = PopupKind::MULTI;
        const std::string tmpl = text_entry(*config, "template_name");
        // A named template wins over an inline list: "sub_stat_ids" and "title" are read only
        // without one, and the popup is then titled with the clicked value's label. A template
        // that resolves to nothing still gives a MULTI popup, with an empty list.
        if (!tmpl.empty()) {
          out.stat_ids = registry_ids(_resolve_multi_template(tmpl));
          out.title = label_of(name);
        } else {
          std::vector<std::string> subs;
          const auto it = config->find("sub_stat_ids");
          if (it != config->end() && it->is_array()) {
            for (const auto& id : *it) {
              if (id.is_string()) subs.push_back(id.get<std::string>());
            }
          }
          out.stat_ids = registry_ids(subs);
          const std::string title = text_entry(*config, "title");
          out.title = title.empty() ? label_of(name) : qtext(title);
        }
        return out;
      }
      if (popup == "dimensional") {
        out.kind = PopupKind::DIMENSIONAL;
        return out;
      }
      if (popup == "tile") {
        const std::string tmpl = text_entry(*config, "template_name");
        if (!tmpl.empty()) {
          out.kind = PopupKind::TILE;
          out.template_name = qtext(tmpl);
        }
        return out;
      }
      return out;
    }
  }
  // Reached without a panel, or when the panel has no configuration object for this name.
  if (auto group = multi_stat_group(name)) {
    out.kind = PopupKind::MULTI;
    out.title = group->first;
    out.stat_ids = group->second;
  }
  return out;
}

QWidget* OverlayPopupLayer::open_popup(PlayerPanel* panel, const QString& player_name,
                                       const QString& clicked_name) {
  // Requests of an earlier popup that was never activated are dropped here, before any return, so
  // they cannot be sent for the new one. The notes editor asks for no breakdowns and leaves both
  // empty.
  m_requesting_popup = nullptr;
  m_requests.clear();
  const QPoint at = QCursor::pos() + POPUP_OFFSET;
  const std::string name = _map_click_alias(clicked_name.toStdString());

  if (name == "NOTES") {
    try {
      auto* editor = new PlayerNotesEditor(player_name, &m_overlay);
      editor->setAttribute(Qt::WA_DeleteOnClose);
      editor->show_near(at);
      return editor;
    } catch (const std::exception& e) {
      VLOG_DEBUG(log(), "PlayerNotesEditor non disponibile: {}", e.what());
      // The caller gets null when the editor cannot be built or shown.
      return nullptr;
    }
  }

  // The configuration is looked up under the clicked name after alias mapping, whereas breakdowns
  // are requested under the registry id, so both forms are kept.
  const ResolvedPopup resolved = _resolve_popup_type(panel, name);
  const QString stat_id = qtext(registry_stat_id(name));
  // A panel count of 0 means no player-count filter and is passed on as none.
  const std::optional<int> player_count = panel && panel->current_player_count() != 0
                                              ? std::optional<int>(panel->current_player_count())
                                              : std::nullopt;
  QWidget* popup = nullptr;
  switch (resolved.kind) {
    case PopupKind::MULTI: {
      auto* multi =
          new MultiStatPopup(player_name, resolved.title.isEmpty() ? qtext(name) : resolved.title,
                             resolved.stat_ids, &m_overlay);
      multi->set_default_player_count(player_count);
      // With an empty list the clicked statistic itself is requested, so the popup still has one
      // breakdown to wait for.
      m_requests = resolved.stat_ids.isEmpty() ? QStringList{stat_id} : resolved.stat_ids;
      popup = multi;
      break;
    }
    // Dimensional and tile popups add nothing to the held requests, so their activation emits no
    // signal.
    case PopupKind::DIMENSIONAL:
      popup = new DimensionalStatPopup(player_name, qtext(name), nullptr, &m_overlay);
      break;
    case PopupKind::TILE: {
      auto* tile = new TilePopup(player_name, resolved.template_name, &m_overlay);
      tile->set_default_player_count(player_count);
      popup = tile;
      break;
    }
    case PopupKind::SINGLE: {
      auto* single = new StatPopup(player_name, stat_id, &m_overlay);
      single->set_default_player_count(player_count);
      m_requests = QStringList{stat_id};
      popup = single;
      break;
    }
  }
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->move(at);
  // Clamping reads the frame's position, so it follows the move; it comes before show so that the
  // popup first appears in its final place.
  _clamp_to_screen(popup);
  popup->show();
  // The requests wait for popup_activated: sent from here, an answer could arrive before the
  // caller has received the popup it belongs to.
  m_requesting_popup = popup;
  m_request_player = player_name;
  return popup;
}

void OverlayPopupLayer::popup_activated(QWidget* popup) {
  if (!popup || popup != m_requesting_popup) return;
  // The list is taken out before the first signal, so a handler that opens another popup cannot
  // change it during the loop, and a second activation sends nothing.
  const QStringList requests = std::exchange(m_requests, {});
  m_requesting_popup = nullptr;
  for (const QString& stat_id : requests) {
    emit m_overlay.request_detailed_stats(m_request_player, stat_id);
  }
}

void OverlayPopupLayer::route_breakdown(QWidget* popup, const QString& player_name,
                                        const QString& stat_id, const StatBreakdown& breakdown) {
  // Only the popup that asked: a late answer for a closed or replaced popup,
  // or for another player or statistic, is dropped.
  if (auto* multi = qobject_cast<MultiStatPopup*>(popup)) {
    if (multi->accepts(player_name, stat_id)) multi->add_stat_data(stat_id, breakdown);
  } else if (auto* single = qobject_cast<StatPopup*>(popup)) {
    if (single->accepts(player_name, stat_id)) single->populate_data(breakdown);
  }
}

// Returning true consumes the event: the press or Escape that closes the popup does not also act
// on the widget it was meant for. Other keys, and presses inside the popup or its own windows,
// pass through and leave it open.
bool OverlayPopupLayer::filter_application_event(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress) return false;
  // Each input event reaches its window first, then the widget: deciding at
  // the widget is enough.
  if (!watched->isWidgetType()) return false;
  QWidget* popup = m_overlay.active_popup();
  if (!popup || !popup->isVisible()) return false;
  if (type == QEvent::KeyPress) {
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
  } else {
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (popup->frameGeometry().contains(global) ||
        in_window_of(static_cast<QWidget*>(watched), popup)) {
      return false;
    }
  }
  m_overlay._close_active_popup();
  return true;
}

void OverlayPopupLayer::_clamp_to_screen(QWidget* popup) {
  const QRect frame = popup->frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
  // The corner may lie in a gap between screens or beyond them all; the primary screen then serves
  // as the area.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // On an area from 0 to 1919, a popup 300 wide at x 1800 moves to 1919 - 300 = 1619. One 2000
  // wide would get -81, and the outer max puts it at 0, so an oversized popup keeps its left and
  // top edges visible.
  const int x = std::max(area.left(), std::min(frame.x(), area.right() - frame.width()));
  const int y = std::max(area.top(), std::min(frame.y(), area.bottom() - frame.height()));
  // The popup is shifted by the difference, -181 in that example, and by zero when it already
  // fits.
  popup->move(popup->pos() + QPoint(x, y) - frame.topLeft());
}

}  // namespace velmarn
