#pragma once

// Helpers of the HUD editor tests: drops with real drag data, list texts.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStringList>

#include "ui_widgets/qt_printers.h"

inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '[';
  for (const QString& text : texts) *out << '"' << text.toStdString() << "\" ";
  *out << ']';
}

namespace velmarn::testing {

// A drag of `data` under `format` entering `target` and dropped on it, as
// Qt delivers them; true when the drop was accepted.
inline bool drop_on(QWidget* target, const char* format, const QByteArray& data) {
  QMimeData mime;
  mime.setData(QString::fromLatin1(format), data);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(QPoint(5, 5), actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(5, 5), actions, &mime, Qt::LeftButton, Qt::NoModifier);
  drop.ignore();
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// The first button with that caption inside `parent`, in creation order.
inline QPushButton* button(QWidget* parent, const QString& text) {
  for (auto* b : parent->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

inline QStringList texts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

inline QStringList texts(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

}  // namespace velmarn::testing
