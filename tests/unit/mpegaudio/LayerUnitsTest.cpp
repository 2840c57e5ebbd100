// Layer I and II units and tables, and the layer III reservoir and Huffman trees.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "mpegaudio/HuffmanTables.h"
#include "mpegaudio/MainDataReservoir.h"
#include "mpegaudio/SubbandUnit.h"

namespace kaleidra {
namespace {

using test::BitWriter;

// Builds a header from a bare word, with no stream behind it. The version (bit 19) and the rate
// index (bits 10 and 11) are stored before decodeWord runs, the same order that FrameOffsets
// keeps. 0xFFFD4400, for example, gives version 1 and rate index 1.
struct HeaderOf : FrameHeader {
  explicit HeaderOf(uint32_t word) {
    version = (word >> 19) & 1;
    sampleFrequency = (word >> 10) & 3;
    decodeWord(word);
  }
};

TEST(Layer2Tables, GroupedCodewordsOfThreeSteps) {
  HeaderOf h(0xFFFDC000);  // 44.1 kHz, 256 kbit/s: table b
  const QuantClass* q = Layer2Class(h, 0, 1);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->steps, 3u);
  ASSERT_NE(q->groups, nullptr);
  // A codeword packs three base-3 digits, the first sample in the lowest one, and digit d stands
  // for (2d - 2) / 3. So 5 = 2 + 1*3 + 0*9 gives 2/3, 0, -2/3, and 26 = 2 + 2*3 + 2*9 is the
  // highest code.
  const struct {
    uint32_t code;
    double samples[3];
  } cases[] = {{26, {2.0 / 3, 2.0 / 3, 2.0 / 3}}, {5, {2.0 / 3, 0.0, -2.0 / 3}}, {0, {-2.0 / 3, -2.0 / 3, -2.0 / 3}},
               {13, {0.0, 0.0, 0.0}}};
  for (const auto& c : cases)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(q->groups[c.code][k], c.samples[k], 1e-10) << c.code << " " << k;
  // Five and nine steps: digits least significant first, -0.8..0.8 and -8/9..8/9.
  const QuantClass* five = Layer2Class(h, 3, 2);
  ASSERT_EQ(five->steps, 5u);
  // With five steps a digit d stands for (2d - 4) / 5: 124 = 4 + 4*5 + 4*25 holds three fours, and
  // code 1 holds the digits 1, 0, 0. Nine steps work alike with (2d - 8) / 9, and 728 is 9*9*9 -
  // 1.
  EXPECT_NEAR(five->groups[124][0], 0.8, 1e-10);
  EXPECT_NEAR(five->groups[1][0], -0.4, 1e-10);
  EXPECT_NEAR(five->groups[1][1], -0.8, 1e-10);
  const QuantClass* nine = Layer2Class(h, 3, 4);
  ASSERT_EQ(nine->steps, 9u);
  EXPECT_NEAR(nine->groups[728][2], 8.0 / 9, 1e-10);
  EXPECT_NEAR(nine->groups[0][0], -8.0 / 9, 1e-10);
}

TEST(Layer2Tables, AllocationWidthsAndClassesByTable) {
  // 48 kHz stereo at 64 kbit/s: table c, 8 subbands, 4-bit fields in 0..1, 3-bit in 2..7.
  HeaderOf c(0xFFFD4400);
  EXPECT_EQ(c.subbandCount, 8u);
  for (uint32_t sb = 0; sb < 8; ++sb) EXPECT_EQ(Layer2AllocationBits(c, sb), sb < 2 ? 4u : 3u) << sb;
  EXPECT_EQ(Layer2Class(c, 0, 3)->steps, 9u);
  EXPECT_EQ(Layer2Class(c, 0, 15)->steps, 32767u);
  EXPECT_EQ(Layer2Class(c, 5, 7)->steps, 127u);
  // Allocation 0 means no samples for the subband and is reported as null, so a caller has to
  // handle it before reading steps.
  EXPECT_EQ(Layer2Class(c, 0, 0), nullptr);

  HeaderOf a(0xFFFD8000);  // table a
  // The rows sit on both sides of each change of field width: between subbands 10 and 11, and
  // between 22 and 23. They also show that an allocation has a meaning only together with its
  // subband: 2 selects 7 steps in subband 0 but 5 in subband 3.
  const struct {
    uint32_t sb, allocation, steps, bits;
  } rows[] = {{0, 1, 3, 4},     {0, 2, 7, 4},   {2, 15, 65535, 4}, {3, 2, 5, 4},  {10, 14, 8191, 4},
              {10, 15, 65535, 4}, {11, 6, 31, 3}, {22, 7, 65535, 3}, {23, 2, 5, 2}, {26, 3, 65535, 2}};
  for (const auto& r : rows) {
    EXPECT_EQ(Layer2AllocationBits(a, r.sb), r.bits) << r.sb;
    ASSERT_NE(Layer2Class(a, r.sb, r.allocation), nullptr) << r.sb;
    EXPECT_EQ(Layer2Class(a, r.sb, r.allocation)->steps, r.steps) << r.sb << " " << r.allocation;
  }

  HeaderOf lsf(0xFFF58000);  // 22.05 kHz: the lower rates' own table
  EXPECT_EQ(Layer2AllocationBits(lsf, 3), 4u);
  EXPECT_EQ(Layer2AllocationBits(lsf, 4), 3u);
  EXPECT_EQ(Layer2AllocationBits(lsf, 11), 2u);
  EXPECT_EQ(Layer2Class(lsf, 0, 15)->steps, 16383u);
  EXPECT_EQ(Layer2Class(lsf, 4, 2)->steps, 5u);
  EXPECT_EQ(Layer2Class(lsf, 4, 3)->steps, 9u);
  EXPECT_EQ(Layer2Class(lsf, 29, 3)->steps, 9u);
}

TEST(Layer1Units, TwoBitSamplesAndTheForbiddenAllocation) {
  // 44.1 kHz, 32 kbit/s single channel: 28 body bytes. Subband 0: allocation 1 (2-bit
  // samples), scale factor 0 (2.0), samples 0, 1, 2, 3, ...; subband 1: allocation 15.
  BitWriter w;
  w.put(1, 4);
  w.put(15, 4);
  // All 32 allocations come before any scale factor. Only subband 0 then has one, so the body uses
  // 128 + 6 + 24 = 158 bits; the resize below pads with zeros to 32 bytes, the 4 of the header
  // plus frameSize 28.
  for (int sb = 2; sb < 32; ++sb) w.put(0, 4);
  w.put(0, 6);
  for (int s = 0; s < 12; ++s) w.put(s % 4, 2);
  std::vector<uint8_t> file = test::HeaderBytes(0xFFFF10C0);
  file.insert(file.end(), w.bytes.begin(), w.bytes.end());
  file.resize(32, 0);
  std::string path = test::ScratchPath("layer1.mp1");
  test::WriteBytes(path, file);

  FrameStream stream;
  stream.open(path.c_str());
  FrameHeader header;
  FrameCrc* crc = nullptr;
  ASSERT_TRUE(header.readHeader(stream, crc));
  ASSERT_EQ(header.frameSize, 28u);
  std::vector<SubbandUnit*> units;
  for (uint32_t sb = 0; sb < 32; ++sb) units.push_back(new Layer1MonoUnit(sb));
  // The units share one stream and each takes only its own bits, so a pass over all subbands has
  // to finish before the next kind of field is read. Mixed passes would make a unit take its
  // neighbour's allocation for a scale factor.
  for (SubbandUnit* u : units) u->readAllocation(stream, header, crc);
  for (SubbandUnit* u : units) u->readScaleFactors(stream, header);
  PolyphaseFilter filter(0, 32768.0);
  // A 2-bit sample s becomes (2s - 2) / 3 before scaling, so code 3 comes out as 4/3 without
  // clamping. The scale factor 2.0 is divided out in the comparison.
  const double expected[4] = {-2.0 / 3, 0.0, 2.0 / 3, 4.0 / 3};
  for (int s = 0; s < 12; ++s) {
    bool last = false;
    for (SubbandUnit* u : units) last = u->readSamples(stream);
    EXPECT_EQ(last, s == 11);
    for (SubbandUnit* u : units) EXPECT_TRUE(u->putNextSample(&filter, nullptr));
    EXPECT_NEAR(filter.slots()[0] / 2.0, expected[s % 4], 1e-12) << s;
    EXPECT_EQ(filter.slots()[1], 0.0);  // allocation 15 reads and writes nothing
    // Clears the slots so that the next round sees only what the units write in it.
    for (uint32_t sb = 0; sb < 32; ++sb) filter.setSample(sb, 0.0);
  }
  for (SubbandUnit* u : units) delete u;
}

TEST(Layer2Units, GroupedCodewordsBeyondTheTableGiveSilence) {
  // 48 kHz, 128 kbit/s single channel (table a). Subband 0: allocation 1 (3 steps),
  // scfsi 2 (one scale factor for the frame), scale factor 3 (1.0); then 12 codewords of
  // 5 bits: 31 (invalid), 26, and zeros.
  BitWriter w;
  w.put(1, 4);
  // The widths differ by subband, so they are asked from the table; with subband 0 they add up to
  // 88 bits. A wrong width here would shift all the fields after it.
  for (int sb = 1; sb < 27; ++sb) w.put(0, Layer2AllocationBits(HeaderOf(0xFFFD84C0), sb));
  w.put(2, 2);
  w.put(3, 6);
  w.put(31, 5);
  w.put(26, 5);
  for (int g = 2; g < 12; ++g) w.put(0, 5);
  std::vector<uint8_t> file = test::HeaderBytes(0xFFFD84C0);
  file.insert(file.end(), w.bytes.begin(), w.bytes.end());
  file.resize(384, 0);
  std::string path = test::ScratchPath("layer2.mp2");
  test::WriteBytes(path, file);

  FrameStream stream;
  stream.open(path.c_str());
  FrameHeader header;
  FrameCrc* crc = nullptr;
  ASSERT_TRUE(header.readHeader(stream, crc));
  ASSERT_EQ(header.subbandCount, 27u);
  std::vector<SubbandUnit*> units;
  for (uint32_t sb = 0; sb < header.subbandCount; ++sb) units.push_back(new Layer2MonoUnit(sb));
  // Layer II has one more pass than layer I: the scale factor selection lies between the
  // allocations and the scale factors, because it decides how many of them follow.
  for (SubbandUnit* u : units) u->readAllocation(stream, header, crc);
  for (SubbandUnit* u : units) u->readScaleFactorSelection(stream, crc);
  for (SubbandUnit* u : units) u->readScaleFactors(stream, header);
  PolyphaseFilter filter(0, 32768.0);
  const double factor = ScaleFactorValue(3);
  EXPECT_NEAR(factor, 1.0, 1e-12);
  // Three samples of three steps give 27 codes, 0 to 26. Code 31 is outside and must yield zeros,
  // while code 0 is valid and means -2/3 three times, so the zero bits of the later granules are
  // not silence.
  const double expected[2][3] = {{0.0, 0.0, 0.0}, {2.0 / 3, 2.0 / 3, 2.0 / 3}};
  for (int granule = 0; granule < 12; ++granule) {
    bool last = false;
    for (SubbandUnit* u : units) last = u->readSamples(stream);
    EXPECT_EQ(last, granule == 11);
    for (int k = 0; k < 3; ++k) {
      bool put = false;
      for (SubbandUnit* u : units) put = u->putNextSample(&filter, nullptr);
      EXPECT_EQ(put, k == 2);
      double want = granule < 2 ? expected[granule][k] * factor : -2.0 / 3 * factor;
      EXPECT_NEAR(filter.slots()[0], want, 1e-9) << granule << " " << k;  // C as printed: 11 decimals
      for (uint32_t sb = 0; sb < 32; ++sb) filter.setSample(sb, 0.0);
    }
  }
  for (SubbandUnit* u : units) delete u;
}

TEST(MainDataReservoir, ReadsRewindsAndWraps) {
  MainDataReservoir r;
  for (uint32_t i = 0; i < 8; ++i) r.putByte(0xA5u ^ i);
  EXPECT_EQ(r.readBits(0), 0u);
  EXPECT_EQ(r.readBits(4), 0xAu);
  EXPECT_EQ(r.readBits(8), 0x5Au);  // across the byte boundary
  EXPECT_EQ(r.readBit(), 0u);
  EXPECT_EQ(r.bitsRead(), 13);
  // 4 + 8 + 1 = 13 bits have been read. Going back 9 lands at bit 4, in the middle of the first
  // byte, and the next 12 bits are the digits 5, A, 4.
  r.rewindBits(9);
  EXPECT_EQ(r.bitsRead(), 4);
  EXPECT_EQ(r.readBits(12), 0x5A4u);
  r.rewindBits(16);
  EXPECT_EQ(r.readBits(16), 0xA5A4u);
  r.rewindBytes(2);
  EXPECT_EQ(r.readBits(8), 0xA5u);
  // The store is circular: the byte written 4096 positions later lands at entry 0.
  MainDataReservoir w;
  // Nothing is read while the store fills, so the read position is still entry 0 when the 4097th
  // byte replaces the first one. A writer that gets more than a whole store ahead of the reader
  // overwrites unread bytes.
  for (int i = 0; i < 4096; ++i) w.putByte(1);
  w.putByte(0xC3);
  EXPECT_EQ(w.readBits(8), 0xC3u);
  // The 56-bit look-ahead runs across the end of the store into the bytes written after
  // the wrap.
  MainDataReservoir p;
  for (int i = 0; i < 4092; ++i) p.putByte(0);
  for (uint32_t b : {0x12u, 0x34u, 0x56u, 0x78u, 0x9Au, 0xBCu, 0xDEu, 0xF0u}) p.putByte(b);
  // Four of the bytes fill entries 4092 to 4095 and the other four wrap to 0 to 3. Skipping 4 bits
  // beyond the zeros drops the digit 1, so the 56 bits run from 2 to F. They sit at the top of the
  // 64-bit result, with the low 8 bits zero.
  p.skipBits(4092 * 8 + 4);
  EXPECT_EQ(p.peekBits56(), 0x23456789ABCDEF00ull);
  p.skipBits(28);
  EXPECT_EQ(p.readBits(16), 0x9ABCu);
  // Bytes put in blocks land where bytes put one at a time do, across the wrap too.
  MainDataReservoir single, blocks;
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
  for (uint8_t b : bytes) single.putByte(b);
  blocks.putBytes(bytes.data(), 4090);
  blocks.putBytes(bytes.data() + 4090, 3);
  // Starts at position 4093, so 3 bytes go to the end of the store and 904 to its beginning.
  blocks.putBytes(bytes.data() + 4093, 907);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(blocks.peekBits56(), single.peekBits56()) << i;
    // A step of 33 bits moves the alignment by one, so all eight bit offsets are met, and 1000
    // steps cover 33000 bits, more than the 32768 of the store.
    blocks.skipBits(33);
    single.skipBits(33);
  }
}

