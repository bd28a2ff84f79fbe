#pragma once

// Splitting one short piece of work over the idle threads of Qt's global
// thread pool, the calling thread taking part:
//
//   run_parallel(chunks, [&](std::size_t i) { ... chunk i ... });
//
// Returns when every index has run; the first exception is raised again.
// Only threads idle at the call are borrowed (tryStart), so a busy pool never
// holds the caller up: it then runs the indexes itself.

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace velmarn {

inline void run_parallel(std::size_t count, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  struct State {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    std::size_t helpers_running = 0;
    std::exception_ptr error;
  };
  auto state = std::make_shared<State>();
  auto work = [state, &fn, count] {
    for (std::size_t i; (i = state->next.fetch_add(1)) < count;) {
      try {
        fn(i);
      } catch (...) {
        std::lock_guard lock(state->mutex);
        if (!state->error) state->error = std::current_exception();
      }
    }
  };
  QThreadPool* pool = QThreadPool::globalInstance();
  const std::size_t wanted = std::min<std::size_t>(count - 1, std::max(0, pool->maxThreadCount()));
  for (std::size_t h = 0; h < wanted; ++h) {
    {
      std::lock_guard lock(state->mutex);
      ++state->helpers_running;
    }
    const bool started = pool->tryStart([state, work] {
      work();
      std::lock_guard lock(state->mutex);
      --state->helpers_running;
      state->done.notify_all();
    });
    if (!started) {
      std::lock_guard lock(state->mutex);
      --state->helpers_running;
      break;
    }
  }
  work();
  std::unique_lock lock(state->mutex);
  state->done.wait(lock, [&] { return state->helpers_running == 0; });
  if (state->error) std::rethrow_exception(state->error);
}

}  // namespace velmarn
