// TEMPORARY until the HUD statistics engine is on main.
#include <stdexcept>

#include "controllers/autonote_controller.h"

namespace velmarn {

BreakdownProvider hud_engine_breakdown_provider() {
  return [](const std::string&, const std::string&) -> std::optional<NoteBreakdown> {
    throw std::runtime_error("HUD statistics engine not built yet");
  };
}

}  // namespace velmarn
