#pragma once
// Temporary files: a unique, created, empty file in the system temporary directory from
// a fixed prefix (GetTempPathA + GetTempFileNameA on Windows), and deleting a file.

namespace kaleidra::platform {

constexpr int kMaxPath = 260;

// Fills `path` with the new file's path; false when no file could be made.
bool MakeTempFile(const char* prefix, char (&path)[kMaxPath]);

// DeleteFileA; false when the file could not be deleted.
bool DeleteTempFile(const char* path);

}  // namespace kaleidra::platform
