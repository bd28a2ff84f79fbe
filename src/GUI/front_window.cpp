#include "GUI/front_window.h"

#include <QApplication>
#include <QWidget>

namespace velmarn {

void show_maximized_in_front(QWidget* window) {
  QWidget* modal = QApplication::activeModalWidget();
  // Modality must be set before the window is first shown.
  if (modal && modal != window && !window->isVisible()) {
    window->setWindowModality(Qt::ApplicationModal);
  }
  window->showMaximized();
  window->raise();
  window->activateWindow();
}

}  // namespace velmarn
