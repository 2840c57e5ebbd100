#include "tools/kaleidra/common/RemoveOnSignal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace kaleidra::tools {
namespace {

constexpr int kSlots = 8;
constexpr size_t kLongestPath = 4096;

// A handler may run on any thread at any moment, so it reads only what an atomic flag
// says is complete: a slot's path is written before the flag is set, and cleared after.
struct Slot {
  std::atomic<bool> listed{false};
  char path[kLongestPath];
};
Slot gSlots[kSlots];
std::mutex gSlotsTaken;  // between threads listing files; never taken by the handler

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveListedAndEnd(int signal) {
  for (Slot& slot : gSlots)
    if (slot.listed.load()) ::unlink(slot.path);
  // The handler was installed to run once (SA_RESETHAND) and without blocking its own
  // signal (SA_NODEFER): raised again, the signal ends the process as by default.
  ::raise(signal);
}

void InstallOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = RemoveListedAndEnd;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndingSignals) {
      struct sigaction before {};
      // A signal the caller ignores (nohup) stays ignored.
      if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &action, nullptr);
    }
  });
}

}  // namespace

int ListForRemovalOnSignal(const std::string& path) {
  if (path.size() >= kLongestPath) return -1;
  InstallOnce();
  std::lock_guard<std::mutex> lock(gSlotsTaken);
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = gSlots[i];
    if (slot.listed.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.listed.store(true);
    return i;
  }
  return -1;
}

void Unlist(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard<std::mutex> lock(gSlotsTaken);
  gSlots[slot].listed.store(false);
}

}  // namespace kaleidra::tools
