/*
 * Builds a name template in the caller's buffer and lets mkstemp complete it and create the file
 * in one step.
 */
#include "platform/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kaleidra::platform {

bool MakeTempFile(const char* prefix, char (&path)[kMaxPath]) {
  const char* directory = std::getenv("TMPDIR");
  if (!directory || !*directory) directory = "/tmp";
  // A result of 260 or more means the template was cut short.
  if (std::snprintf(path, kMaxPath, "%s/%sXXXXXX", directory, prefix) >= kMaxPath) return false;
  int fd = ::mkstemp(path);
  if (fd < 0) {
    path[0] = 0;
    return false;
  }
  ::close(fd);
  return true;
}

bool DeleteTempFile(const char* path) { return ::unlink(path) == 0; }

}  // namespace kaleidra::platform
