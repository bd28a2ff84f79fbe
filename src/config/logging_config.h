#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace velmarn {

// Level names a caller may ask for.
inline constexpr std::array<std::string_view, 5> VALID_LOG_LEVELS = {"DEBUG", "INFO", "WARNING",
                                                                     "ERROR", "CRITICAL"};
// Loggers of the logging document whose level follows the requested level.
inline constexpr std::array<std::string_view, 2> MAIN_LOGGERS = {"RangeAnalyzer", "BoardAnalyzer"};

// The line format of the fallback set-up (and of any logging-document formatter
// that asks for it): time "YYYY-MM-DD HH:MM:SS,mmm", level, logger, function.
inline constexpr std::string_view FALLBACK_LOG_FORMAT =
    "[%(asctime)s] %(levelname)-8s | %(name)-25s | %(funcName)-20s | %(message)s";

// Sets up the program's logging once, before the first log line: applies
// "logging_config.json" from the program root when it exists and is valid,
// else the fallback (root at the level; standard output at WARNING, "debug.log"
// at DEBUG, "errors.log" at ERROR in the log folder). The folder and the files
// it creates are the owner's only. When the program root's "logs" cannot be
// used, the logs go to fallback_log_directory() and a warning says so; a
// folder named in POKER_LOG_DIR that cannot be used throws (std::exception).
void setup_application_logging(const std::string& level = "INFO", bool enable_performance = false);

// The logger of that name (the same object for the same name). Loggers taken
// before set-up follow it once it runs; until then WARNING and above go to
// standard error.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

// The log folder: POKER_LOG_DIR when set and not empty, else "logs" in the
// program root.
std::filesystem::path log_directory();

// Where the logs go when the program root's "logs" cannot be written (a
// read-only installation): "velmarn/logs" under $XDG_STATE_HOME, else
// ~/.local/state/velmarn/logs; empty without a home folder.
std::filesystem::path fallback_log_directory();

// The start-up choices: POKER_LOG_LEVEL (default "DEBUG") and
// POKER_ENABLE_PERFORMANCE_LOG ("true" in any letter case).
std::string log_level_from_environment();
bool performance_log_from_environment();

namespace detail {
// Puts logging back to its state before set-up (tests).
void reset_logging();
}  // namespace detail

}  // namespace velmarn

// Log through these so the line carries the calling function's name.
#define VLOG_DEBUG(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::debug, __VA_ARGS__)
#define VLOG_INFO(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::info, __VA_ARGS__)
#define VLOG_WARNING(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::warn, __VA_ARGS__)
#define VLOG_ERROR(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::err, __VA_ARGS__)
#define VLOG_CRITICAL(logger, ...) SPDLOG_LOGGER_CALL(logger, spdlog::level::critical, __VA_ARGS__)
