/*
 * Keeps one process-wide service pointer under a mutex, so simultaneous first calls create a
 * single X11 object; callers share ownership, and a replaced service lives until its last holder
 * releases it.
 */
#include "HUD/window_services.h"

#include <mutex>
#include <utility>

#include "HUD/x11_window_services.h"

namespace velmarn {
namespace {

std::mutex g_services_mutex;
std::shared_ptr<WindowServices> g_services;

}  // namespace

std::shared_ptr<WindowServices> window_services() {
  std::lock_guard lock(g_services_mutex);
  if (!g_services) g_services = std::make_shared<X11WindowServices>();
  return g_services;
}

void set_window_services(std::shared_ptr<WindowServices> services) {
  std::lock_guard lock(g_services_mutex);
  g_services = std::move(services);
}

}  // namespace velmarn
