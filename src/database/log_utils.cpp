/*
 * Appends each skipped hand to two files, a full block in one and a single line in the other, and
 * turns a failed write into a log message instead of an exception. The folder is chosen anew on
 * each call, and one process-wide lock covers both that choice and the two writes.
 */
#include "database/log_utils.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

#include "config/logging_config.h"
#include "config/paths.h"
#include "config/private_files.h"

namespace velmarn {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = get_logger("log_utils");
  return logger;
}

std::mutex& files_mutex() {
  static std::mutex m;
  return m;
}

std::string local_timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

std::string_view strip(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The files hold whole hand texts: created for their owner only.
void append_to(const std::filesystem::path& path, const std::string& block) {
  std::FILE* out = open_private_file(path, /*truncate=*/false);
  if (!out) throw std::runtime_error("cannot open " + path.string());
  const bool written = std::fwrite(block.data(), 1, block.size(), out) == block.size();
  // fclose is tested first so that the file is closed even after a short write. Buffered data may
  // also be written out only there, so a full disk can show up in its result rather than in
  // fwrite's.
  if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::filesystem::path skipped_hands_directory() {
  // A folder is usable when it exists or can be created and the process may add entries to it,
  // which takes both write and search permission.
  const auto usable = [](const std::filesystem::path& dir) {
    try {
      create_private_directories(dir);
    } catch (const std::exception&) {
      return false;
    }
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
  };
  const auto dir = program_path("logs");
  if (usable(dir)) return dir;
  // A read-only installation: where the logs went for the same reason.
  const auto fallback = fallback_log_directory();
  if (!fallback.empty() && usable(fallback)) return fallback;
  return dir;  // each write then says why it failed
}

void log_skipped_hand(std::string_view hand_id, std::string_view hand_text, std::string_view error,
                      const std::filesystem::path* file) {
  // Taken once, so both files show the same time for a hand. Without the lock below, two threads
  // could write their entries in a different order in each file.
  const std::string timestamp = local_timestamp();
  std::lock_guard lock(files_mutex());
  std::filesystem::path dir;
  try {
    dir = skipped_hands_directory();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Failed to write skipped hand {} to file: {}", hand_id, e.what());
    return;
  }
  // The two writes are guarded separately, so a failure on the text file does not keep the
  // one-line entry from being written.
  try {
    std::string block;
    block.reserve(hand_text.size() + 128);
    block.append("# Errore EV: ").append(error).append("\n");
    block.append("# Hand ID: ").append(hand_id).append("\n");
    block.append("# Timestamp: ").append(timestamp).append("\n");
    if (file) block.append("# File: ").append(file->string()).append("\n");
    block.append(strip(hand_text)).append("\n\n---\n\n");
    append_to(dir / "skipped_hands.txt", block);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Failed to write skipped hand {} to file: {}", hand_id, e.what());
  }
  try {
    std::string line;
    line.append("[").append(timestamp).append("] Hand ").append(hand_id).append(" skipped: ");
    line.append(error);
    if (file) line.append(" (file: ").append(file->string()).append(")");
    line.append("\n");
    append_to(dir / "skipped_hands.log", line);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Failed to write skipped hand log for {}: {}", hand_id, e.what());
  }
}

}  // namespace velmarn
