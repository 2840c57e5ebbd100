#pragma once
// A file opened for reading through the operating system's own calls (CreateFileA,
// ReadFile and SetFilePointer on Windows; open, read and lseek on the host). The MPEG
// audio reader reads tracks through it.

#include <cstdint>
#include <memory>

namespace kaleidra::platform {

enum class SeekOrigin { Begin, Current, End };

class InputFile {
 public:
  // Opens an existing file for reading; none when it cannot be opened.
  static std::unique_ptr<InputFile> open(const char* path);

  virtual ~InputFile() = default;

  // Reads up to `count` bytes. Returns the number read (0 at the end of the file),
  // or -1 when the read fails.
  virtual int32_t read(void* buffer, uint32_t count) = 0;

  // Moves the file position; returns the new position from the start, or -1.
  virtual int64_t seek(int64_t offset, SeekOrigin origin) = 0;
};

}  // namespace kaleidra::platform
