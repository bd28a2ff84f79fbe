#pragma once

// The overlay's popup layer: which popup a clicked panel statistic opens
// (the layout's popup configuration, the fixed multi groups, else the
// single popup), where it opens, the breakdown requests of the single and
// multi popups and their answers, and the application-wide rule that a
// press outside the open popup or Escape closes it. GUI thread only.

#include <map>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "HUD/hud_overlay.h"

class QPoint;

namespace velmarn {

enum class PopupKind { SINGLE, MULTI, DIMENSIONAL, TILE };

struct ResolvedPopup {
  PopupKind kind = PopupKind::SINGLE;
  QStringList stat_ids;   // multi: the sections
  QString title;          // multi: the title
  QString template_name;  // tile: the template
};

class OverlayPopupLayer : public OverlayPopupDispatch {
 public:
  explicit OverlayPopupLayer(HUDOverlay& overlay);

  // Installs a layer of its own on the overlay.
  static void install(HUDOverlay& overlay);

  QWidget* open_popup(PlayerPanel* panel, const QString& player_name,
                      const QString& clicked_name) override;
  void popup_activated(QWidget* popup) override;
  void route_breakdown(QWidget* popup, const QString& player_name, const QString& stat_id,
                       const StatBreakdown& breakdown) override;
  bool filter_application_event(QObject* watched, QEvent* event) override;

  // name: a statistic id (click codes already mapped); panel may be null.
  ResolvedPopup _resolve_popup_type(const PlayerPanel* panel, const std::string& name);
  // The ids of a multi template, read once per name for this layer's life.
  std::vector<std::string> _resolve_multi_template(const std::string& template_name);
  const std::map<std::string, std::vector<std::string>>& _multi_template_cache() const {
    return m_multi_template_cache;
  }
  // Moves the popup's frame fully inside the available area of its screen.
  static void _clamp_to_screen(QWidget* popup);

 private:
  HUDOverlay& m_overlay;
  std::map<std::string, std::vector<std::string>> m_multi_template_cache;
  // The breakdowns the popup being opened asks for, sent once it is active.
  QPointer<QWidget> m_requesting_popup;
  QString m_request_player;
  QStringList m_requests;
};

}  // namespace velmarn
