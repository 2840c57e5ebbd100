// Cooperative threads for the browser (ThreadRunner.h): each thread an Asyncify fiber,
// each wait a switch back to the runner, which resumes a thread once what it waits for
// has come or its time is up. Only the runner switches into threads; a thread switches
// back to it alone. Nothing runs at the same time, so the mutexes only keep a thread's
// hold across its waits.

#include "platform/Threads.h"

#include <emscripten.h>
#include <emscripten/fiber.h>

#include <cstdlib>
#include <vector>

#include "platform/web/ThreadRunner.h"

namespace kaleidra::platform {

struct SemaphoreObject {
  int32_t count;
  int32_t maximum;
};

struct MutexObject {
  ThreadObject* owner = nullptr;
  int depth = 0;
};

struct ThreadObject {
  emscripten_fiber_t fiber;
  ThreadRoutine routine;
  void* argument;
  uint8_t* stack = nullptr;          // 16-byte aligned, as a C stack must be
  uint8_t* asyncifyStack = nullptr;
  bool started = false;
  bool ended = false;
  bool closed = false;  // CloseThread came: freed once it has ended
  // What it waits for: a count of this semaphore, the end of that thread, a free mutex,
  // or only the time (deadline < 0: no limit).
  SemaphoreObject* semaphore = nullptr;
  ThreadObject* thread = nullptr;
  MutexObject* mutex = nullptr;
  double deadline = -1;
};

namespace {

constexpr size_t kStackBytes = 1 << 20;
constexpr size_t kAsyncifyStackBytes = 256 << 10;

emscripten_fiber_t gRunnerFiber;
std::vector<uint8_t> gRunnerAsyncifyStack;
bool gRunnerReady = false;
ThreadObject* gCurrent = nullptr;        // the thread running now; none in the runner
std::vector<ThreadObject*> gThreads;     // every thread not yet freed

void EnsureRunner() {
  if (gRunnerReady) return;
  gRunnerAsyncifyStack.resize(kAsyncifyStackBytes);
  emscripten_fiber_init_from_current_context(&gRunnerFiber, gRunnerAsyncifyStack.data(), gRunnerAsyncifyStack.size());
  gRunnerReady = true;
}

bool TimeUp(const ThreadObject* thread) { return thread->deadline >= 0 && ThreadClock() >= thread->deadline; }

bool MayGoOn(const ThreadObject* thread) {
  if (thread->ended) return false;
  if (!thread->started) return true;
  if (thread->semaphore != nullptr && thread->semaphore->count > 0) return true;
  if (thread->thread != nullptr && thread->thread->ended) return true;
  if (thread->mutex != nullptr && thread->mutex->owner == nullptr) return true;
  return TimeUp(thread);
}

void Entry(void* argument) {
  auto* self = static_cast<ThreadObject*>(argument);
  self->routine(self->argument);
  self->ended = true;
  // A fiber's entry never returns: back to the runner for good.
  emscripten_fiber_swap(&self->fiber, &gRunnerFiber);
}

// The current thread waits for what its fields name; the runner resumes it.
void Block() {
  ThreadObject* self = gCurrent;
  emscripten_fiber_swap(&self->fiber, &gRunnerFiber);
  self->semaphore = nullptr;
  self->thread = nullptr;
  self->mutex = nullptr;
  self->deadline = -1;
}

double DeadlineAfter(uint32_t milliseconds) {
  return milliseconds == kWaitForever ? -1 : ThreadClock() + milliseconds;
}

// Waits until `ready()` holds or the time is up: on a thread by blocking, in the runner's
// own context (the worker's calls) by running the threads meanwhile.
template <typename Ready, typename Name>
bool WaitUntil(Ready ready, Name name, uint32_t milliseconds) {
  const double deadline = DeadlineAfter(milliseconds);
  for (;;) {
    if (ready()) return true;
    if (milliseconds == 0 || (deadline >= 0 && ThreadClock() >= deadline)) return false;
    if (gCurrent != nullptr) {
      name(gCurrent);
      gCurrent->deadline = deadline;
      Block();
    } else {
      RunReadyThreads();
    }
  }
}

void Free(ThreadObject* thread) {
  for (size_t i = 0; i < gThreads.size(); ++i) {
    if (gThreads[i] == thread) {
      gThreads.erase(gThreads.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  std::free(thread->stack);
  std::free(thread->asyncifyStack);
  delete thread;
}

}  // namespace

double ThreadClock() { return emscripten_get_now(); }

void RunReadyThreads() {
  if (gCurrent != nullptr) return;  // only the runner switches into threads
  EnsureRunner();
  for (bool ran = true; ran;) {
    ran = false;
    for (size_t i = 0; i < gThreads.size(); ++i) {
      ThreadObject* thread = gThreads[i];
      if (!MayGoOn(thread)) continue;
      thread->started = true;
      gCurrent = thread;
      emscripten_fiber_swap(&gRunnerFiber, &thread->fiber);
      gCurrent = nullptr;
      ran = true;
      if (thread->ended && thread->closed) {
        Free(thread);
        break;  // the list changed
      }
    }
  }
}

double NextThreadDeadline() {
  double first = -1;
  for (const ThreadObject* thread : gThreads)
    if (!thread->ended && thread->started && thread->deadline >= 0 && (first < 0 || thread->deadline < first))
      first = thread->deadline;
  return first;
}

ThreadHandle StartThread(ThreadRoutine routine, void* argument) {
  EnsureRunner();
  auto* thread = new ThreadObject{};
  thread->routine = routine;
  thread->argument = argument;
  thread->stack = static_cast<uint8_t*>(std::aligned_alloc(16, kStackBytes));
  thread->asyncifyStack = static_cast<uint8_t*>(std::aligned_alloc(16, kAsyncifyStackBytes));
  if (thread->stack == nullptr || thread->asyncifyStack == nullptr) {
    std::free(thread->stack);
    std::free(thread->asyncifyStack);
    delete thread;
    return nullptr;
  }
  emscripten_fiber_init(&thread->fiber, &Entry, thread, thread->stack, kStackBytes, thread->asyncifyStack,
                        kAsyncifyStackBytes);
  gThreads.push_back(thread);
  return thread;
}

void RaiseThreadPriority(ThreadHandle) {}

WaitResult WaitForThread(ThreadHandle thread, uint32_t milliseconds) {
  if (thread == nullptr || thread == gCurrent) return WaitResult::Failed;
  const bool ended = WaitUntil([thread] { return thread->ended; },
                               [thread](ThreadObject* self) { self->thread = thread; }, milliseconds);
  return ended ? WaitResult::Signalled : WaitResult::TimedOut;
}

// As on the host: no thread is ended from outside.
bool TerminateThreadNow(ThreadHandle) { return false; }

void CloseThread(ThreadHandle thread) {
  if (thread == nullptr) return;
  if (thread->ended) {
    Free(thread);
  } else {
    thread->closed = true;
  }
}

MutexHandle CreateUnnamedMutex() { return new MutexObject{}; }

void LockMutex(MutexHandle mutex) {
  if (mutex == nullptr) return;
  if (mutex->owner != nullptr && mutex->owner == gCurrent) {
    ++mutex->depth;
    return;
  }
  WaitUntil([mutex] { return mutex->owner == nullptr; }, [mutex](ThreadObject* self) { self->mutex = mutex; },
            kWaitForever);
  mutex->owner = gCurrent;
  mutex->depth = 1;
}

void UnlockMutex(MutexHandle mutex) {
  if (mutex == nullptr || mutex->depth == 0) return;
  if (--mutex->depth == 0) mutex->owner = nullptr;
}

void CloseMutex(MutexHandle mutex) { delete mutex; }

SemaphoreHandle CreateUnnamedSemaphore(int32_t initialCount, int32_t maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  return new SemaphoreObject{initialCount, maximumCount};
}

WaitResult WaitSemaphore(SemaphoreHandle semaphore, uint32_t milliseconds) {
  if (semaphore == nullptr) return WaitResult::Failed;
  const bool counted = WaitUntil([semaphore] { return semaphore->count > 0; },
                                 [semaphore](ThreadObject* self) { self->semaphore = semaphore; }, milliseconds);
  if (!counted) return WaitResult::TimedOut;
  --semaphore->count;
  return WaitResult::Signalled;
}

void SignalSemaphore(SemaphoreHandle semaphore) {
  if (semaphore != nullptr && semaphore->count < semaphore->maximum) ++semaphore->count;
}

void CloseSemaphore(SemaphoreHandle semaphore) { delete semaphore; }

void SleepMilliseconds(uint32_t milliseconds) {
  WaitUntil([] { return false; }, [](ThreadObject*) {}, milliseconds);
}

}  // namespace kaleidra::platform
