#include "config/logging_config.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/sinks/sink.h>
#include <nlohmann/json.hpp>

#include "config/_log_document.h"
#include "config/_log_handlers.h"
#include "config/paths.h"
#include "config/private_files.h"

namespace velmarn {
namespace {

using namespace logging_internal;
using nlohmann::json;

constexpr std::string_view PERFORMANCE_HANDLER = "file_performance";

// The installed set-up. Every logger handed out by get_logger carries one sink
// that hands its records to the current set-up, so a logger taken before the
// set-up runs writes where the set-up says once it has run.
class Router {
 public:
  // Never destroyed: components may still log while static objects go away.
  static Router& instance() {
    static Router* router = new Router;
    return *router;
  }

  std::shared_ptr<const LoggingSetup> current() const {
    std::lock_guard lock(m_mutex);
    return m_setup;
  }

  // Caller holds g_registry_mutex, so no logger is created meanwhile.
  void install(std::shared_ptr<const LoggingSetup> setup) {
    {
      std::lock_guard lock(m_mutex);
      m_setup = setup;
    }
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
      logger->set_level(spdlog_level(setup->effective_level(logger->name())));
    });
  }

  void route(const spdlog::details::log_msg& msg) const {
    const auto setup = current();
    const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    const int level = level_number(msg.level);
    std::vector<Handler*> handlers = setup->handlers_for(name);
    if (handlers.empty()) {
      // Nothing is set up for this logger: warnings and worse still reach stderr.
      if (level >= WARNING) handlers.push_back(m_last_resort.get());
    }
    // Handlers sharing a formatter share the formatted line.
    std::vector<std::pair<const PercentFormatter*, std::string>> lines;
    for (Handler* handler : handlers) {
      if (level < handler->level()) continue;
      auto it = std::find_if(lines.begin(), lines.end(),
                             [&](const auto& l) { return l.first == handler->formatter(); });
      if (it == lines.end()) {
        lines.emplace_back(handler->formatter(), std::string());
        handler->formatter()->format(msg, lines.back().second);
        it = std::prev(lines.end());
      }
      try {
        handler->emit_line(it->second);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "--- Logging error ---\n%s\n", e.what());
      }
    }
  }

 private:
  Router()
      : m_setup(std::make_shared<LoggingSetup>()),
        m_last_resort(std::make_shared<StreamHandler>(
            WARNING, std::make_shared<PercentFormatter>(FALLBACK_LOG_FORMAT), stderr)) {}

  mutable std::mutex m_mutex;
  std::shared_ptr<const LoggingSetup> m_setup;
  std::shared_ptr<Handler> m_last_resort;
};

class DispatchSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override { Router::instance().route(msg); }
  void flush() override {}  // handlers flush every line
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

std::mutex g_registry_mutex;  // creation of loggers and installation of set-ups

std::shared_ptr<spdlog::sinks::sink> dispatch_sink() {
  static auto sink = std::make_shared<DispatchSink>();
  return sink;
}

// Caller holds g_registry_mutex.
std::shared_ptr<spdlog::logger> make_logger(const std::string& name) {
  auto logger = std::make_shared<spdlog::logger>(name, dispatch_sink());
  logger->set_level(spdlog_level(Router::instance().current()->effective_level(name)));
  return logger;
}

// Caller holds g_registry_mutex. The library's default logger becomes the root
// logger, so code that logs through spdlog's free functions is routed too.
void ensure_default_logger() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!spdlog::get("root")) spdlog::set_default_logger(make_logger("root"));
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_valid_level(const std::string& name) {
  return std::find(VALID_LOG_LEVELS.begin(), VALID_LOG_LEVELS.end(), name) !=
         VALID_LOG_LEVELS.end();
}

