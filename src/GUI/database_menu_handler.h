#pragma once

// The "Database" menu's "Crea Database" and "Impostazione Database": one
// database manager shared by every database dialog, the dialogs run modally,
// their outcomes turned into status-bar texts and into database_changed,
// which the main window answers with its full refresh.

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

class QAction;
class QDialog;

namespace velmarn {

class DatabaseManager;
class VelmarnMainWindow;

class DatabaseMenuHandler : public QObject {
  Q_OBJECT

 public:
  // Owned by the main window; connects its two database actions.
  explicit DatabaseMenuHandler(VelmarnMainWindow* main_window);
  ~DatabaseMenuHandler() override;

  // None when it could not be created.
  const std::shared_ptr<DatabaseManager>& database_manager() const { return m_manager; }

 public slots:
  void handle_create_database();
  void handle_database_settings();

 signals:
  void status_message(const QString& text);
  void database_changed();

 private:
  void connect_action(QAction* action, const char* name, void (DatabaseMenuHandler::*slot)());
  bool require_manager();
  // A status text, then database_changed.
  void announce(const QString& text);
  // None after a failure, which has been shown.
  template <class Dialog>
  Dialog* create_dialog();
  std::optional<int> run_modal(QDialog& dialog);

  VelmarnMainWindow* m_main_window;
  std::shared_ptr<DatabaseManager> m_manager;
};

}  // namespace velmarn
