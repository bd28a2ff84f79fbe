/*
 * Asks for a folder through a handler kept in one function-local static, and falls back to Qt's
 * own directory dialog while that handler is empty.
 */
#include "GUI/folder_picker.h"

#include <QFileDialog>

namespace velmarn {
namespace {

FolderPicker& picker() {
  static FolderPicker p;
  return p;
}

}  // namespace

FolderPicker set_folder_picker(FolderPicker p) {
  std::swap(picker(), p);
  return p;
}

QString pick_folder(QWidget* parent, const QString& title, const QString& start_folder) {
  if (const auto& p = picker()) return p(parent, title, start_folder);
  return QFileDialog::getExistingDirectory(parent, title, start_folder, QFileDialog::ShowDirsOnly);
}

}  // namespace velmarn
