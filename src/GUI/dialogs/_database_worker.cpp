/*
 * Looks up a named operation in a table and runs it on its own thread against a DatabaseManager,
 * sending the outcome back as a signal. Arguments arrive as a positional list that the table entry
 * unpacks, so a new operation needs only a new entry.
 */
#include "GUI/dialogs/_database_worker.h"

#include <functional>
#include <map>

#include "config/logging_config.h"
#include "database/database_manager.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.database_worker");
  return logger;
}

using Operation = std::function<AdminResult(DatabaseManager&, const QVariantList&)>;

std::string arg_text(const QVariantList& args, int i) {
  return i < args.size() ? args[i].toString().toStdString() : std::string();
}

const std::map<QString, Operation>& operations() {
  static const std::map<QString, Operation> table = {
      {QStringLiteral("create_database"),
       [](DatabaseManager& manager, const QVariantList& a) {
         // Missing positions become empty strings and a missing sixth argument becomes true, so a
         // list of five values still asks for the tables.
         return manager.create_database(arg_text(a, 0), arg_text(a, 1), arg_text(a, 2),
                                        arg_text(a, 3), arg_text(a, 4),
                                        a.size() > 5 ? a[5].toBool() : true);
       }},
  };
  return table;
}

}  // namespace

DatabaseWorkerThread::DatabaseWorkerThread(QString operation, QVariantList args,
                                           std::shared_ptr<DatabaseManager> manager)
    : m_operation(std::move(operation)), m_args(std::move(args)), m_manager(std::move(manager)) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

DatabaseWorkerThread::~DatabaseWorkerThread() { wait(); }

// Lets a caller check a name before starting, since run emits operation_finished only for names in
// the table.
bool DatabaseWorkerThread::knows(const QString& operation) {
  return operations().count(operation) > 0;
}

void DatabaseWorkerThread::run() {
  const auto it = operations().find(m_operation);
  if (it == operations().end()) {
    VLOG_ERROR(log(), "Operazione database sconosciuta: {}", m_operation.toStdString());
    return;
  }
  try {
    // Created inside the try and on this thread, so a constructor that throws is reported like a
    // failed operation.
    if (!m_manager) m_manager = std::make_shared<DatabaseManager>();
    const auto [ok, message] = it->second(*m_manager, m_args);
    emit operation_finished(ok, QString::fromStdString(message));
  } catch (const std::exception& e) {
    emit operation_finished(
        false, QStringLiteral("Errore durante l'operazione: %1").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace velmarn
