#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "GUI/hand_replay.h"
#include "cache_data/post_import_stats_refresh.h"
#include "config/environment_config.h"
#include "config/logging_config.h"
#include "database/migration/runner.h"
#include "stats_builder/stats_registry.h"

namespace {

constexpr const char* STARTUP_ERROR_TITLE = "Errore critico durante l'avvio";

// Whatever escapes main's own handling is logged before the process ends.
void log_uncaught_exception() {
  auto log = velmarn::get_logger("main");
  try {
    if (auto current = std::current_exception()) std::rethrow_exception(current);
    VLOG_CRITICAL(log, "Eccezione non gestita");
  } catch (const std::exception& e) {
    VLOG_CRITICAL(log, "Eccezione non gestita: {}", e.what());
  } catch (...) {
    VLOG_CRITICAL(log, "Eccezione non gestita");
  }
  log->flush();
  std::abort();
}

// Brings the configured database's schema up to date; a failure is only logged,
// so the program still starts against a server that is not there yet.
void apply_pending_migrations() {
  auto log = velmarn::get_logger("main");
  try {
    const auto result = velmarn::ensure_schema();
    VLOG_INFO(log, "Migrazioni: {} applicate, {} già presenti, {} fallite", result.applied.size(),
              result.skipped.size(), result.failed.size());
    if (!result.ok()) {
      VLOG_WARNING(log, "Migrazione fallita: {}", result.failed.front());
    }
  } catch (const std::exception& e) {
    VLOG_WARNING(log, "Verifica schema non riuscita: {}", e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::set_terminate(log_uncaught_exception);
  try {
    velmarn::setup_application_logging(velmarn::log_level_from_environment(),
                                       velmarn::performance_log_from_environment());
    auto log = velmarn::get_logger("main");
    VLOG_INFO(log, "=== AVVIO VELMARN ===");
    // The statistics registry is checked once here: a duplicate id stops the start.
    VLOG_INFO(log, "Statistiche registrate: {}", velmarn::list_all_stat_ids().size());
    // The import refreshes the statistics of its players through this hook.
    velmarn::install_post_import_stats_refresh();
    // The sample hands window opens the replayer through this hook.
    velmarn::install_replay_window_opener();
    apply_pending_migrations();

    const auto config = velmarn::get_database_config();
    std::printf("Velmarn: database '%s' su %s:%d.\n", config.database.c_str(),
                config.host.c_str(), config.port);
    std::puts(
        "La finestra principale non e' ancora disponibile: motore, importazione e statistiche "
        "sono compilati e provati dalla suite di test.");
    VLOG_INFO(log, "Applicazione terminata con codice: {}", 0);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[FATAL] %s: %s\n", STARTUP_ERROR_TITLE, e.what());
    return 1;
  }
}
