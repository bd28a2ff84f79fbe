#pragma once

// Runs one named operation of the database manager off the GUI thread and
// reports its (success, message) result once, at the end.

#include <memory>

#include <QString>
#include <QThread>
#include <QVariantList>

namespace velmarn {

class DatabaseManager;

class DatabaseWorkerThread : public QThread {
  Q_OBJECT

 public:
  // "create_database": (name, host, port, user, password, create tables).
  // Without a manager the run makes its own. The thread deletes itself when done.
  DatabaseWorkerThread(QString operation, QVariantList args,
                       std::shared_ptr<DatabaseManager> manager = nullptr);
  ~DatabaseWorkerThread() override;

  // Whether the operation table knows the name.
  static bool knows(const QString& operation);

 signals:
  void operation_finished(bool success, const QString& message);

 protected:
  void run() override;

 private:
  QString m_operation;
  QVariantList m_args;
  std::shared_ptr<DatabaseManager> m_manager;
};

}  // namespace velmarn
