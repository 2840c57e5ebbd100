#pragma once
// The saver's timers on SDL: each timer posts an event with its id on SDL's timer thread;
// the session's loop hands it to the scheduler on the main thread, as WM_TIMER does.

#include <SDL.h>

#include <map>

#include "core/Scheduler.h"

namespace kaleidra {

class PlayTimers final : public SaverTimers {
 public:
  PlayTimers();
  ~PlayTimers() override;

  uintptr_t set(unsigned id, uint32_t milliseconds) override;
  bool kill(unsigned id) override;

  // The event type the timers post; `code` carries the timer id.
  Uint32 eventType() const { return eventType_; }

 private:
  static Uint32 Fire(Uint32 interval, void* id);
  Uint32 eventType_;
  std::map<unsigned, SDL_TimerID> running_;
};

}  // namespace kaleidra
