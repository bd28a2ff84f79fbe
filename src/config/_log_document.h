#pragma once

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "config/_log_handlers.h"

namespace velmarn::logging_internal {

// Translates a logging document in dictionary form into a set-up. The
// translation is deliberately bounded; anything outside it throws
// LogConfigError, so the caller can fall back:
//   top level: "version" (1), "formatters", "handlers", "loggers", "root",
//     "filters" (empty), "incremental" (false), "disable_existing_loggers"
//     (accepted; loggers are never switched off, since components take theirs
//     before set-up runs);
//   formatter: "format" (the fields of PercentFormatter), "datefmt", "style"
//     ("%"), "validate", "class" ("logging.Formatter");
//   handler "class": "logging.StreamHandler" ("stream": "ext://sys.stdout" or
//     "ext://sys.stderr"), "logging.FileHandler" ("filename", "mode" "a"/"w",
//     "encoding" UTF-8, "delay"), "logging.handlers.RotatingFileHandler" (as
//     the file handler plus "maxBytes", "backupCount"), "logging.NullHandler";
//     each with "level", "formatter", "filters" (empty);
//   logger and root: "level", "handlers", "propagate" (loggers), "filters" (empty).
// No class is ever looked up by name: the class texts only pick one of the
// handlers above, and factory entries ("()") are refused. Relative file names
// are taken from `relative_base`. Without "root" the current root stays.
std::shared_ptr<LoggingSetup> setup_from_document(const nlohmann::json& doc,
                                                  const LoggingSetup& current,
                                                  const std::filesystem::path& relative_base);

}  // namespace velmarn::logging_internal
