#include "saver/sdl/PlayTimers.h"

namespace kaleidra {

namespace {
Uint32 gTimerEvent = 0;  // registered once per process; read by SDL's timer thread
}  // namespace

PlayTimers::PlayTimers() {
  SDL_InitSubSystem(SDL_INIT_TIMER | SDL_INIT_EVENTS);
  if (gTimerEvent == 0) gTimerEvent = SDL_RegisterEvents(1);
  eventType_ = gTimerEvent;
}

PlayTimers::~PlayTimers() {
  for (auto& [id, timer] : running_) SDL_RemoveTimer(timer);
}

Uint32 PlayTimers::Fire(Uint32 interval, void* id) {
  SDL_Event event{};
  event.type = gTimerEvent;
  event.user.code = static_cast<Sint32>(reinterpret_cast<uintptr_t>(id));
  SDL_PushEvent(&event);
  return interval;  // periodic, like a window timer
}

uintptr_t PlayTimers::set(unsigned id, uint32_t milliseconds) {
  // Setting a running timer again restarts it with the new interval, as SetTimer does.
  kill(id);
  SDL_TimerID timer = SDL_AddTimer(milliseconds, Fire, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
  if (timer == 0) return 0;
  running_[id] = timer;
  return static_cast<uintptr_t>(timer);
}

bool PlayTimers::kill(unsigned id) {
  auto found = running_.find(id);
  if (found == running_.end()) return false;
  SDL_RemoveTimer(found->second);
  running_.erase(found);
  return true;
}

}  // namespace kaleidra
