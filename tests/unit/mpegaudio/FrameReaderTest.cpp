// The frame reader: header fields and frame sizes, the sync search, the bit reader and the
// frame checksum.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "mpegaudio/FrameCrc.h"
#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"

namespace kaleidra {
namespace {

using test::HeaderBytes;
using test::ScratchPath;
using test::WriteBytes;

// One frame: the header word and frameLength() - 4 body bytes from `fill`.
std::vector<uint8_t> Frame(uint32_t word, uint8_t fill = 0) {
  FrameHeader h;
  h.version = (word >> 19) & 1;
  h.sampleFrequency = (word >> 10) & 3;
  h.decodeWord(word);
  std::vector<uint8_t> bytes = HeaderBytes(word);
  bytes.resize(h.frameLength(), fill);
  return bytes;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

struct Opened {
  FrameStream stream;
  FrameHeader header;
  FrameCrc* crc = nullptr;
};

bool OpenAndRead(Opened& o, const std::vector<uint8_t>& bytes, const char* name) {
  std::string path = ScratchPath(name);
  WriteBytes(path, bytes);
  o.stream.open(path.c_str());
  return o.header.readHeader(o.stream, o.crc);
}

struct SizeCase {
  const char* what;
  uint32_t word;
  uint32_t layer, rate, frameSize;
  int32_t mainDataSlots;
};

TEST(FrameHeader, FrameSizesAndMainDataSlots) {
  const SizeCase cases[] = {
      {"44.1 kHz layer III 128 kbit/s stereo", 0xFFFB9000, 3, 44100, 413, 381},
      {"22.05 kHz layer III 64 kbit/s stereo", 0xFFF38000, 3, 22050, 204, 208 - 17 - 4},
      {"48 kHz layer I 384 kbit/s", 0xFFFFC400, 1, 48000, 380, 0},
      {"44.1 kHz layer III 128 kbit/s mono, padded, protected", 0xFFFA92C0, 3, 44100, 414, 418 - 17 - 2 - 4},
      {"48 kHz layer II 64 kbit/s stereo", 0xFFFD4400, 2, 48000, 188, 0},
      // Layer II holds 1152 samples per frame at the lower rates too: not halved.
      {"22.05 kHz layer II 64 kbit/s stereo", 0xFFF58000, 2, 22050, 413, 0},
  };
  for (const SizeCase& c : cases) {
    Opened o;
    ASSERT_TRUE(OpenAndRead(o, Frame(c.word), "size.mp3")) << c.what;
    EXPECT_EQ(o.header.layer, c.layer) << c.what;
    EXPECT_EQ(o.header.sampleRate(), c.rate) << c.what;
    EXPECT_EQ(o.header.frameSize, c.frameSize) << c.what;
    EXPECT_EQ(o.header.mainDataSlots, c.mainDataSlots) << c.what;
  }
}

TEST(FrameHeader, SubbandLimitsAndIntensityBound) {
  struct Case {
    uint32_t word;
    uint32_t subbands, bound;
  } cases[] = {
      {0xFFFD4400, 8, 0},    // 48 kHz, 64 kbit/s stereo: table c
      {0xFFFD4800, 12, 0},   // 32 kHz, 64 kbit/s stereo: table d
      {0xFFFD8000, 27, 0},   // 44.1 kHz, 128 kbit/s stereo (64 per channel): table a
      {0xFFFDC000, 30, 0},   // 44.1 kHz, 256 kbit/s stereo: table b
      {0xFFFDA440, 27, 4},   // 48 kHz joint stereo, mode extension 0: bound 4
      {0xFFFDA470, 27, 16},  // mode extension 3: bound 16
      {0xFFFD28C0, 12, 0},   // 32 kHz, 48 kbit/s single channel: table d by its own rate
      {0xFFF58000, 30, 0},   // 22.05 kHz layer II: the lower rates' own table, 30 subbands
      {0xFFFF4000, 32, 0},   // layer I
  };
  for (const Case& c : cases) {
    FrameHeader h;
    h.version = (c.word >> 19) & 1;
    h.sampleFrequency = (c.word >> 10) & 3;
    h.decodeWord(c.word);
    EXPECT_EQ(h.subbandCount, c.subbands) << std::hex << c.word;
    EXPECT_EQ(h.intensityBound, c.bound) << std::hex << c.word;
  }
}

TEST(FrameStream, SkipsLeadingBytesAndTagsBeforeTheFirstHeader) {
  // A UTF-16 text inside an ID3v2 tag begins with FF FE, which reads as a layer I header
  // at 44.1 kHz; the tag is skipped before the search.
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  std::vector<uint8_t> text = {0x01, 0xFF, 0xFE, 0x41, 0x00, 0xFF, 0xFE, 0x42, 0x00};
  text.resize(20, 0);
  std::vector<uint8_t> file = tag;
  Append(file, text);
  Append(file, {0x00, 0x12, 0xFF, 0xE2});  // garbage, including an incomplete sync
  Append(file, Frame(0xFFFB9000, 0x55));
  Append(file, Frame(0xFFFB9000, 0x66));
  Opened o;
  ASSERT_TRUE(OpenAndRead(o, file, "tagged.mp3"));
  EXPECT_EQ(o.header.layer, 3u);
  EXPECT_EQ(o.header.sampleRate(), 44100u);
  EXPECT_EQ(o.stream.getBits(8), 0x55u);
  ASSERT_TRUE(o.header.readHeader(o.stream, o.crc));
  EXPECT_EQ(o.stream.getBits(8), 0x66u);
  EXPECT_FALSE(o.header.readHeader(o.stream, o.crc));
}

TEST(FrameStream, LaterFramesMustRepeatTheFixedBits) {
  std::vector<uint8_t> file = Frame(0xFFFB9000, 0x11);
  // A stray sync with another sampling frequency, then one of single-channel mode, then
  // free format and the forbidden bit-rate index, then a reserved layer: all passed over.
  Append(file, {0xFF, 0xFB, 0x94, 0x00});
  Append(file, {0xFF, 0xFB, 0x90, 0xC0});
  Append(file, {0xFF, 0xFB, 0x00, 0x00});
  Append(file, {0xFF, 0xFB, 0xF0, 0x00});
  Append(file, {0xFF, 0xF9, 0x90, 0x00});
  // Layer, protection, bit rate, padding and the two-channel mode may change.
  Append(file, Frame(0xFFFDA240, 0x22));
  Opened o;
  ASSERT_TRUE(OpenAndRead(o, file, "stray.mp3"));
  EXPECT_EQ(o.stream.getBits(8), 0x11u);
  ASSERT_TRUE(o.header.readHeader(o.stream, o.crc));
  EXPECT_EQ(o.header.layer, 2u);
  EXPECT_EQ(o.header.mode, 1u);
  EXPECT_EQ(o.header.paddingBit, 1);
  EXPECT_EQ(o.stream.getBits(8), 0x22u);
  EXPECT_FALSE(o.header.readHeader(o.stream, o.crc));
}

TEST(FrameStream, FirstHeaderRules) {
  {
    // Free format and index 15 are no headers: the search goes on to the real frame.
    std::vector<uint8_t> file = {0xFF, 0xFB, 0x00, 0x00, 0xFF, 0xFB, 0xF0, 0x00};
    Append(file, Frame(0xFFFB9000, 0x33));
    Opened o;
    ASSERT_TRUE(OpenAndRead(o, file, "free.mp3"));
    EXPECT_EQ(o.header.bitrateIndex, 9);
    EXPECT_EQ(o.stream.getBits(8), 0x33u);
  }
  {
    testing::internal::CaptureStderr();
    Opened o;
    EXPECT_FALSE(OpenAndRead(o, {0xFF, 0xFB, 0x9C, 0x00, 0, 0, 0, 0}, "rate3.mp3"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown sample frequency!\n");
  }
  {
    Opened o;
    EXPECT_FALSE(OpenAndRead(o, {'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7}, "notmpeg.mp3"));
    EXPECT_FALSE(OpenAndRead(o, {}, "empty.mp3"));
  }
  {
    // A body shorter than the header promises ends the track.
    std::vector<uint8_t> file = Frame(0xFFFB9000);
    file.resize(200);
    Opened o;
    EXPECT_FALSE(OpenAndRead(o, file, "short.mp3"));
  }
  {
    FrameStream stream;
    EXPECT_FALSE(stream.open(ScratchPath("missing.mp3").c_str()));
    FrameHeader header;
    FrameCrc* crc = nullptr;
    EXPECT_FALSE(header.readHeader(stream, crc));
  }
}

TEST(FrameStream, GetBitsAcrossWordBoundaries) {
  std::vector<uint8_t> frame = Frame(0xFFFFC400);  // 380 body bytes
  uint32_t seed = 12345;
  for (size_t i = 4; i < frame.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    frame[i] = uint8_t(seed >> 16);
  }
  auto bitAt = [&](size_t bit) { return (frame[4 + bit / 8] >> (7 - bit % 8)) & 1u; };
  for (uint32_t n = 1; n <= 16; ++n) {
    for (uint32_t offset = 0; offset < 32; ++offset) {
      Opened o;
      ASSERT_TRUE(OpenAndRead(o, frame, "bits.mp3"));
      // Start anywhere from the middle of the first word to the middle of the second, so
      // that every n is read across the word boundary at every alignment.
      uint32_t start = 16 + offset;
      for (uint32_t left = start; left > 0;) {
        uint32_t k = left > 16 ? 16 : left;
        o.stream.getBits(k);
        left -= k;
      }
      uint32_t expected = 0;
      for (uint32_t b = 0; b < n; ++b) expected = expected << 1 | bitAt(start + b);
      ASSERT_EQ(o.stream.getBits(n), expected) << "n " << n << " at bit " << start;
      uint32_t next = 0;
      for (uint32_t b = 0; b < 16; ++b) next = next << 1 | bitAt(start + n + b);
      ASSERT_EQ(o.stream.getBits(16), next) << "after n " << n << " at bit " << start;
    }
  }
}

TEST(FrameStream, ReadBytesGivesWhatGetBitsGives) {
  std::vector<uint8_t> frame = Frame(0xFFFFC400);  // 380 body bytes
  uint32_t seed = 99;
  for (size_t i = 4; i < frame.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    frame[i] = uint8_t(seed >> 16);
  }
  // From every bit position in the first two words (byte boundaries and others), runs
  // that end inside a word, on a boundary and at the body's end.
  for (uint32_t start = 0; start < 64; ++start) {
    for (uint32_t count : {1u, 3u, 4u, 9u, 200u, 376u - (start + 7) / 8}) {
      Opened a, b;
      ASSERT_TRUE(OpenAndRead(a, frame, "bytes-a.mp3"));
      ASSERT_TRUE(OpenAndRead(b, frame, "bytes-b.mp3"));
      for (uint32_t left = start; left > 0;) {
        uint32_t k = left > 16 ? 16 : left;
        a.stream.getBits(k);
        b.stream.getBits(k);
        left -= k;
      }
      std::vector<uint8_t> bytes(count);
      a.stream.readBytes(bytes.data(), count);
      for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(bytes[i], b.stream.getBits(8)) << start << " " << count << " " << i;
      ASSERT_EQ(a.stream.getBits(16), b.stream.getBits(16)) << "after " << count << " bytes from bit " << start;
    }
  }
}

TEST(FrameCrc, MatchesTheStandardCrc16) {
  FrameCrc crc;
  for (char c : std::string("123456789")) crc.addBits(uint8_t(c), 8);
  EXPECT_EQ(crc.takeChecksum(), 0xAEE7);  // CRC-16, polynomial 0x8005, initial 0xFFFF
  // The register starts anew; bits fed in odd counts give the same result as whole bytes.
  crc.addBits(0x31, 3);
  crc.addBits(0x31 & 0x1F, 5);
  for (char c : std::string("23456789")) crc.addBits(uint8_t(c), 8);
  EXPECT_EQ(crc.takeChecksum(), 0xAEE7);
}

TEST(FrameHeader, ProtectedFrameHandsOutItsChecksum) {
  std::vector<uint8_t> frame = Frame(0xFFFCA400);  // layer II, protected, 48 kHz stereo
  frame[4] = 0xBE;
  frame[5] = 0xEF;
  frame[6] = 0xA5;
  Opened o;
  ASSERT_TRUE(OpenAndRead(o, frame, "protected.mp2"));
  ASSERT_NE(o.crc, nullptr);
  EXPECT_EQ(uint16_t(o.header.checksum), 0xBEEF);
  EXPECT_EQ(o.stream.getBits(8), 0xA5u);  // the bit position is behind the checksum
  FrameCrc expected;
  expected.addBits(0xA400, 16);
  EXPECT_EQ(o.crc->takeChecksum(), expected.takeChecksum());

  Opened plain;
  ASSERT_TRUE(OpenAndRead(plain, Frame(0xFFFDA400, 0x77), "plain.mp2"));
  EXPECT_EQ(plain.crc, nullptr);
  EXPECT_EQ(plain.stream.getBits(8), 0x77u);
}

}  // namespace
}  // namespace kaleidra
