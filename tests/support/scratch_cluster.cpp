/*
 * Builds a throwaway PostgreSQL server in a temporary folder by running initdb and pg_ctl, and
 * redirects the process's database settings to another port. The cluster's constructor creates the
 * data folder, writes the configuration and starts the server; m_running then tells the destructor
 * whether a shutdown is still due. ServerOnPort swaps the port and discards the pool on entry and
 * again on exit.
 */
#include "support/scratch_cluster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "config/environment_config.h"
#include "database/connection_pool.h"

namespace velmarn::testing {
namespace {

namespace fs = std::filesystem;

const char* const PG_BIN = "/usr/lib/postgresql/15/bin";

bool as_root() { return ::geteuid() == 0; }

// The server refuses to run as root: its programs then run as the postgres user.
std::string as_owner(const std::string& command) {
  return as_root() ? "runuser -u postgres -- " + command : command;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Binding to port 0 makes the kernel choose a free port; getsockname then reads the choice back,
// in network byte order.
int free_local_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

ScratchCluster::ScratchCluster() {
  std::string pattern = (fs::temp_directory_path() / "velmarn-scratch-pg.XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_base = pattern;
  m_data = m_base / "data";
  // mkdtemp gives access to the owner alone; this lets other accounts enter and read.
  fs::permissions(m_base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const DatabaseConfig settings = get_database_config();
  const fs::path password_file = m_base / "pw";
  std::ofstream(password_file) << settings.password << '\n';
  // Root made the folder and the password file, but initdb runs as postgres and must read and
  // write there.
  if (as_root()) run("chown -R postgres: " + quoted(m_base));
  run(as_owner(fmt::format("{}/initdb -D {} -U {} --pwfile={} --auth=scram-sha-256 --encoding=UTF8"
                           " --locale=C.UTF-8 --lc-collate=C >{} 2>&1",
                           PG_BIN, quoted(m_data), settings.user, quoted(password_file),
                           quoted(m_base / "initdb.log"))));
  fs::remove(password_file);
  m_port = free_local_port();
  // Small and without durability: it lives for one test. (Appending keeps
  // the file's owner.)
  std::ofstream(m_data / "postgresql.conf", std::ios::app)
      << "\nlisten_addresses = 'localhost'\nport = " << m_port
      << "\nunix_socket_directories = '" << m_data.string()
      << "'\nmax_connections = 60\nshared_buffers = 32MB\nfsync = off\n"
         "synchronous_commit = off\nfull_page_writes = off\n";
  // Comes last because the server reads its port and addresses when it starts.
  start();
}

ScratchCluster::~ScratchCluster() {
  // run() throws on failure, which must not leave a destructor; the folder is removed even if the
  // stop failed.
  try {
    if (m_running) stop();
  } catch (const std::exception&) {
  }
  std::error_code ec;
  fs::remove_all(m_base, ec);
}

void ScratchCluster::run(const std::string& command) const {
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("scratch cluster: command failed: " + command);
  }
}

void ScratchCluster::start() {
  // With -w pg_ctl waits up to 60 seconds for the server to be ready. If it fails, run() throws
  // and m_running stays false.
  run(as_owner(fmt::format("{}/pg_ctl -D {} -l {} -w -t 60 start >/dev/null", PG_BIN,
                           quoted(m_data), quoted(m_base / "server.log"))));
  m_running = true;
}

void ScratchCluster::stop() {
  // If this throws, m_running stays true and the destructor tries again.
  run(as_owner(
      fmt::format("{}/pg_ctl -D {} -m fast -w -t 60 stop >/dev/null", PG_BIN, quoted(m_data))));
  m_running = false;
}

// The settings change before the pool goes: a worker thread that asks for a
// connection in between would otherwise build the next pool on the old port.
ServerOnPort::ServerOnPort(int port) : m_previous(get_database_config().port) {
  update_database_config(DatabaseConfigUpdate{.port = port});
  shutdown_pool();
}

ServerOnPort::~ServerOnPort() {
  update_database_config(DatabaseConfigUpdate{.port = m_previous});
  shutdown_pool();
}

}  // namespace velmarn::testing
