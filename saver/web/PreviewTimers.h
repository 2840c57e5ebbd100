#pragma once
// The saver's timers on the page: periodic timers in the worker, each tick handed to the
// scheduler through kp_tick as WM_TIMER would (the worker coalesces the ticks of a timer
// while a call runs, as Windows does with WM_TIMER, and a kill drops a waiting tick).

#include <set>

#include "core/Scheduler.h"

namespace kaleidra {

class PreviewTimers final : public SaverTimers {
 public:
  ~PreviewTimers() override;
  uintptr_t set(unsigned id, uint32_t milliseconds) override;
  bool kill(unsigned id) override;

 private:
  std::set<unsigned> running_;
};

}  // namespace kaleidra
