// ui_preview WINDOW [--maximized] [--size WxH]
//   WINDOW: alias
// Opens the window over the database of the DB_* settings and runs the
// event loop until it is closed.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>
#include <QWidget>

#include "GUI/dialogs/player_alias.h"
#include "config/logging_config.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_preview alias [--maximized] [--size WxH]\n");
    return 2;
  }
  const std::string which = argv[1];
  bool maximized = false;
  int width = 0, height = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--maximized") == 0) maximized = true;
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d", &width, &height);
    }
  }
  std::unique_ptr<QWidget> window;
  if (which == "alias") {
    window = std::make_unique<velmarn::PlayerAliasDialog>();
  } else {
    std::fprintf(stderr, "unknown window: %s\n", which.c_str());
    return 2;
  }
  if (width > 0 && height > 0) window->resize(width, height);
  if (maximized) {
    window->showMaximized();
  } else {
    window->show();
  }
  return app.exec();
}
