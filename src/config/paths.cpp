/*
 * Supplies the base folder for the program's own files, worked out on first use and cached behind
 * a mutex unless one was set earlier.
 */
#include "config/paths.h"

#include <mutex>
#include <system_error>

namespace velmarn {
namespace {

std::mutex g_root_mutex;
std::filesystem::path g_root;

std::filesystem::path executable_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable /proc link, the working directory at this moment stands in.
  if (ec || exe.empty()) return std::filesystem::current_path();
  return exe.parent_path();
}

}  // namespace

const std::filesystem::path& program_root() {
  std::lock_guard lock(g_root_mutex);
  if (g_root.empty()) g_root = executable_folder();
  return g_root;
}

std::filesystem::path program_path(std::string_view relative) {
  return program_root() / std::filesystem::path(relative);
}

void set_program_root(const std::filesystem::path& root) {
  std::lock_guard lock(g_root_mutex);
  g_root = root;
}

}  // namespace velmarn
