// Opens the hand replayer on one stored hand of the database of the DB_*
// settings, maximised, as the program's openers do.
//   replay_window HAND_ID [HERO] [--size WxH] [--steps N]
// --size shows it at that size instead; --steps plays N steps first.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <QApplication>
#include <QString>

#include "GUI/hand_replay.h"
#include "config/logging_config.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s HAND_ID [HERO] [--size WxH] [--steps N]\n", argv[0]);
    return 2;
  }
  velmarn::setup_application_logging("WARNING", false);
  std::optional<QString> hero;
  std::optional<QSize> size;
  int steps = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      int w = 0, h = 0;
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2) size = QSize(w, h);
    } else if (arg == "--steps" && i + 1 < argc) {
      steps = std::atoi(argv[++i]);
    } else {
      hero = QString::fromLocal8Bit(argv[i]);
    }
  }
  velmarn::HandReplayWindow* window = nullptr;
  if (size) {
    window = new velmarn::HandReplayWindow(QString::fromLocal8Bit(argv[1]), hero);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(*size);
    window->show();
  } else {
    window = velmarn::open_hand_replay_window(QString::fromLocal8Bit(argv[1]), hero);
  }
  for (int i = 0; i < steps; ++i) window->presenter()->next_action();
  return app.exec();
}
