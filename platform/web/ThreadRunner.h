#pragma once
// The browser has no threads a file:// page may share memory with, so the preview's
// threads (platform/Threads.h) are cooperative: each runs on a stack of its own (an
// Asyncify fiber) until it waits, and then the runner takes the next one that may go on.
// The worker's event loop calls RunReadyThreads after every event (a message, a timer)
// and again at NextThreadDeadline, when a waiting thread's time runs out.

namespace kaleidra::platform {

// Runs every thread that may go on (its semaphore has a count, the thread it waits for
// has ended, its time is up) until each one waits again or has ended.
void RunReadyThreads();

// The clock the waits use: milliseconds, as performance.now() gives them.
double ThreadClock();

// When the first waiting thread's time runs out (ThreadClock's milliseconds); a negative
// value when no thread waits with a limit.
double NextThreadDeadline();

}  // namespace kaleidra::platform
