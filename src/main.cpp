#include <cstdio>

#include "config/logging_config.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  velmarn::setup_application_logging(velmarn::log_level_from_environment(),
                                     velmarn::performance_log_from_environment());
  auto log = velmarn::get_logger("main");
  VLOG_INFO(log, "=== AVVIO VELMARN ===");
  std::puts("Velmarn: componenti compilati; la finestra principale non e' ancora disponibile.");
  return 0;
}
