// hud_live: the live HUD over the table windows of the display, fed by the
// hands appended to the files of a hand-history folder, exactly as the main
// window's "Avvia HUD" runs it (HUD manager, tailer, overlay, popups), but
// without the main window.
//
//   hud_live FOLDER [--quit-after MS]
//
// The database is the one of the DB_* settings; the program's logging set-up
// applies (POKER_LOG_LEVEL, logs/ in the program root). Prints "started" on
// standard output once the HUD watches the folder, and exits with code 1 when
// it cannot start.

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "HUD/hud_manager.h"
#include "config/logging_config.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hud_live FOLDER [--quit-after MS]\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  int quit_after = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--quit-after") == 0) quit_after = std::atoi(argv[i + 1]);
  }
  QApplication app(argc, argv);
  velmarn::setup_application_logging(velmarn::log_level_from_environment());
  std::unique_ptr<velmarn::HUDManager> manager;
  try {
    manager = std::make_unique<velmarn::HUDManager>(folder);
    manager->start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hud_live: %s\n", e.what());
    return 1;
  }
  std::printf("started\n");
  std::fflush(stdout);
  if (quit_after > 0) QTimer::singleShot(quit_after, &app, &QApplication::quit);
  const int code = app.exec();
  manager->stop();
  return code;
}
