#include "config/logging_config.h"

#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>

namespace velmarn {
namespace {

std::mutex g_mutex;

}  // namespace

void setup_application_logging(const std::string& level, bool enable_performance) {
  // Minimal form until the logging document and fallback are in place.
  (void)level;
  (void)enable_performance;
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  std::lock_guard lock(g_mutex);
  if (auto existing = spdlog::get(name)) return existing;
  static auto sink = [] {
    auto s = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    s->set_level(spdlog::level::warn);
    return s;
  }();
  auto logger = std::make_shared<spdlog::logger>(name, sink);
  logger->set_level(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace velmarn