// Walks every path of a tree the way the decoder does and collects its leaves.
void CollectLeaves(const uint8_t* tree, std::vector<int>& path, std::vector<std::pair<int, int>>& leaves,
                   uint32_t node, int depth, int& maxDistance) {
  ASSERT_LE(depth, 19);
  // A node is two bytes. A first byte of 0 marks a leaf with its value in the second; otherwise
  // they are the forward distances, in nodes, to the children for bit 0 and bit 1.
  if (tree[2 * node] == 0) {
    leaves.push_back({tree[2 * node + 1], depth});
    return;
  }
  for (int bit = 0; bit < 2; ++bit) {
    uint32_t d = tree[2 * node + bit];
    ASSERT_GT(d, 0u);
    maxDistance = std::max(maxDistance, int(d));
    uint32_t next = node + d;
    // A distance of 250 or more is only a hop: the node it lands on holds a further distance for
    // the same bit, and they are added until one is below 250. maxDistance sees the first
    // distance, which is enough to tell whether a hop occurs.
    while (d >= 250) {
      d = tree[2 * next + bit];
      next += d;
    }
    CollectLeaves(tree, path, leaves, next, depth + 1, maxDistance);
  }
}

TEST(HuffmanTables, TreesAreCompleteAndHoldEveryValueOnce) {
  const struct {
    uint32_t table, values, maxLength;
  } cases[] = {{1, 4, 3},     {2, 9, 6},     {3, 9, 6},     {5, 16, 8},    {6, 16, 7},   {7, 36, 10},
               {8, 36, 11},   {9, 36, 9},    {10, 64, 11},  {11, 64, 11},  {12, 64, 10}, {13, 256, 19},
               {15, 256, 13}, {16, 256, 17}, {24, 256, 12}, {32, 16, 6},   {33, 16, 4}};
  for (const auto& c : cases) {
    const HuffmanTable& t = GetHuffmanTable(c.table);
    ASSERT_NE(t.tree, nullptr) << c.table;
    std::vector<int> path;
    std::vector<std::pair<int, int>> leaves;
    int maxDistance = 0;
    CollectLeaves(t.tree, path, leaves, 0, 0, maxDistance);
    EXPECT_EQ(leaves.size(), c.values) << c.table;
    std::set<int> values;
    int deepest = 0;
    // The sum of 2^-depth over the leaves is exactly 1 when no bit pattern is left without a code.
    // Table 1 has the lengths 1, 2, 3, 3, and 1/2 + 1/4 + 1/8 + 1/8 = 1.
    double kraft = 0.0;
    for (auto& [v, depth] : leaves) {
      values.insert(v);
      deepest = std::max(deepest, depth);
      kraft += std::ldexp(1.0, -depth);
    }
    EXPECT_EQ(values.size(), c.values) << c.table;
    EXPECT_EQ(deepest, int(c.maxLength)) << c.table;
    EXPECT_DOUBLE_EQ(kraft, 1.0) << c.table;
    EXPECT_LT(maxDistance, 250) << c.table;
  }
  for (uint32_t empty : {0u, 4u, 14u}) EXPECT_EQ(GetHuffmanTable(empty).tree, nullptr);
  for (uint32_t n = 16; n < 24; ++n) EXPECT_EQ(GetHuffmanTable(n).tree, GetHuffmanTable(16).tree);
  for (uint32_t n = 24; n < 32; ++n) EXPECT_EQ(GetHuffmanTable(n).tree, GetHuffmanTable(24).tree);
  EXPECT_EQ(GetHuffmanTable(21).linbits, 8u);
  EXPECT_EQ(GetHuffmanTable(31).linbits, 13u);
}

