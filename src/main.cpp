#include <cstdio>

#include "cache_data/post_import_stats_refresh.h"
#include "config/logging_config.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  velmarn::setup_application_logging(velmarn::log_level_from_environment(),
                                     velmarn::performance_log_from_environment());
  auto log = velmarn::get_logger("main");
  VLOG_INFO(log, "=== AVVIO VELMARN ===");
  // The import refreshes the statistics of its players through this hook.
  velmarn::install_post_import_stats_refresh();
  std::puts("Velmarn: componenti compilati; la finestra principale non e' ancora disponibile.");
  return 0;
}
