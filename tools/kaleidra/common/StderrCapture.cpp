/*
 * Points descriptor 2 at an in-memory file while the work runs, then restores it and reads the
 * text back.
 */
#include "tools/kaleidra/common/StderrCapture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace kaleidra::tools {

std::mutex& StderrMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string CaptureStderr(const std::function<void()>& work) {
  std::lock_guard<std::mutex> lock(StderrMutex());
  // Text buffered earlier goes to the real stream, not into the capture.
  std::fflush(stderr);
  const int buffer = ::memfd_create("kaleidra-stderr", MFD_CLOEXEC);
  const int saved = buffer >= 0 ? ::dup(2) : -1;
  if (saved < 0 || ::dup2(buffer, 2) < 0) {
    if (saved >= 0) ::close(saved);
    if (buffer >= 0) ::close(buffer);
    work();  // not captured: the library's lines stay on the terminal
    return {};
  }
  work();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::string text;
  char block[4096];
  ::lseek(buffer, 0, SEEK_SET);
  // The size is tested after each read: sixteen full blocks make 65536 bytes, and what follows is
  // dropped.
  for (ssize_t got; (got = ::read(buffer, block, sizeof block)) > 0 && text.size() < 64 * 1024;)
    text.append(block, static_cast<size_t>(got));
  ::close(buffer);
  return text;
}

}  // namespace kaleidra::tools
