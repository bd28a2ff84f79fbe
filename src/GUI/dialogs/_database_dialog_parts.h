#pragma once

// Pieces the two database dialogs share.

#include <exception>

#include <QApplication>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace velmarn {

// The bold, centred title and the sunken line below it.
void add_database_dialog_title(QWidget* dialog, QVBoxLayout* layout, const QString& text);

// "✗ Database non disponibile: " and the server's first line when the error
// is one of reaching the server; else `lead` and the error's text.
QString database_error_text(const std::exception& error, const QString& lead);

// The wait cursor while a dialog waits on the server.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace velmarn
