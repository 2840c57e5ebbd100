#pragma once
// The bit reservoir of layer III: a circular store of main-data bytes that frames may
// begin reading before their own bytes, and a bit reader over it.

#include <cstdint>
#include <cstring>

namespace kaleidra {

class MainDataReservoir {
 public:
  static constexpr int32_t kSize = 4096;

  MainDataReservoir() { std::memset(buffer_, 0, sizeof buffer_); }

  void putByte(uint32_t value) {
    buffer_[writePosition_] = static_cast<uint8_t>(value);
    // The first bytes are repeated past the end, so that 8 bytes from any position can
    // be read in one piece.
    if (writePosition_ < 8) buffer_[kSize + writePosition_] = static_cast<uint8_t>(value);
    writePosition_ = (writePosition_ + 1) & (kSize - 1);
  }

  // putByte for each of `count` bytes.
  void putBytes(const uint8_t* bytes, int32_t count) {
    while (count > 0) {
      int32_t chunk = kSize - writePosition_;
      if (chunk > count) chunk = count;
      std::memcpy(buffer_ + writePosition_, bytes, static_cast<size_t>(chunk));
      if (writePosition_ < 8) {
        const int32_t mirrored = chunk < 8 - writePosition_ ? chunk : 8 - writePosition_;
        std::memcpy(buffer_ + kSize + writePosition_, bytes, static_cast<size_t>(mirrored));
      }
      writePosition_ = (writePosition_ + chunk) & (kSize - 1);
      bytes += chunk;
      count -= chunk;
    }
  }

  // Consumes n bits, most significant first; n = 0 reads nothing. Counts above 32 skip
  // bits (the value is then meaningless).
  uint32_t readBits(uint32_t n) {
    bitsRead_ += static_cast<int32_t>(n);
    uint32_t result = 0;
    while (n > 0) {
      if (bitsLeft_ == 0) {
        ++readByte_;
        bitsLeft_ = 8;
      }
      uint32_t take = n < static_cast<uint32_t>(bitsLeft_) ? n : static_cast<uint32_t>(bitsLeft_);
      uint32_t byte = buffer_[readByte_ & (kSize - 1)];
      bitsLeft_ -= static_cast<int32_t>(take);
      result = (result << take) | ((byte >> bitsLeft_) & ((1u << take) - 1u));
      n -= take;
    }
    return result;
  }

  uint32_t readBit() {
    if (bitsLeft_ == 0) {
      ++readByte_;
      bitsLeft_ = 8;
    }
    ++bitsRead_;
    --bitsLeft_;
    return (buffer_[readByte_ & (kSize - 1)] >> bitsLeft_) & 1u;
  }

  // The next 56 bits, most significant first and left-aligned in the result (its low 8
  // bits are 0), without consuming them.
  uint64_t peekBits56() const {
    int32_t at = readByte_;
    int32_t left = bitsLeft_;
    if (left == 0) {
      ++at;
      left = 8;
    }
    const uint8_t* bytes = buffer_ + (at & (kSize - 1));
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t window;
    std::memcpy(&window, bytes, sizeof window);
    window = __builtin_bswap64(window);
#else
    uint64_t window = 0;
    for (int k = 0; k < 8; ++k) window = window << 8 | bytes[k];
#endif
    // The first (8 - left) bits of `window` are already consumed.
    return (window << (8 - left)) & ~uint64_t{0xFF};
  }

  // Consumes n bits whose value the caller already knows from peekBits56.
  void skipBits(uint32_t n) {
    bitsRead_ += static_cast<int32_t>(n);
    int32_t consumed = (8 - bitsLeft_) + static_cast<int32_t>(n);
    readByte_ += consumed >> 3;
    bitsLeft_ = 8 - (consumed & 7);
    if (bitsLeft_ == 8) {
      // A finished byte is kept as the current one with no bits left, as readBits does.
      --readByte_;
      bitsLeft_ = 0;
    }
  }

  void rewindBits(int32_t n) {
    bitsRead_ -= n;
    bitsLeft_ += n;
    while (bitsLeft_ >= 8) {
      bitsLeft_ -= 8;
      --readByte_;
    }
  }

  void rewindBytes(int32_t n) {
    bitsRead_ -= 8 * n;
    readByte_ -= n;
  }

  int32_t bitsRead() const { return bitsRead_; }

 private:
  uint8_t buffer_[kSize + 8];
  int32_t writePosition_ = 0;
  int32_t readByte_ = 0;
  int32_t bitsLeft_ = 8;
  int32_t bitsRead_ = 0;
};

}  // namespace kaleidra