json read_document(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("impossibile leggere " + path.string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return json::parse(text);
}

// The program's own adjustments before the document is applied: the requested
// level for the main loggers, the performance handler dropped when off, and
// the three log files placed in the log folder.
void adjust_document(json& doc, const std::string& level, bool enable_performance,
                     const std::filesystem::path& dir) {
  if (!doc.is_object()) throw LogConfigError("il documento di logging deve essere un oggetto");
  if (doc.contains("loggers")) {
    json& loggers = doc["loggers"];
    if (!loggers.is_object()) throw LogConfigError("\"loggers\" deve essere un oggetto");
    const std::string wanted = upper(level);
    if (is_valid_level(wanted)) {
      for (std::string_view name : MAIN_LOGGERS) {
        auto it = loggers.find(name);
        if (it == loggers.end()) continue;
        if (!it->is_object())
          throw LogConfigError("logger \"" + std::string(name) + "\" non valido");
        (*it)["level"] = wanted;
      }
    }
    if (!enable_performance) {
      for (auto& [name, spec] : loggers.items()) {
        if (!spec.is_object()) throw LogConfigError("logger \"" + name + "\" non valido");
        if (!spec.contains("handlers")) continue;
        json& list = spec["handlers"];
        if (!list.is_array()) throw LogConfigError("logger \"" + name + "\": handlers non validi");
        json kept = json::array();
        for (const auto& h : list) {
          if (!(h.is_string() && h.get<std::string>() == PERFORMANCE_HANDLER)) kept.push_back(h);
        }
        list = std::move(kept);
      }
    }
  }
  if (doc.contains("handlers")) {
    json& handlers = doc["handlers"];
    if (!handlers.is_object()) throw LogConfigError("\"handlers\" deve essere un oggetto");
    static constexpr std::pair<std::string_view, std::string_view> FILES[] = {
        {"file_debug", "debug.log"},
        {"file_errors", "errors.log"},
        {"file_performance", "performance.log"}};
    for (const auto& [handler, file] : FILES) {
      auto it = handlers.find(handler);
      if (it == handlers.end()) continue;
      if (!it->is_object())
        throw LogConfigError("handler \"" + std::string(handler) + "\" non valido");
      create_private_directories(dir);
      (*it)["filename"] = std::filesystem::absolute(dir / file).string();
    }
  }
}

bool is_empty_document(const json& doc) {
  return doc.is_null() || ((doc.is_object() || doc.is_array()) && doc.empty());
}

// Caller holds g_registry_mutex.
void apply_fallback(const std::string& level, const std::filesystem::path& dir) {
  const auto current = Router::instance().current();
  if (!current->root.handlers.empty()) return;
  auto setup = std::make_shared<LoggingSetup>(*current);
  const std::string wanted = upper(level);
  setup->root.level = is_valid_level(wanted) ? *level_from_name(wanted) : INFO;
  auto formatter = std::make_shared<PercentFormatter>(FALLBACK_LOG_FORMAT);
  setup->root.handlers = {
      std::make_shared<StreamHandler>(WARNING, formatter, stdout),
      std::make_shared<FileHandler>(DEBUG, formatter, dir / "debug.log", false, false),
      std::make_shared<FileHandler>(ERROR, formatter, dir / "errors.log", false, false),
  };
  Router::instance().install(setup);
}

// Caller holds g_registry_mutex. The document when there is a usable one,
// else the fallback, writing into `dir`; throws when `dir` cannot be made or
// its files cannot be opened.
void install_logging(const std::string& level, bool enable_performance,
                     const std::filesystem::path& dir) {
  create_private_directories(dir);
  const std::filesystem::path doc_path = program_path("logging_config.json");
  std::error_code ec;
  if (std::filesystem::exists(doc_path, ec)) {
    try {
      json doc = read_document(doc_path);
      if (!is_empty_document(doc)) {
        adjust_document(doc, level, enable_performance, dir);
        Router::instance().install(
            setup_from_document(doc, *Router::instance().current(), program_root()));
        return;
      }
    } catch (const std::exception& e) {
      std::printf("Errore nel caricamento della configurazione logging: %s\n", e.what());
      std::fflush(stdout);
    }
  }
  apply_fallback(level, dir);
}

}  // namespace

std::filesystem::path log_directory() {
  const char* env = std::getenv("POKER_LOG_DIR");
  if (env && *env) return std::filesystem::absolute(env);
  return program_path("logs");
}

std::filesystem::path fallback_log_directory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::filesystem::path(state) / "velmarn" / "logs";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "state" / "velmarn" / "logs";
  return {};
}

std::string log_level_from_environment() {
  const char* env = std::getenv("POKER_LOG_LEVEL");
  return env ? std::string(env) : std::string("DEBUG");
}

bool performance_log_from_environment() {
  const char* env = std::getenv("POKER_ENABLE_PERFORMANCE_LOG");
  if (!env) return false;
  std::string value(env);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value == "true";
}

void setup_application_logging(const std::string& level, bool enable_performance) {
  std::string moved;
  {
    std::lock_guard lock(g_registry_mutex);
    ensure_default_logger();
    const std::filesystem::path dir = log_directory();
    try {
      install_logging(level, enable_performance, dir);
    } catch (const std::exception& e) {
      // A folder named in POKER_LOG_DIR is the user's choice and its failure
      // stops the start; the program's own folder beside a read-only
      // installation gives way to one in the user's home.
      const char* env = std::getenv("POKER_LOG_DIR");
      const std::filesystem::path fallback = fallback_log_directory();
      if ((env && *env) || fallback.empty()) throw;
      install_logging(level, enable_performance, fallback);
      moved = fmt::format("Cartella di log {} non scrivibile ({}): i log sono in {}", dir.string(),
                          e.what(), fallback.string());
    }
  }
  // In the new folder's log (and on standard output, where warnings go).
  if (!moved.empty()) VLOG_WARNING(get_logger("config.logging"), "{}", moved);
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  std::lock_guard lock(g_registry_mutex);
  ensure_default_logger();
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = make_logger(name);
  spdlog::register_logger(logger);
  return logger;
}

namespace detail {
void reset_logging() {
  std::lock_guard lock(g_registry_mutex);
  Router::instance().install(std::make_shared<LoggingSetup>());
}
}  // namespace detail

}  // namespace velmarn
