#include "GUI/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include <QApplication>

#include "GUI/application.h"
#include "GUI/detached_workers.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/hand_replay.h"
#include "GUI/message_boxes.h"
#include "cache_data/post_import_stats_refresh.h"
#include "config/logging_config.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

std::unique_ptr<VelmarnApplication> g_application;

// Whatever escapes every handler ends the process here, logged first.
void terminate_handler() {
  if (std::current_exception()) {
    _log_uncaught_exception();
  } else {
    get_logger(MAIN_LOGGER)->critical("Eccezione non gestita");
  }
  std::abort();
}

}  // namespace

void _show_error_and_exit(const std::string& title, const std::string& message,
                          const std::string& kind) {
  std::printf("\n[FATAL] %s: %s\n", title.c_str(), message.c_str());
  std::fflush(stdout);
  std::printf("%s: %s\n", kind.c_str(), message.c_str());
  std::fflush(stdout);
  try {
    VLOG_CRITICAL(get_logger(MAIN_LOGGER), "{}: {}: {}", title, kind, message);
  } catch (...) {
  }
  try {
    // Failed before the application existed (the logging set-up): one is
    // made for the box alone.
    static int argc = 1;
    static char name[] = "velmarn";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance() && display_unavailable_reason().isEmpty()) {
      own = std::make_unique<QApplication>(argc, argv);
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      show_critical(nullptr, QString::fromStdString(title), QString::fromStdString(message));
    }
  } catch (...) {
  }
  std::exit(1);
}

int run_guarded_startup(const std::function<int()>& body, const std::function<void()>& cleanup) {
  std::string kind;
  std::string message;
  try {
    return body();
  } catch (const std::exception& e) {
    kind = current_exception_kind();
    message = e.what();
  } catch (...) {
    // Not a standard exception, but a failed start all the same.
    kind = current_exception_kind();
    message = "eccezione di tipo " + kind;
  }
  if (cleanup) cleanup();
  _show_error_and_exit(STARTUP_ERROR_TITLE, message, kind);
}

namespace {

// Steps of the start in their order, then the event loop; `window` is the
// caller's so that a failed start can free it before the fatal path.
int start_and_run(int argc, char** argv, std::unique_ptr<VelmarnMainWindow>& window) {
  const std::string level = log_level_from_environment();
  const bool performance = performance_log_from_environment();
  setup_application_logging(level, performance);
  auto log = get_logger(MAIN_LOGGER);
  std::set_terminate(terminate_handler);
  VLOG_INFO(log, "=== AVVIO VELMARN ===");
  VLOG_INFO(log, "Livello logging: {}", level);
  // The statistics registry is checked once here: a duplicate id stops the start.
  VLOG_INFO(log, "Statistiche registrate: {}", list_all_stat_ids().size());
  // The import refreshes the statistics of its players through this hook.
  install_post_import_stats_refresh();
  // The sample hands window opens the replayer through this hook.
  install_replay_window_opener();
  // Without a display Qt would abort inside the platform plugin; say why instead.
  if (const QString reason = display_unavailable_reason(); !reason.isEmpty()) {
    throw std::runtime_error(reason.toStdString());
  }
  g_application = std::make_unique<VelmarnApplication>(argc, argv);
  install_qt_translations(*g_application);
  const QIcon icon = _application_icon();
  if (!icon.isNull()) g_application->setWindowIcon(icon);
  VLOG_INFO(log, "Applicazione Qt inizializzata");
  window = std::make_unique<VelmarnMainWindow>();
  if (!icon.isNull()) window->setWindowIcon(icon);
  VLOG_INFO(log, "Finestra principale creata, caricamento dati iniziale schedulato");
  window->showMaximized();
  VLOG_INFO(log, "Finestra principale mostrata (massimizzata)");
  const int exit_code = g_application->exec();
  VLOG_INFO(log, "Applicazione terminata con codice: {}", exit_code);
  window.reset();
  if (running_detached_workers() > 0) {
    // A rebuild that ignored its stop request still runs: the process ends
    // without its exit sequence; the server rolls its open work back.
    VLOG_WARNING(log, "{} thread ancora attivi alla chiusura: uscita immediata",
                 running_detached_workers());
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(stdout);
    std::_Exit(exit_code);
  }
  g_application.reset();
  return exit_code;
}

}  // namespace

int run_velmarn(int argc, char** argv) {
  std::unique_ptr<VelmarnMainWindow> window;
  return run_guarded_startup([&] { return start_and_run(argc, argv, window); },
                             [&] { window.reset(); });
}

}  // namespace velmarn