TEST(HuffmanTables, FirstLevelTableAgreesWithTheBitByBitWalk) {
  for (uint32_t n : {1u, 2u, 5u, 7u, 10u, 13u, 15u, 16u, 24u, 32u, 33u}) {
    const HuffmanTable& t = GetHuffmanTable(n);
    uint32_t seed = n;
    for (uint32_t pattern = 0; pattern < kFirstLevelSize; ++pattern) {
      // The pattern followed by 22 pseudo-random bits.
      seed = seed * 1103515245u + 12345u;
      // The 22 bits below the pattern are enough even for a code of 19 bits, so neither walk runs
      // out of input.
      uint64_t bits = uint64_t(pattern) << 22 | (seed >> 10);
      uint32_t total = kFirstLevelBits + 22;
      uint32_t at = 0;
      auto next = [&] { return uint32_t(bits >> (total - 1 - at++)) & 1u; };
      uint32_t plain = WalkHuffmanTree(t.tree, next);
      uint32_t plainBits = at;
      // The second walk reads the same bits, but starts at the stored node with firstBits of them
      // already taken. For a code shorter than the pattern, firstBits must not exceed the code's
      // length, or the end positions would differ.
      at = t.firstBits[pattern];
      uint32_t fast = WalkHuffmanTree(t.tree, next, t.firstNode[pattern], 24);
      ASSERT_EQ(fast, plain) << "table " << n << " pattern " << pattern;
      ASSERT_EQ(at, plainBits) << "table " << n << " pattern " << pattern;
    }
  }
}

