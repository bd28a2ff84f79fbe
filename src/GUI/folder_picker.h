#pragma once

// The platform's folder picker behind one replaceable handler, so that tests
// choose a folder instead of blocking on a modal dialog. GUI thread only.

#include <functional>

#include <QString>

class QWidget;

namespace velmarn {

// Returns the chosen folder, or "" when the user cancelled.
using FolderPicker =
    std::function<QString(QWidget* parent, const QString& title, const QString& start_folder)>;

// Replaces the picker; an empty one restores the platform's. Returns the previous one.
FolderPicker set_folder_picker(FolderPicker picker);

// Folders only; an empty start folder opens nowhere in particular.
QString pick_folder(QWidget* parent, const QString& title, const QString& start_folder = {});

}  // namespace velmarn
