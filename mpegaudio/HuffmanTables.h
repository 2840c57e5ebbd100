#pragma once
// The Huffman code tables of layer III as decoding trees. A node is two bytes: a node
// whose first byte is 0 is a leaf, its second byte holding x in the high nibble and y in
// the low nibble (the quadruple's four bits for the count1 tables); otherwise the bytes are
// the forward distances, in nodes, to the child for bit 0 and for bit 1. While a distance
// taken is 250 or more, the same branch's distance of the node reached is added again.

#include <cstdint>

namespace kaleidra {

// Bits of the first-level table that starts every walk.
constexpr uint32_t kFirstLevelBits = 10;
constexpr uint32_t kFirstLevelSize = 1u << kFirstLevelBits;

struct HuffmanTable {
  const uint8_t* tree;  // null for the tables without codes (0, 4, 14)
  uint32_t nodeCount;
  // The walk's first levels done in advance: for each value of the next kFirstLevelBits
  // bits, the node
  // the walk reaches after them (or the leaf it meets earlier) and the bits it took.
  const uint16_t* firstNode;
  const uint8_t* firstBits;
  // For each value of the next kFirstLevelBits bits, as much of the decoding as they
  // hold. Bits 0..3 give the number of bits taken, the values are signed fields: a pair
  // has x in bits 11..15 and y in bits 6..10, a count1 quadruple v, w, x, y in bits 4..5,
  // 6..7, 8..9 and 10..11 (see PairX and the others below). Bit 4 of a pair's entry
  // (kDirectPartial) is clear when the code and the sign bits of its nonzero values all
  // fit (no linbits follow): the values are final. Set, the entry holds the code's length
  // and its values without signs, which follow with their linbits, or, with a length of
  // 0, the code is longer and the walk starts at the tree's root. Count1 codes and their
  // signs always fit.
  const uint16_t* direct;
  uint32_t xlen;
  uint32_t ylen;
  uint32_t linbits;
};

// Tables 0..31 for big values; 32 and 33 for count1 quadruples.
const HuffmanTable& GetHuffmanTable(uint32_t number);

// The fields of a `direct` entry.
constexpr uint32_t kDirectPartial = 16;
inline uint32_t DirectBits(uint32_t entry) { return entry & 15u; }
inline int32_t PairX(uint32_t entry) { return static_cast<int32_t>(entry << 16) >> 27; }
inline int32_t PairY(uint32_t entry) { return static_cast<int32_t>(entry << 21) >> 27; }
// Value k of a quadruple (0 = v .. 3 = y).
inline int32_t QuadValue(uint32_t entry, int k) { return static_cast<int32_t>(entry << (26 - 2 * k)) >> 30; }
// The quadruples of every value field of a count1 entry (bits 4..11), so that a
// quadruple is stored with one copy: QuadValues(entry) gives v, w, x, y.
struct QuadTable {
  int32_t values[256][4] = {};
  constexpr QuadTable() {
    for (uint32_t fields = 0; fields < 256; ++fields)
      for (int k = 0; k < 4; ++k) values[fields][k] = static_cast<int32_t>(fields << (30 - 2 * k)) >> 30;
  }
};
inline constexpr QuadTable kQuadTable{};
inline const int32_t* QuadValues(uint32_t entry) { return kQuadTable.values[(entry >> 4) & 255]; }

// Walks a tree with `readBit` from `node` until a leaf and returns the leaf's value byte;
// gives up (returning 0) after `levels` levels.
template <typename ReadBit>
inline uint32_t WalkHuffmanTree(const uint8_t* tree, ReadBit&& readBit, uint32_t node = 0, int levels = 32) {
  for (int level = 0; level < levels; ++level) {
    if (tree[2 * node] == 0) return tree[2 * node + 1];
    uint32_t bit = readBit();
    uint32_t distance = tree[2 * node + bit];
    node += distance;
    while (distance >= 250) {
      distance = tree[2 * node + bit];
      node += distance;
    }
  }
  return 0;
}

}  // namespace kaleidra
