// hud_demo: the live HUD overlay with made-up players, for looking at it.
//
//   hud_demo [--players N] [--quit-after MS]
//
// Every table window the overlay detects gets N players (seats 1..N, default
// 3) showing the layout editor's preview values; the first player sits at
// every table. Panels, control bars, the mask and the table tracking are the
// real ones; the database of the DB_* settings gives the layout and the saved
// positions (the built-in rows and the seat templates without one). The
// program's logging set-up applies (logs/debug.log in the program root).

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <set>

#include "HUD/_overlay_popup_layer.h"
#include "HUD/hud_overlay.h"
#include "config/logging_config.h"
#include "HUD/player_panel.h"

int main(int argc, char** argv) {
  int players = 3;
  int quit_after = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--players") == 0) players = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--quit-after") == 0) quit_after = std::atoi(argv[i + 1]);
  }
  QApplication app(argc, argv);
  velmarn::setup_application_logging("DEBUG");
  velmarn::HUDOverlay overlay;
  // Clicks open the real popups (single and multi ones stay at "--" here:
  // no HUD manager loads their breakdowns).
  velmarn::OverlayPopupLayer::install(overlay);

  velmarn::PanelStats sample{{"total_hands", 1234.0}};
  for (const auto& [id, value] : velmarn::_SAMPLE_VALUES) sample.insert_or_assign(id, value);

  std::set<QString> filled;
  auto fill = [&] {
    for (const auto& [table, info] : overlay._table_index()) {
      if (!filled.insert(table).second) continue;
      for (int seat = 1; seat <= players; ++seat) {
        const QString name = seat == 1 ? QString("Regular") : QString("Player%1").arg(seat);
        overlay.add_or_update_player(seat, name, table, sample);
      }
    }
  };
  fill();
  QObject::connect(&overlay, &velmarn::HUDOverlay::table_appeared, &overlay,
                   [&](const QString&, qulonglong) { fill(); });
  QObject::connect(&overlay, &velmarn::HUDOverlay::table_disappeared, &overlay,
                   [&](const QString& table) { filled.erase(table); });
  if (quit_after > 0) QTimer::singleShot(quit_after, &app, &QApplication::quit);
  return app.exec();
}
