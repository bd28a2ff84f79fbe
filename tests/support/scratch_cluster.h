#pragma once

// A PostgreSQL server of one test's own, on a free port, that the test may
// stop and start (the shared test server is never stopped). It is made with
// the superuser name and password of the database settings, so a process
// pointed at it connects as it does to the shared one.
//
//   ScratchCluster cluster;            // created and running
//   ServerOnPort on(cluster.port());   // the settings point at it meanwhile
//   TestDatabase db;                   // a database on it
//   cluster.stop(); ... cluster.start();
//
// The data folder lives under the system's temporary folder and goes with
// the object.

#include <filesystem>
#include <optional>
#include <string>

namespace velmarn::testing {

// A port of localhost where nothing listens (bound, read, released).
int free_local_port();

class ScratchCluster {
 public:
  ScratchCluster();
  ~ScratchCluster();
  ScratchCluster(const ScratchCluster&) = delete;
  ScratchCluster& operator=(const ScratchCluster&) = delete;

  int port() const { return m_port; }
  bool running() const { return m_running; }
  // Fast shutdown (sessions ended, as a stopped service ends them).
  void stop();
  void start();

 private:
  void run(const std::string& command) const;

  std::filesystem::path m_base;
  std::filesystem::path m_data;
  int m_port = 0;
  bool m_running = false;
};

// While it lives the database settings point at another port of this
// machine; the pool is rebuilt on either side.
class ServerOnPort {
 public:
  explicit ServerOnPort(int port);
  ~ServerOnPort();
  ServerOnPort(const ServerOnPort&) = delete;
  ServerOnPort& operator=(const ServerOnPort&) = delete;

 private:
  int m_previous;
};

// While it lives the database settings point at a port where nothing
// listens: every connection fails as with a stopped server.
class UnreachableServer {
 public:
  UnreachableServer() : m_elsewhere(std::in_place, free_local_port()) {}
  // The server answers again.
  void restore() { m_elsewhere.reset(); }

 private:
  std::optional<ServerOnPort> m_elsewhere;
};

}  // namespace velmarn::testing
