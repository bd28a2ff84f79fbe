#pragma once

// Keeps the overlay in step with the poker client's table windows: one poll
// at the overlay's start and one every 2000 ms. Each window is named by its
// table name (the name the hand history's table line carries); panels follow
// windows that move, control bars come and go with their tables, and the
// overlay's mask and raise timers run only while some table window exists.

#include <QString>
#include <functional>
#include <set>
#include <vector>

#include "HUD/hud_overlay.h"
#include "HUD/table_detector.h"

namespace velmarn {

// The table name of a window title: bracketed groups removed, then the text
// before the first " - ", trimmed; "" when nothing is left.
QString _extract_table_name(const QString& title);

class _OverlayTableTracker {
 public:
  using Detector = std::function<std::vector<TableInfo>()>;

  explicit _OverlayTableTracker(HUDOverlay& host);

  // One poll.
  void _detect_table();
  QString _extract_table_name(const QString& title) const {
    return velmarn::_extract_table_name(title);
  }

  // The window listing the polls use (detect_poker_tables by default).
  void set_detector(Detector detector) { m_detect = std::move(detector); }

 private:
  void poll();

  HUDOverlay& m_host;
  Detector m_detect;
  // The index the last good poll left, while polls fail: the next good poll
  // reports every table of it that is gone by then as closed.
  TableIndex m_index_before_failure;
};

}  // namespace velmarn
