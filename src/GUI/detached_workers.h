#pragma once

// Worker threads that a closing window let go of while they still ran: they
// delete themselves when done. The program asks at its end whether any is
// left, since a process must not run its exit sequence under a live thread.

class QThread;

namespace velmarn {

// Takes the worker from its parent (so the parent's destruction never waits
// for it) and counts it until it finishes.
void detach_running_worker(QThread* worker);

// Detached workers that have not finished yet.
int running_detached_workers();

}  // namespace velmarn
