/*
 * Passes timer requests to the host and remembers the running ids, so that destruction stops the
 * ones left.
 */
#include "saver/web/PreviewTimers.h"

#include "saver/web/PreviewHost.h"

namespace kaleidra {

PreviewTimers::~PreviewTimers() {
  for (unsigned id : running_) kp_host_kill_timer(id);
}

uintptr_t PreviewTimers::set(unsigned id, uint32_t milliseconds) {
  if (kp_host_set_timer(id, milliseconds) == 0) {
    running_.erase(id);
    return 0;
  }
  running_.insert(id);
  return id;
}

bool PreviewTimers::kill(unsigned id) {
  // An id that is not running never reaches the host.
  if (running_.erase(id) == 0) return false;
  kp_host_kill_timer(id);
  return true;
}

}  // namespace kaleidra
