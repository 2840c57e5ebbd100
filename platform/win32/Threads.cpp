/*
 * Maps the portable thread, mutex and semaphore calls onto Win32 kernel objects. The handle types
 * are never dereferenced here: each is the HANDLE itself under another pointer type, and AsHandle
 * turns it back. Waits on all three kinds go through Wait, which translates the system's answers
 * into WaitResult.
 */
#include "platform/Threads.h"

#include <windows.h>

#include <new>

namespace kaleidra::platform {
namespace {

HANDLE AsHandle(void* object) { return static_cast<HANDLE>(object); }

// How long a terminated thread may take to be gone.
constexpr uint32_t kTerminateWaitMilliseconds = 200;

WaitResult Wait(HANDLE handle, uint32_t milliseconds) {
  if (handle == nullptr) return WaitResult::Failed;
  switch (WaitForSingleObject(handle, milliseconds == kWaitForever ? INFINITE : milliseconds)) {
    case WAIT_OBJECT_0:
    // A mutex whose owner ended without releasing it is abandoned; the wait still makes this
    // thread its owner, so it counts as signalled.
    case WAIT_ABANDONED: return WaitResult::Signalled;
    case WAIT_TIMEOUT: return WaitResult::TimedOut;
    default: return WaitResult::Failed;
  }
}

// CreateThread calls a WINAPI routine: this one hands over to ours.
struct ThreadStart {
  ThreadRoutine routine;
  void* argument;
};

DWORD WINAPI ThreadEntry(LPVOID parameter) {
  // The copy lets the heap block go before the routine runs, so a routine that is terminated or
  // never returns does not leak it.
  ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  return start.routine(start.argument);
}

}  // namespace

ThreadHandle StartThread(ThreadRoutine routine, void* argument) {
  auto* start = new (std::nothrow) ThreadStart{routine, argument};
  if (start == nullptr) return nullptr;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &ThreadEntry, start, 0, &id);
  // The new thread frees start; without one it still belongs to this function.
  if (thread == nullptr) {
    delete start;
    return nullptr;
  }
  return reinterpret_cast<ThreadHandle>(thread);
}

void RaiseThreadPriority(ThreadHandle thread) {
  if (thread != nullptr) SetThreadPriority(AsHandle(thread), THREAD_PRIORITY_HIGHEST);
}

WaitResult WaitForThread(ThreadHandle thread, uint32_t milliseconds) { return Wait(AsHandle(thread), milliseconds); }

// TerminateThread only starts the end: the thread has gone once its handle is signalled.
bool TerminateThreadNow(ThreadHandle thread) {
  if (thread == nullptr || !::TerminateThread(AsHandle(thread), 0)) return false;
  // A thread not gone within 200 ms gives false, and what it owns may still be in use.
  return Wait(AsHandle(thread), kTerminateWaitMilliseconds) == WaitResult::Signalled;
}

void CloseThread(ThreadHandle thread) {
  if (thread != nullptr) CloseHandle(AsHandle(thread));
}

MutexHandle CreateUnnamedMutex() { return reinterpret_cast<MutexHandle>(CreateMutexA(nullptr, FALSE, nullptr)); }

// For a null mutex Wait returns Failed at once, so nothing is locked.
void LockMutex(MutexHandle mutex) { Wait(AsHandle(mutex), kWaitForever); }

void UnlockMutex(MutexHandle mutex) {
  if (mutex != nullptr) ReleaseMutex(AsHandle(mutex));
}

void CloseMutex(MutexHandle mutex) {
  if (mutex != nullptr) CloseHandle(AsHandle(mutex));
}

SemaphoreHandle CreateUnnamedSemaphore(int32_t initialCount, int32_t maximumCount) {
  return reinterpret_cast<SemaphoreHandle>(CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr));
}

WaitResult WaitSemaphore(SemaphoreHandle semaphore, uint32_t milliseconds) {
  return Wait(AsHandle(semaphore), milliseconds);
}

void SignalSemaphore(SemaphoreHandle semaphore) {
  // At the maximum ReleaseSemaphore fails and leaves the count as it is.
  if (semaphore != nullptr) ReleaseSemaphore(AsHandle(semaphore), 1, nullptr);
}

void CloseSemaphore(SemaphoreHandle semaphore) {
  if (semaphore != nullptr) CloseHandle(AsHandle(semaphore));
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace kaleidra::platform
