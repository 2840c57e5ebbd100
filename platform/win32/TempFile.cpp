/*
 * Gets the temporary directory first, then has GetTempFileNameA create the file there, which it
 * does because the number passed is 0.
 */
#include "platform/TempFile.h"

#include <windows.h>

namespace kaleidra::platform {

bool MakeTempFile(const char* prefix, char (&path)[kMaxPath]) {
  char directory[kMaxPath] = {};
  path[0] = 0;
  if (!GetTempPathA(kMaxPath, directory)) return false;
  return GetTempFileNameA(directory, prefix, 0, path) != 0;
}

bool DeleteTempFile(const char* path) { return DeleteFileA(path) != 0; }

}  // namespace kaleidra::platform
