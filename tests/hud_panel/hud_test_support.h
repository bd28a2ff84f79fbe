#pragma once

// Mouse events sent straight to a widget (no window system needed), with the
// global position the widget's own mapping gives.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace velmarn::testing {

inline void send_mouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button,
                       Qt::MouseButtons buttons) {
  const QPointF global = widget->mapToGlobal(QPointF(local));
  QMouseEvent event(type, QPointF(local), global, global, button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}

}  // namespace velmarn::testing
