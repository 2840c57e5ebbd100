#include "tools/studio/core/ContentHash.h"

#include <cstdio>
#include <cstring>

namespace kaleidra::studio {
namespace {

// Two lanes over the same 8-byte words, each with its own multipliers and rotation, so
// that the 128 bits are two independent 64-bit digests (the rounds and the final mix are
// those of xxHash64 and of MurmurHash3's finaliser).
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull, kPrime2 = 0xC2B2AE3D27D4EB4Full, kPrime3 = 0x165667B19E3779F9ull,
                   kPrime4 = 0x85EBCA77C2B2AE63ull;

uint64_t RotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

uint64_t Finish(uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  return value ^ (value >> 33);
}

}  // namespace

std::string ContentHash(const uint8_t* data, size_t size) {
  uint64_t first = kPrime1 ^ size, second = kPrime3 + size;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, data + at, 8);
    first = RotateLeft(first + word * kPrime2, 31) * kPrime1;
    second = RotateLeft(second ^ (word * kPrime4), 27) * kPrime3 + kPrime2;
  }
  uint64_t tail = 0;
  if (at < size) std::memcpy(&tail, data + at, size - at);
  first = Finish(first ^ RotateLeft(tail * kPrime2, 31) * kPrime1);
  second = Finish(second + (tail ^ kPrime4) * kPrime3);
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(second));
  return text;
}

}  // namespace kaleidra::studio
