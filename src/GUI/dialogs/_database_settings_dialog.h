#pragma once

// "Impostazioni Database": the databases of the server, the active one with
// its host and port, and three operations on the selected database: switch
// to it, delete it (never the active one), reset it (only the active one).
// The list is read first on a background loader, since a slow server blocks
// for seconds; each successful operation is announced by a signal.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantList>

class QComboBox;
class QLabel;
class QPushButton;

namespace velmarn {

class DatabaseManager;

// Reads the database list once; deletes itself when done.
class DatabaseListLoader : public QThread {
  Q_OBJECT

 public:
  explicit DatabaseListLoader(std::shared_ptr<DatabaseManager> manager);
  ~DatabaseListLoader() override;

 signals:
  // Entries are maps {"name", "size"}, by name; error: what went wrong, as
  // the dialog says it.
  void loaded(bool success, const QVariantList& databases, const QString& error);

 protected:
  void run() override;

 private:
  std::shared_ptr<DatabaseManager> m_manager;
};

class DatabaseSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  DatabaseSettingsDialog(QWidget* parent, std::shared_ptr<DatabaseManager> manager);
  ~DatabaseSettingsDialog() override;

  QComboBox* database_combo() const { return m_combo; }
  QLabel* active_label() const { return m_active; }
  QLabel* host_label() const { return m_host; }
  QLabel* port_label() const { return m_port; }
  QLabel* status_label() const { return m_status; }
  QPushButton* refresh_button() const { return m_refresh_button; }
  QPushButton* switch_button() const { return m_switch_button; }
  QPushButton* delete_button() const { return m_delete_button; }
  QPushButton* reset_button() const { return m_reset_button; }
  bool loader_running() const { return !m_loader.isNull(); }

 public slots:
  void switch_database();
  void delete_database();
  void reset_database();
  void refresh_list();

 signals:
  void settings_changed();
  void database_reset();
  void database_deleted(const QString& db_name);
  // The background list has been applied (or its failure handled).
  void list_loaded();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_ui();
  void load_current_config();
  void start_background_load();
  void on_loaded(bool success, const QVariantList& databases, const QString& error);
  void apply_list(const QVariantList& databases);
  void on_selection_changed();
  QString selected_name() const;
  void release_loader(int wait_ms);
  void set_status(const QString& text, const char* color);
  // Runs one operation of the manager with the wait cursor; a refusal (its
  // message after refused_lead) and an error are shown, then success_text.
  bool run_operation(const QString& refused_lead, const QString& error_lead,
                     const QString& success_text,
                     const std::function<std::pair<bool, std::string>()>& operation);

  std::shared_ptr<DatabaseManager> m_manager;
  bool m_list_requested = false;
  QPointer<DatabaseListLoader> m_loader;

  QComboBox* m_combo = nullptr;
  QLabel* m_active = nullptr;
  QLabel* m_host = nullptr;
  QLabel* m_port = nullptr;
  QLabel* m_status = nullptr;
  // The status text of the last failed list read, while it shows.
  QString m_list_error;
  QPushButton* m_refresh_button = nullptr;
  QPushButton* m_switch_button = nullptr;
  QPushButton* m_delete_button = nullptr;
  QPushButton* m_reset_button = nullptr;
};

}  // namespace velmarn