// The decoding the standard describes: the code bit by bit, then for each value its
// linbits (a 15 of a table with linbits) and its sign bit (when not 0).
struct Reference {
  int32_t leaf[4];    // the values of the code
  int32_t values[4];  // with their signs (a value with linbits: -1000, not compared)
  uint32_t codeBits, allBits;
  bool linbitsRead;
};

Reference DecodeBitByBit(const HuffmanTable& t, bool quadruple, uint64_t bits, uint32_t total) {
  Reference r{};
  uint32_t at = 0;
  auto next = [&] { return uint32_t(bits >> (total - 1 - at++)) & 1u; };
  uint32_t leaf = WalkHuffmanTree(t.tree, next);
  r.codeBits = at;
  int count = quadruple ? 4 : 2;
  for (int k = 0; k < count; ++k) {
    // A quadruple's leaf holds four one-bit values, the first in bit 3; a pair's leaf holds the
    // first value in the high four bits and the second in the low four, so 0x1F is 1 and 15.
    r.leaf[k] = static_cast<int32_t>(quadruple ? (leaf >> (3 - k)) & 1 : k == 0 ? leaf >> 4 : leaf & 15);
    r.values[k] = r.leaf[k];
  }
  for (int k = 0; k < count; ++k) {
    if (!quadruple && t.linbits && r.values[k] == 15) {
      for (uint32_t b = 0; b < t.linbits; ++b) next();
      r.linbitsRead = true;
      r.values[k] = -1000;  // the linbits' value is not compared
    }
    // A value replaced by -1000 is not 0, so the sign bit after its linbits is still taken and
    // counted in allBits.
    if (r.values[k] != 0 && next()) r.values[k] = -r.values[k];
  }
  r.allBits = at;
  return r;
}

