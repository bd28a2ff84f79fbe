#pragma once

// "Crea Nuovo Database": tests a connection to a PostgreSQL server and
// creates a new database on it, optionally with the program's schema; the
// new database then becomes the active one. The creation runs on a worker;
// a dialog rejected meanwhile stays alive until the creation has ended and
// still reports it.

#include <memory>

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace velmarn {

class DatabaseManager;
class DatabaseWorkerThread;

class CreateDatabaseDialog : public QDialog {
  Q_OBJECT

 public:
  CreateDatabaseDialog(QWidget* parent, std::shared_ptr<DatabaseManager> manager);
  ~CreateDatabaseDialog() override;

  QLineEdit* name_edit() const { return m_name; }
  QLineEdit* host_edit() const { return m_host; }
  QSpinBox* port_spin() const { return m_port; }
  QLineEdit* user_edit() const { return m_user; }
  QLineEdit* password_edit() const { return m_password; }
  QCheckBox* create_tables_check() const { return m_create_tables; }
  QProgressBar* progress_bar() const { return m_progress; }
  QLabel* status_label() const { return m_status; }
  QPushButton* test_button() const { return m_test_button; }
  QPushButton* create_button() const { return m_create_button; }
  QPushButton* cancel_button() const { return m_cancel_button; }
  bool creation_running() const { return m_running; }

  void test_connection();
  void create_database();
  void on_creation_finished(bool success, const QString& message);

 signals:
  void database_created(const QString& db_name);
  // The creation worker has ended and its outcome has been shown.
  void creation_ended();

 private:
  void build_ui();
  bool check_required_fields();
  void set_inputs_enabled(bool enabled);
  void set_status(const QString& text, const char* color);

  std::shared_ptr<DatabaseManager> m_manager;
  QPointer<DatabaseWorkerThread> m_worker;
  bool m_running = false;
  QString m_creating_name;

  QLineEdit* m_name = nullptr;
  QLineEdit* m_host = nullptr;
  QSpinBox* m_port = nullptr;
  QLineEdit* m_user = nullptr;
  QLineEdit* m_password = nullptr;
  QCheckBox* m_create_tables = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_test_button = nullptr;
  QPushButton* m_create_button = nullptr;
  QPushButton* m_cancel_button = nullptr;
};

}  // namespace velmarn
