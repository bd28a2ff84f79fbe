#pragma once

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace velmarn {

// Sets up the program's logging once, before the first log line.
void setup_application_logging(const std::string& level = "INFO", bool enable_performance = false);

// The logger of that name (the same object for the same name). Usable before
// set-up: until then WARNING and above go to standard error.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

}  // namespace velmarn

// Log through these so the line carries the calling function's name.
#define VLOG_DEBUG(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::debug, __VA_ARGS__)
#define VLOG_INFO(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::info, __VA_ARGS__)
#define VLOG_WARNING(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::warn, __VA_ARGS__)
#define VLOG_ERROR(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::err, __VA_ARGS__)
#define VLOG_CRITICAL(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::critical, __VA_ARGS__)
