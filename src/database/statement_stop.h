#pragma once

// A stop request for a long read on a worker thread: the worker checks it
// between statements, and a request made while a statement runs also asks
// the server to cancel that statement, so the worker ends within moments.

#include <atomic>
#include <mutex>

struct pg_cancel;

namespace velmarn {

namespace pg {
class Connection;
}

class StatementStop {
 public:
  StatementStop() = default;
  StatementStop(const StatementStop&) = delete;
  StatementStop& operator=(const StatementStop&) = delete;
  ~StatementStop();

  // From any thread.
  void request();
  bool requested() const { return m_requested.load(); }

  // While a Watch lives, request() cancels what runs on its connection. One
  // at a time; it must end before the connection goes back to its pool, so
  // a late request never reaches the statement of a later borrower.
  class Watch {
   public:
    Watch(StatementStop* stop, pg::Connection& connection);
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();

   private:
    StatementStop* m_stop;
  };

 private:
  std::atomic<bool> m_requested{false};
  std::mutex m_mutex;  // the watched connection's cancel object
  pg_cancel* m_cancel = nullptr;
};

}  // namespace velmarn
