#pragma once
// The 16-bit checksum that protected frames carry after their header: CRC-16 with the
// generator x^16 + x^15 + x^2 + 1, register starting at 0xFFFF. The header feeds it the
// last 16 bits of the header word; the layer I and II units feed it the allocation and
// scale-factor selection fields.

#include <cstdint>

namespace kaleidra {

class FrameCrc {
 public:
  // Feeds the low `count` bits of `value`, most significant first.
  void addBits(uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
      uint32_t top = (register_ >> 15) & 1u;
      uint32_t bit = (value >> i) & 1u;
      register_ = static_cast<uint16_t>(register_ << 1);
      if (top != bit) register_ ^= 0x8005u;
    }
  }

  // The checksum of everything fed since the last call; starts the register anew.
  uint16_t takeChecksum() {
    uint16_t result = register_;
    register_ = 0xFFFF;
    return result;
  }

 private:
  uint16_t register_ = 0xFFFF;
};

}  // namespace kaleidra
