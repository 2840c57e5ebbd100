/*
 * A hash set of rectangles, each packed into one 64-bit key and stored by linear probing. first()
 * packs the key, grows the table if needed, then probes until it meets the key or a free slot.
 */
#include "pictures/CopiedRectangles.h"

namespace kaleidra {

namespace {

constexpr size_t kFirstTableSize = size_t(1) << 12;

// The four numbers in 16 bits each, inverted so that no rectangle has the free slot's 0.
bool KeyOf(int32_t x, int32_t y, int32_t width, int32_t height, uint64_t& key) {
  auto fits = [](int32_t v) { return v >= -32767 && v <= 32767; };
  if (!fits(x) || !fits(y) || !fits(width) || !fits(height)) return false;
  key = ~(static_cast<uint64_t>(static_cast<uint16_t>(x)) | static_cast<uint64_t>(static_cast<uint16_t>(y)) << 16 |
          static_cast<uint64_t>(static_cast<uint16_t>(width)) << 32 |
          static_cast<uint64_t>(static_cast<uint16_t>(height)) << 48);
  // Only -1 in all four numbers inverts to 0; it is refused and so counts as new each time.
  return key != 0;
}

size_t SlotOf(uint64_t key, size_t mask) {
  key ^= key >> 29;
  key *= 0xBF58476D1CE4E5B9ull;
  key ^= key >> 32;
  // Masking needs a power-of-two table size, which doubling from 4096 preserves.
  return static_cast<size_t>(key) & mask;
}

}  // namespace

void CopiedRectangles::grow() {
  std::vector<uint64_t> old(slots_.empty() ? kFirstTableSize : 2 * slots_.size(), 0);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (uint64_t key : old) {
    if (key == 0) continue;
    size_t slot = SlotOf(key, mask);
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = key;
  }
}

bool CopiedRectangles::first(int32_t x, int32_t y, int32_t width, int32_t height) {
  uint64_t key;
  if (!KeyOf(x, y, width, height, key)) return true;
  // At most half full, so that every search ends at a free slot.
  if (2 * (used_ + 1) > slots_.size() && used_ < kMaxRemembered) grow();
  // The growth test also gives an empty table its first slots, so the mask is valid here. With
  // 4096 slots, the 2049th key triggers doubling.
  const size_t mask = slots_.size() - 1;
  size_t slot = SlotOf(key, mask);
  while (slots_[slot] != 0) {
    if (slots_[slot] == key) return false;
    slot = (slot + 1) & mask;
  }
  if (used_ < kMaxRemembered) {
    slots_[slot] = key;
    ++used_;
  }
  return true;
}

}  // namespace kaleidra
