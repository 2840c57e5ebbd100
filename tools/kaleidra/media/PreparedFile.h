#pragma once
// One media file as the builder prepared it for the package: the bytes to store, what was
// done to them, and the sizes before and after, for the build's report.

#include <cstdint>
#include <string>
#include <vector>

namespace kaleidra::tools {

using Bytes = std::vector<uint8_t>;

struct PreparedFile {
  std::string path;
  Bytes bytes;                 // as packaged; empty when `error` is set
  std::string action;          // "stored", "rotated losslessly", "converted from PNG, scaled from ...", ...
  uint64_t sizeBefore = 0;     // bytes of the author's file
  uint64_t sizeAfter = 0;      // bytes stored in the package
  // Pictures only (0 otherwise): upright size of the author's picture and of the stored one.
  int widthBefore = 0, heightBefore = 0, widthAfter = 0, heightAfter = 0;
  std::string error;           // why the file is refused; empty when it is packaged

  bool ok() const { return error.empty(); }
  // Records the packaged bytes and their size.
  void store(Bytes packaged, std::string what) {
    bytes = std::move(packaged);
    sizeAfter = bytes.size();
    action = std::move(what);
  }
};

// "photo.jpg: scaled from 4032×3024 to 2880×2160, 3 512 034 → 1 204 118 bytes"
std::string DescribePrepared(const PreparedFile& file);

// "A×B" with the multiplication sign.
std::string Dimensions(int width, int height);

}  // namespace kaleidra::tools
