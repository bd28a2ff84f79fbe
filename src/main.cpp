#include <cstdio>

#include "config/logging_config.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  velmarn::setup_application_logging("INFO", false);
  auto log = velmarn::get_logger("main");
  VLOG_INFO(log, "=== AVVIO VELMARN ===");
  std::puts("Velmarn: componenti compilati; la finestra principale non e' ancora disponibile.");
  return 0;
}
