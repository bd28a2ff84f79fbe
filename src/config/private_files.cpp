#include "config/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace velmarn {
namespace fs = std::filesystem;

namespace {

constexpr mode_t FILE_MODE = 0600;
constexpr mode_t DIR_MODE = 0700;

[[noreturn]] void fail(const fs::path& path, int err) {
  throw std::runtime_error(fmt::format("{}: {}", path.string(), std::strerror(err)));
}

// Writes all of `data` and flushes it to disk, so the rename that follows
// never exposes a half-written or empty file.
void write_durably(const fs::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FILE_MODE);
  if (fd < 0) fail(path, errno);
  // A leftover of an older run keeps its mode when it is opened again.
  if (::fchmod(fd, FILE_MODE) != 0) {
    const int err = errno;
    ::close(fd);
    fail(path, err);
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      fail(path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail(path, err);
  }
  if (::close(fd) != 0) fail(path, errno);
}

}  // namespace

void create_private_directories(const fs::path& dir) {
  // The missing levels, outermost first.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    if (fs::exists(p, ec)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), DIR_MODE) != 0 && errno != EEXIST) {
      throw fs::filesystem_error("cannot create directory", *it,
                                 std::error_code(errno, std::generic_category()));
    }
  }
  // Also when `dir` (or a parent) is there but is no folder.
  fs::create_directories(dir);
}

void replace_file_privately(const fs::path& path, std::string_view data, const fs::path& temp) {
  try {
    write_durably(temp, data);
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) fail(path, ec.value());
  } catch (...) {
    // Our own leftover only: whatever else stands under that name stays.
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(temp, ignored))) fs::remove(temp, ignored);
    throw;
  }
}

void replace_file_privately(const fs::path& path, std::string_view data) {
  fs::path temp = path;
  temp += ".tmp";
  replace_file_privately(path, data, temp);
}

std::FILE* open_private_file(const fs::path& path, bool truncate) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), FILE_MODE);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, truncate ? "wb" : "ab");
  if (!file) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return file;
}

fs::path free_backup_path(const fs::path& file) {
  fs::path candidate = file;
  candidate += ".bak";
  std::error_code ec;
  for (int n = 1; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++n) {
    candidate = file;
    candidate += fmt::format(".bak.{}", n);
  }
  return candidate;
}

}  // namespace velmarn
