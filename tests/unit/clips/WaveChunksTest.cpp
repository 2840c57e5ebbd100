// The walk of a WAV's chunks: every size checked against the bytes there are, the first
// format and data found, and the header that keeps only them.

#include <gtest/gtest.h>

#include "WaveImages.h"
#include "sound/WaveChunks.h"

namespace kaleidra {
namespace {

using test::Bytes;
using test::Cat;
using test::Chunk;
using test::Riff;

// Runs one table of byte images through ReadWaveChunks. Problem, data size and cut-short flag are
// compared for every case, refused ones too, and the format fields only for accepted ones.
TEST(WaveChunks, TheStructureAndTheFormatAsTheBytesHoldThem) {
  const Bytes format = Chunk("fmt ", test::FormatBody(1, 2, 22050, 16));
  const Bytes samples = {1, 2, 3, 4, 5, 6, 7, 8};
  // RIFX: the same with every number big-endian.
  auto be = [](uint32_t value, int bytes) {
    // Most significant byte first: be(22050, 4) gives 00 00 56 22, where test::Le would give 22 56
    // 00 00.
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
  };
  // The RIFF size is 44: 4 bytes for WAVE, 8 + 16 for the format chunk and 8 + 8 for the data
  // chunk. The byte rate 88200 is 22050 frames of 4 bytes.
  const Bytes bigEndian = Cat({Bytes{'R', 'I', 'F', 'X'}, be(44 - 8 + 8, 4), Bytes{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '},
                               be(16, 4), be(1, 2), be(2, 2), be(22050, 4), be(88200, 4), be(4, 2), be(16, 2),
                               Bytes{'d', 'a', 't', 'a'}, be(8, 4), samples});
  // Tag 0xFFFE puts the real encoding in the extension: a count of 22 bytes, 16 valid bits,
  // speaker mask 3, then a 16-byte identifier whose first two bytes, here 3, name the encoding.
  Bytes extensibleBody = test::FormatBody(0xFFFE, 2, 48000, 16);
  const Bytes extension = Cat({test::Le(22, 2), test::Le(16, 2), test::Le(3, 4), test::Le(3, 2),
                               Bytes{0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}});
  extensibleBody.insert(extensibleBody.end(), extension.begin(), extension.end());

  // dataSize is what the image really holds, not what its chunk declares: the cut-short case
  // declares 1000 bytes, has 8 and expects 8. It can be set on a refused image as well, since data
  // is found even when the format is missing or too short.
  struct Case {
    const char* name;
    Bytes bytes;
    WaveProblem problem;
    size_t dataSize;
    bool cutShort;
  } cases[] = {
      {"fmt then data", Riff(Cat({format, Chunk("data", samples)})), WaveProblem::None, 8, false},
      {"RIFX", bigEndian, WaveProblem::None, 8, false},
      {"odd chunks padded before data", Riff(Cat({Chunk("junk", {1, 2, 3}), format, Chunk("data", samples)})),
       WaveProblem::None, 8, false},
      {"data cut short", Riff(Cat({format, Chunk("data", samples, 1000)})), WaveProblem::None, 8, true},
      {"the first data counts", Riff(Cat({format, Chunk("data", samples), Chunk("data", {1, 2})})), WaveProblem::None,
       8, false},
      {"a last odd chunk without its pad", Riff(Cat({format, Chunk("data", {1, 2, 3})})), WaveProblem::None, 3, false},
      // A size that wraps runs past the end: the walk stops there, it never goes back.
      {"a chunk of size 0xFFFFFFF7", Riff(Cat({format, Chunk("junk", {1, 2}, 0xFFFFFFF7), Chunk("data", samples)})),
       WaveProblem::NoData, 0, false},
      {"a LIST with a wrapping subchunk", Riff(Cat({format, test::WrappingList(), Chunk("data", samples)})),
       WaveProblem::None, 8, false},
      {"no format", Riff(Chunk("data", samples)), WaveProblem::NoFormat, 8, false},
      {"a short format", Riff(Cat({Chunk("fmt ", Bytes(14, 1)), Chunk("data", samples)})), WaveProblem::FormatTooShort,
       8, false},
      {"a format cut short", Riff(Chunk("fmt ", Bytes(16, 1), 40)), WaveProblem::FormatTooShort, 0, false},
      {"no data", Riff(format), WaveProblem::NoData, 0, false},
      {"not RIFF", Cat({Bytes{'R', 'I', 'F', 'Z', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, format}), WaveProblem::NotRiffWave,
       0, false},
      {"not WAVE", Cat({Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, format}), WaveProblem::NotRiffWave,
       0, false},
      {"empty", {}, WaveProblem::NotRiffWave, 0, false},
  };
  for (const Case& c : cases) {
    const WaveChunks wave = ReadWaveChunks(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(wave.problem, c.problem) << c.name;
    EXPECT_EQ(wave.data.size, c.dataSize) << c.name;
    EXPECT_EQ(wave.dataCutShort, c.cutShort) << c.name;
    // The accepted cases share one format, so a new accepted row must also be stereo, 22050 Hz and
    // 16-bit PCM, with data that starts with byte 1.
    if (wave.ok()) {
      EXPECT_EQ(wave.channels, 2) << c.name;
      EXPECT_EQ(wave.rate, 22050u) << c.name;
      EXPECT_EQ(wave.blockAlign, 4) << c.name;
      EXPECT_EQ(wave.bitsPerSample, 16) << c.name;
      EXPECT_EQ(wave.encoding, kWaveFormatPcm) << c.name;
      // The offset counts from the start of the image, not from the chunk. With two data chunks
      // both begin with 1, so there the size of 8 is what tells the first from the second.
      EXPECT_EQ(c.bytes[wave.data.offset], 1) << c.name;
    }
    // The description must be an empty string exactly when there is no problem.
    EXPECT_EQ(*DescribeWaveProblem(wave.problem) == 0, c.problem == WaveProblem::None) << c.name;
  }
  const Bytes extensible = Riff(Cat({Chunk("fmt ", extensibleBody), Chunk("data", samples)}));
  const WaveChunks wave = ReadWaveChunks(extensible.data(), extensible.size());
  // The tag stays as the file has it, while the encoding is resolved from the extension.
  EXPECT_EQ(wave.formatTag, kWaveFormatExtensible);
  EXPECT_EQ(wave.encoding, kWaveFormatFloat);
}

TEST(WaveChunks, TheSoundOnlyHeaderKeepsTheFormatTheFactAndTheData) {
  // Five extra bytes make this body 21 bytes long, so the chunk carries a pad byte, which the
  // rebuilt header must keep for the fact chunk to start at an even offset.
  const Bytes format = Chunk("fmt ", Cat({test::FormatBody(0x11, 1, 8000, 4), Bytes{2, 0, 0xF9, 1, 0}}));
  const Bytes fact = Chunk("fact", test::Le(1017, 4));
  const Bytes samples(256, 7);
  // The bext, LIST and cue chunks stand before, between and after the kept ones, so that dropping
  // them is tested at each place.
  const Bytes wav = Riff(Cat({Chunk("bext", Bytes(30, 1)), format, test::WrappingList(), fact,
                              Chunk("cue ", Bytes(28, 2)), Chunk("data", samples)}));
  const WaveChunks wave = ReadWaveChunks(wav.data(), wav.size());
  ASSERT_TRUE(wave.ok());
  // The header stops after the data chunk's own tag and size, so the samples are appended to
  // complete the image. Its RIFF size must be recomputed: 4 + 30 + 12 + 264 = 310.
  Bytes image = SoundOnlyHeader(wav.data(), wave);
  image.insert(image.end(), samples.begin(), samples.end());
  EXPECT_EQ(image, Riff(Cat({format, fact, Chunk("data", samples)})));
}

}  // namespace
}  // namespace kaleidra
