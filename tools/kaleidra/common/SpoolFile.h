#pragma once
// Bytes kept on the disk instead of in memory until they are wanted: a file in a given
// folder (the output's, so that a full disk shows before the output is written and names
// its folder), removed from the folder as soon as it is made, so that it never outlives
// the process, however the process ends. Several threads append to it at once; each
// piece is read back by its place.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kaleidra::tools {

class SpoolFile {
 public:
  // Where a piece went.
  struct Place {
    uint64_t offset = 0, size = 0;
  };
  // Takes each stretch of a piece as it is read back: false (with `why`) stops the reading.
  using Reader = std::function<bool(const uint8_t* data, size_t size, std::string& why)>;

  SpoolFile() = default;
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // False with `why` (naming the folder) when no file can be made there.
  bool open(const std::string& folder, std::string& why);
  // Appends `size` bytes; safe from several threads at once.
  bool append(const uint8_t* data, size_t size, Place& place, std::string& why);
  // Reads a piece back in stretches of at most a mebibyte.
  bool readBack(const Place& place, const Reader& reader, std::string& why) const;

 private:
  std::string folder_;
  int descriptor_ = -1;
  std::atomic<uint64_t> end_{0};
};

}  // namespace kaleidra::tools
