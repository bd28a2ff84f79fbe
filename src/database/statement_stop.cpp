/*
 * Lets one thread stop a statement running on another: Watch publishes its connection's cancel
 * object, and request() uses it under the same mutex, so it cannot be freed during PQcancel.
 */
#include "database/statement_stop.h"

#include <libpq-fe.h>

#include "database/pg_connection.h"

namespace velmarn {

StatementStop::~StatementStop() {
  std::lock_guard lock(m_mutex);
  if (m_cancel) PQfreeCancel(m_cancel);
}

void StatementStop::request() {
  // Set before the lock, so a request made while no Watch lives is still seen at the worker's next
  // check.
  m_requested.store(true);
  std::lock_guard lock(m_mutex);
  if (m_cancel) {
    char error[256];
    PQcancel(m_cancel, error, sizeof error);
  }
}

StatementStop::Watch::Watch(StatementStop* stop, pg::Connection& connection) : m_stop(stop) {
  if (!m_stop) return;
  PGcancel* cancel = PQgetCancel(connection.native());
  std::lock_guard lock(m_stop->m_mutex);
  if (m_stop->m_cancel) PQfreeCancel(m_stop->m_cancel);
  m_stop->m_cancel = cancel;
}

StatementStop::Watch::~Watch() {
  if (!m_stop) return;
  std::lock_guard lock(m_stop->m_mutex);
  if (m_stop->m_cancel) PQfreeCancel(m_stop->m_cancel);
  m_stop->m_cancel = nullptr;
}

}  // namespace velmarn