TEST(HuffmanTables, DirectEntriesAgreeWithTheBitByBitDecoding) {
  for (uint32_t n : {1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 15u, 16u, 23u, 24u, 31u, 32u, 33u}) {
    const HuffmanTable& t = GetHuffmanTable(n);
    const bool quadruple = n >= 32;
    uint32_t seed = n;
    uint32_t finals = 0;
    for (uint32_t pattern = 0; pattern < kFirstLevelSize; ++pattern) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t total = kFirstLevelBits + 40;
      uint64_t bits = uint64_t(pattern) << 40 | (uint64_t(seed) << 8) | (seed >> 24);
      Reference r = DecodeBitByBit(t, quadruple, bits, total);
      const uint32_t e = t.direct[pattern];
      // An entry is final, or partial with the code's length, or partial with length 0 when even
      // the code is longer than the first level. Quadruples have to be final for each pattern, so
      // the flag is not looked at for them.
      if (quadruple || !(e & kDirectPartial)) {
        // Final: the code with its signs, all within the first-level bits.
        ++finals;
        ASSERT_FALSE(r.linbitsRead) << n << " " << pattern;
        ASSERT_EQ(DirectBits(e), r.allBits) << n << " " << pattern;
        ASSERT_LE(r.allBits, kFirstLevelBits) << n << " " << pattern;
        if (quadruple) {
          for (int k = 0; k < 4; ++k) ASSERT_EQ(QuadValues(e)[k], r.values[k]) << n << " " << pattern << " " << k;
        } else {
          ASSERT_EQ(PairX(e), r.values[0]) << n << " " << pattern;
          ASSERT_EQ(PairY(e), r.values[1]) << n << " " << pattern;
        }
      } else if (DirectBits(e) != 0) {
        // The code alone: its length and unsigned values; the rest did not fit or has
        // linbits.
        ASSERT_EQ(DirectBits(e), r.codeBits) << n << " " << pattern;
        ASSERT_TRUE(r.allBits > kFirstLevelBits || r.linbitsRead) << n << " " << pattern;
        ASSERT_EQ(PairX(e), r.leaf[0]) << n << " " << pattern;
        ASSERT_EQ(PairY(e), r.leaf[1]) << n << " " << pattern;
      } else {
        ASSERT_GT(r.codeBits, kFirstLevelBits) << n << " " << pattern;
      }
    }
    EXPECT_GT(finals, kFirstLevelSize / 4) << n;  // most patterns decode at once
  }
}

TEST(HuffmanTables, WalkDecodesKnownCodewords) {
  // Table 1: (0,0) = 1, (0,1) = 001, (1,0) = 01, (1,1) = 000.
  const struct {
    const char* bits;
    uint32_t value;
  } cases[] = {{"1", 0x00}, {"001", 0x01}, {"01", 0x10}, {"000", 0x11}};
  for (const auto& c : cases) {
    std::string bits = c.bits;
    size_t at = 0;
    uint32_t v = WalkHuffmanTree(GetHuffmanTable(1).tree, [&] { return uint32_t(bits[at++] - '0'); });
    EXPECT_EQ(v, c.value) << c.bits;
    // The walk must stop right after the last bit of the code, since the next code starts there.
    EXPECT_EQ(at, bits.size()) << c.bits;
  }
  // Count1 table "33" is four plain bits, inverted: 1111 is 0000.
  std::string bits = "1111";
  size_t at = 0;
  EXPECT_EQ(WalkHuffmanTree(GetHuffmanTable(33).tree, [&] { return uint32_t(bits[at++] - '0'); }), 0u);
}

}  // namespace
}  // namespace kaleidra
