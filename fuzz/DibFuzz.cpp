// ReadDib on any bytes as the BMP file, into a movable block that behaves as a 32-bit
// process's: no block over 1 GB. What it accepts must be a DIB that painting can read:
// the header it checked, the colour table and every pixel row inside the block.

#include <cstdlib>
#include <cstring>

#include "fuzz/DibStandIns.h"
#include "fuzz/FuzzSupport.h"
#include "pictures/Dib.h"

using namespace kaleidra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryDibFile file(data, size);
  fuzz::HeapDibBlock block;
  if (!ReadDib(file, block)) {
    FUZZ_CHECK(block.memory == nullptr);
    return 0;
  }
  fuzz::CheckReadDib(block);
  block.release();
  return 0;
}
