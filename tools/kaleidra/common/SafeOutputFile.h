#pragma once
// A file replaced only when its new content is whole: written to a temporary file in the
// same folder, flushed to the disk and renamed over the old one. Until then the old file
// is untouched; a failure, the object's end without commit(), Ctrl-C or SIGTERM remove
// the temporary file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaleidra::tools {

class SafeOutputFile {
 public:
  SafeOutputFile() = default;
  ~SafeOutputFile();
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;

  // Makes the temporary file beside `path`. False with `why` (naming the folder).
  bool open(const std::string& path, std::string& why);
  // Appends; false with `why` (a full disk names the folder).
  bool write(const uint8_t* data, size_t size, std::string& why);
  // Flushes the file, renames it over `path` and flushes the folder's entry.
  bool commit(std::string& why);

 private:
  void discard();

  std::string path_, temporary_, folder_;
  int descriptor_ = -1;
  int slot_ = -1;  // in RemoveOnSignal's list
};

}  // namespace kaleidra::tools
