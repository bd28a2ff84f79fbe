#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <spdlog/details/log_msg.h>

#include "config/_log_formatter.h"

namespace velmarn::logging_internal {

// An output of log lines with its own level and formatter. Every line is
// flushed as it is written, so nothing is lost when the program stops abruptly.
class Handler {
 public:
  Handler(int level, std::shared_ptr<const PercentFormatter> formatter)
      : m_level(level), m_formatter(std::move(formatter)) {}
  virtual ~Handler() = default;
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  int level() const { return m_level; }
  const PercentFormatter* formatter() const { return m_formatter.get(); }
  // Writes one formatted line (without its line end).
  void emit_line(std::string_view line);

 protected:
  virtual void write(std::string_view text) = 0;

 private:
  int m_level;
  std::shared_ptr<const PercentFormatter> m_formatter;
  std::mutex m_mutex;
};

class NullHandler : public Handler {
 public:
  NullHandler() : Handler(NOTSET, std::make_shared<PercentFormatter>()) {}

 protected:
  void write(std::string_view) override {}
};

// Standard output or standard error.
class StreamHandler : public Handler {
 public:
  StreamHandler(int level, std::shared_ptr<const PercentFormatter> formatter, std::FILE* stream)
      : Handler(level, std::move(formatter)), m_stream(stream) {}

 protected:
  void write(std::string_view text) override;

 private:
  std::FILE* m_stream;
};

// A UTF-8 file, appended to (or emptied first in mode "w"). Opened at once
// unless delayed to the first line; an open failure throws LogConfigError.
class FileHandler : public Handler {
 public:
  FileHandler(int level, std::shared_ptr<const PercentFormatter> formatter,
              std::filesystem::path path, bool truncate, bool delay);
  ~FileHandler() override;

 protected:
  void write(std::string_view text) override;
  void open(bool truncate);
  void close();
  std::FILE* m_file = nullptr;
  std::filesystem::path m_path;
  bool m_truncate;
};

// A file that moves to "name.1", "name.2", ... up to backup_count copies when
// the next line would take it to max_bytes; no rotation when either is 0.
class RotatingFileHandler : public FileHandler {
 public:
  RotatingFileHandler(int level, std::shared_ptr<const PercentFormatter> formatter,
                      std::filesystem::path path, bool truncate, bool delay, long long max_bytes,
                      int backup_count)
      : FileHandler(level, std::move(formatter), std::move(path), truncate, delay),
        m_max_bytes(max_bytes),
        m_backup_count(backup_count) {}

 protected:
  void write(std::string_view text) override;

 private:
  void rollover();
  long long m_max_bytes;
  int m_backup_count;
};

// One logger's part of the set-up.
struct LoggerNode {
  int level = NOTSET;  // NOTSET: the nearest configured ancestor's level applies
  std::vector<std::shared_ptr<Handler>> handlers;
  bool propagate = true;
};

// The whole set-up: the root and the configured named loggers ("a.b" is a
// child of "a"). Immutable once installed; a new set-up replaces it whole.
struct LoggingSetup {
  LoggerNode root{WARNING, {}, true};
  std::unordered_map<std::string, LoggerNode> loggers;

  // The level that decides whether a logger of that name emits a record.
  int effective_level(std::string_view name) const;
  // Every handler a record of that logger reaches, nearest logger first,
  // stopping at a logger that does not propagate. Empty when none is set up.
  std::vector<Handler*> handlers_for(std::string_view name) const;
};

}  // namespace velmarn::logging_internal
