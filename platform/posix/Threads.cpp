// The kernel objects on the host, over pthreads: enough of the Windows behaviour for the
// host tests and the Linux player (timed waits on a thread's end, a semaphore with a
// maximum). A thread is never ended from outside: see TerminateThreadNow.

#include "platform/Threads.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace kaleidra::platform {

struct ThreadObject {
  pthread_t id{};
  ThreadRoutine routine = nullptr;
  void* argument = nullptr;
  std::mutex lock;
  std::condition_variable endedChanged;
  bool ended = false;   // under `lock`
  std::atomic<int> owners{2};  // the handle and the thread
};

struct MutexObject {
  std::mutex mutex;
};

struct SemaphoreObject {
  std::mutex lock;
  std::condition_variable countChanged;
  int32_t count = 0;
  int32_t maximum = 0;
};

namespace {

void Release(ThreadObject* thread) {
  if (thread->owners.fetch_sub(1) == 1) delete thread;
}

// Marks the thread ended when its routine returns.
struct EndMark {
  ThreadObject* thread;
  ~EndMark() {
    {
      std::lock_guard<std::mutex> hold(thread->lock);
      thread->ended = true;
    }
    thread->endedChanged.notify_all();
    Release(thread);
  }
};

void* ThreadEntry(void* parameter) {
  auto* thread = static_cast<ThreadObject*>(parameter);
  EndMark mark{thread};
  thread->routine(thread->argument);
  return nullptr;
}

// Waits for `done` under `lock`, at most `milliseconds`.
template <typename Done>
WaitResult TimedWait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, uint32_t milliseconds,
                     Done done) {
  if (milliseconds == kWaitForever) {
    changed.wait(lock, done);
    return WaitResult::Signalled;
  }
  return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), done) ? WaitResult::Signalled
                                                                              : WaitResult::TimedOut;
}

}  // namespace

ThreadHandle StartThread(ThreadRoutine routine, void* argument) {
  auto* thread = new (std::nothrow) ThreadObject;
  if (thread == nullptr) return nullptr;
  thread->routine = routine;
  thread->argument = argument;
  if (pthread_create(&thread->id, nullptr, &ThreadEntry, thread) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void RaiseThreadPriority(ThreadHandle) {}

WaitResult WaitForThread(ThreadHandle thread, uint32_t milliseconds) {
  if (thread == nullptr) return WaitResult::Failed;
  std::unique_lock<std::mutex> hold(thread->lock);
  return TimedWait(hold, thread->endedChanged, milliseconds, [thread] { return thread->ended; });
}

// pthread_cancel would unwind the thread's stack from its next wait, through destructors
// that cannot be left by an exception (the process then aborts), and a thread waiting for
// a mutex is no cancellation point at all. The thread is left to end by itself.
bool TerminateThreadNow(ThreadHandle) { return false; }

void CloseThread(ThreadHandle thread) {
  if (thread == nullptr) return;
  pthread_detach(thread->id);
  Release(thread);
}

MutexHandle CreateUnnamedMutex() { return new (std::nothrow) MutexObject; }

void LockMutex(MutexHandle mutex) {
  if (mutex != nullptr) mutex->mutex.lock();
}

void UnlockMutex(MutexHandle mutex) {
  if (mutex != nullptr) mutex->mutex.unlock();
}

void CloseMutex(MutexHandle mutex) { delete mutex; }

SemaphoreHandle CreateUnnamedSemaphore(int32_t initialCount, int32_t maximumCount) {
  if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount) return nullptr;
  auto* semaphore = new (std::nothrow) SemaphoreObject;
  if (semaphore == nullptr) return nullptr;
  semaphore->count = initialCount;
  semaphore->maximum = maximumCount;
  return semaphore;
}

WaitResult WaitSemaphore(SemaphoreHandle semaphore, uint32_t milliseconds) {
  if (semaphore == nullptr) return WaitResult::Failed;
  std::unique_lock<std::mutex> hold(semaphore->lock);
  WaitResult result = TimedWait(hold, semaphore->countChanged, milliseconds, [semaphore] { return semaphore->count > 0; });
  if (result == WaitResult::Signalled) --semaphore->count;
  return result;
}

void SignalSemaphore(SemaphoreHandle semaphore) {
  if (semaphore == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(semaphore->lock);
    if (semaphore->count >= semaphore->maximum) return;
    ++semaphore->count;
  }
  semaphore->countChanged.notify_one();
}

void CloseSemaphore(SemaphoreHandle semaphore) { delete semaphore; }

void SleepMilliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace kaleidra::platform
