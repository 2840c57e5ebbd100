#pragma once
// Kernel objects for a worker thread and the threads it works with: the thread itself, a
// mutex and a counting semaphore, with timed waits (CreateThread, CreateMutexA,
// CreateSemaphoreA, WaitForSingleObject, TerminateThread and CloseHandle on Windows;
// pthreads on the host). Every object is made without a name, so that it belongs to this
// process alone: a named one would be shared with every other process that opens the
// same name (a preview and a full-screen saver run side by side).

#include <cstdint>

namespace kaleidra::platform {

struct ThreadObject;
struct MutexObject;
struct SemaphoreObject;
using ThreadHandle = ThreadObject*;
using MutexHandle = MutexObject*;
using SemaphoreHandle = SemaphoreObject*;

// A thread's routine and its exit code.
using ThreadRoutine = uint32_t (*)(void* argument);

enum class WaitResult { Signalled, TimedOut, Failed };

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Starts `routine(argument)` on a new thread with the default stack, running at once;
// none when no thread could be made.
ThreadHandle StartThread(ThreadRoutine routine, void* argument);
// THREAD_PRIORITY_HIGHEST (the host leaves its threads' priorities as they are).
void RaiseThreadPriority(ThreadHandle thread);
// Waits until the thread has ended, at most `milliseconds`. Failed for no thread.
WaitResult WaitForThread(ThreadHandle thread, uint32_t milliseconds);
// The last resort for a thread that does not end: on Windows it is ended wherever it is
// (TerminateThread), and true answers that it has gone; nothing it was doing is finished,
// so what it owned must never be touched again. The host has no safe way to end a thread
// from outside (a cancellation would unwind through whatever the thread is doing,
// destructors included): it answers false and the thread runs on, so what it owns must be
// left to it until it has ended by itself.
bool TerminateThreadNow(ThreadHandle thread);
// Lets go of the handle; a thread still running goes on to its end.
void CloseThread(ThreadHandle thread);

// A mutex that no thread holds; none when it could not be made.
MutexHandle CreateUnnamedMutex();
// Waits without limit until this thread holds the mutex.
void LockMutex(MutexHandle mutex);
void UnlockMutex(MutexHandle mutex);
void CloseMutex(MutexHandle mutex);

// A counting semaphore; none when it could not be made.
SemaphoreHandle CreateUnnamedSemaphore(int32_t initialCount, int32_t maximumCount);
// Takes one count, waiting at most `milliseconds` for one to be there.
WaitResult WaitSemaphore(SemaphoreHandle semaphore, uint32_t milliseconds);
// Adds one count (not beyond the maximum). May be called from any thread.
void SignalSemaphore(SemaphoreHandle semaphore);
void CloseSemaphore(SemaphoreHandle semaphore);

void SleepMilliseconds(uint32_t milliseconds);

}  // namespace kaleidra::platform
