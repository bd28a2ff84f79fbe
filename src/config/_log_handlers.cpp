/*
 * Writes formatted log lines to streams and files, and works out which level and handlers apply to
 * a dotted logger name. A line enters through emit_line, which holds the handler's mutex while the
 * virtual write runs, so opening and rotation inside write are serialised too. The lookups climb
 * from the given name through its parents and end at the root node.
 */
#include "config/_log_handlers.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "config/private_files.h"

namespace velmarn::logging_internal {
namespace {

bool is_root_name(std::string_view name) {
  return name.empty() || name == "root";
}

// "a.b.c" -> "a.b" -> "a" -> "" (then the root).
std::string_view parent_name(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
}

}  // namespace

void Handler::emit_line(std::string_view line) {
  std::lock_guard lock(m_mutex);
  write(line);
}

void StreamHandler::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), m_stream);
  std::fputc('\n', m_stream);
  std::fflush(m_stream);
}

FileHandler::FileHandler(int level, std::shared_ptr<const PercentFormatter> formatter,
                         std::filesystem::path path, bool truncate, bool delay)
    : Handler(level, std::move(formatter)), m_path(std::move(path)), m_truncate(truncate) {
  if (!delay) open(m_truncate);
}

FileHandler::~FileHandler() {
  close();
}

void FileHandler::open(bool truncate) {
  // Log lines carry player names, hand texts and failures: owner only.
  m_file = open_private_file(m_path, truncate);
  if (!m_file) {
    throw LogConfigError("impossibile aprire il file di log " + m_path.string() + ": " +
                         std::strerror(errno));
  }
}

void FileHandler::close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

void FileHandler::write(std::string_view text) {
  if (!m_file) open(m_truncate);
  std::fwrite(text.data(), 1, text.size(), m_file);
  std::fputc('\n', m_file);
  std::fflush(m_file);
}

void RotatingFileHandler::write(std::string_view text) {
  // The size check below needs an open file, so a delayed one is opened here.
  if (!m_file) open(m_truncate);
  if (m_max_bytes > 0 && m_backup_count > 0) {
    const long size = std::ftell(m_file);
    // The 1 is the line end: with a limit of 100, 60 bytes on file and 39 of text give exactly 100
    // and rotate. An empty file is not rotated, so a line longer than the limit is still written
    // whole.
    if (size > 0 && size + static_cast<long long>(text.size()) + 1 >= m_max_bytes) rollover();
  }
  FileHandler::write(text);
}

void RotatingFileHandler::rollover() {
  close();
  std::error_code ec;
  auto numbered = [this](int n) {
    auto p = m_path;
    p += "." + std::to_string(n);
    return p;
  };
  // Highest number first, so that no copy lands on one still to be moved: with three backups, .2
  // replaces .3, then .1 becomes .2 and the live file .1.
  for (int i = m_backup_count - 1; i >= 1; --i) {
    if (std::filesystem::exists(numbered(i), ec)) {
      std::filesystem::rename(numbered(i), numbered(i + 1), ec);
    }
  }
  std::filesystem::rename(m_path, numbered(1), ec);
  open(/*truncate=*/true);
}

int LoggingSetup::effective_level(std::string_view name) const {
  if (!is_root_name(name)) {
    for (std::string_view n = name; !n.empty(); n = parent_name(n)) {
      // A configured logger left at NOTSET is passed over like an unconfigured one; propagate
      // plays no part here.
      const auto it = loggers.find(std::string(n));
      if (it != loggers.end() && it->second.level != NOTSET) return it->second.level;
    }
  }
  return root.level;
}

std::vector<Handler*> LoggingSetup::handlers_for(std::string_view name) const {
  // These pointers are borrowed from the set-up's shared_ptrs, which must keep the handlers alive
  // while they are used.
  std::vector<Handler*> out;
  if (!is_root_name(name)) {
    for (std::string_view n = name; !n.empty(); n = parent_name(n)) {
      const auto it = loggers.find(std::string(n));
      if (it == loggers.end()) continue;
      for (const auto& h : it->second.handlers) out.push_back(h.get());
      if (!it->second.propagate) return out;
    }
  }
  for (const auto& h : root.handlers) out.push_back(h.get());
  return out;
}

}  // namespace velmarn::logging_internal
