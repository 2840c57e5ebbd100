#pragma once
// The DIB reader's file and memory block for the fuzz targets: a file in memory (or on
// disk), and a heap block that refuses what a 32-bit process could not get (more than
// 1 GB at once) and checks that the reader uses it as a movable block.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "pictures/Dib.h"

namespace kaleidra::fuzz {

constexpr uint32_t kLargestBlock = 1u << 30;

class MemoryDibFile : public DibFile {
 public:
  MemoryDibFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t read(void* buffer, uint32_t count) override {
    size_t available = position_ < size_ ? size_ - position_ : 0;
    size_t n = count < available ? count : available;
    if (n > 0) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
  }
  void seek(uint32_t offset) override { position_ = offset; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class DiskDibFile : public DibFile {
 public:
  explicit DiskDibFile(const char* path) : file_(std::fopen(path, "rb")) { FUZZ_CHECK(file_ != nullptr); }
  ~DiskDibFile() override { std::fclose(file_); }
  int32_t read(void* buffer, uint32_t count) override {
    return static_cast<int32_t>(std::fread(buffer, 1, count, file_));
  }
  void seek(uint32_t offset) override { std::fseek(file_, static_cast<long>(offset), SEEK_SET); }

 private:
  FILE* file_;
};

class HeapDibBlock : public DibBlock {
 public:
  ~HeapDibBlock() override { std::free(memory); }
  bool allocate(uint32_t bytes) override {
    FUZZ_CHECK(memory == nullptr);
    if (bytes > kLargestBlock) return false;
    memory = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    size = bytes;
    return memory != nullptr;
  }
  bool resize(uint32_t bytes) override {
    FUZZ_CHECK(memory != nullptr && !locked);
    if (bytes > kLargestBlock) return false;
    void* larger = std::realloc(memory, bytes ? bytes : 1);
    if (!larger) return false;
    memory = static_cast<uint8_t*>(larger);
    size = bytes;
    return true;
  }
  uint8_t* lock() override {
    FUZZ_CHECK(memory != nullptr && !locked);
    locked = true;
    return memory;
  }
  void unlock() override {
    FUZZ_CHECK(locked);
    locked = false;
  }
  void release() override {
    FUZZ_CHECK(!locked);
    std::free(memory);
    memory = nullptr;
    size = 0;
  }

  uint8_t* memory = nullptr;
  uint32_t size = 0;
  bool locked = false;
};

// A DIB that ReadDib accepted: what painting reads of it lies inside the block.
inline void CheckReadDib(const HeapDibBlock& block) {
  FUZZ_CHECK(block.memory != nullptr && !block.locked);
  FUZZ_CHECK(block.size >= sizeof(DibHeader));
  const auto* header = reinterpret_cast<const DibHeader*>(block.memory);
  FUZZ_CHECK(header->biSize == sizeof(DibHeader));
  FUZZ_CHECK(header->biWidth > 0 && header->biHeight > 0);
  const uint64_t table = DibGetColourTableBytes(header);
  FUZZ_CHECK(header->biSize + table + header->biSizeImage <= block.size);
  // Uncompressed rows: painting reads every row in full.
  if (header->biCompression == 0) {
    const uint64_t row = (uint64_t{header->biBitCount} * uint64_t(header->biWidth) + 31) / 32 * 4;
    FUZZ_CHECK(row * uint64_t(header->biHeight) <= header->biSizeImage);
  }
  const uint8_t* pixels = DibGetPixels(header);
  FUZZ_CHECK(pixels + header->biSizeImage <= block.memory + block.size);
  // Everything the reader left in the block is readable.
  uint32_t sum = 0;
  for (uint32_t i = 0; i < block.size; i += 4096) sum += block.memory[i];
  (void)sum;
}

}  // namespace kaleidra::fuzz
