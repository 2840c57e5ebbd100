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
  uint32_t xlen;
  uint32_t ylen;
  uint32_t linbits;
};

// Tables 0..31 for big values; 32 and 33 for count1 quadruples.
const HuffmanTable& GetHuffmanTable(uint32_t number);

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
