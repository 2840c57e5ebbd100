// Streams made at test time by lame, twolame and sox decode like mpg123 decodes them
// (within RMS 0.75 LSB and 1 LSB), and the track loop's rules: layer changes, checksum
// skips, streams that begin without their main data, tags.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "mpegaudio/PolyphaseFilter.h"

namespace kaleidra {
namespace {

using test::Encode;
using test::FrameOffsets;
using test::RunCommand;
using test::ScratchPath;
using test::Signal;

bool HaveEncoders() {
  return test::HaveTool("lame") && test::HaveTool("twolame") && test::HaveTool("mpg123") && test::HaveTool("sox");
}

#define REQUIRE_TOOLS() \
  if (!HaveEncoders()) GTEST_SKIP() << "lame, twolame, mpg123 or sox is not installed"

struct Case {
  const char* name;
  std::string encode;  // command writing $OUT from $IN
  uint32_t rate, channels;
  uint32_t layer;
  bool infoFrame;      // lame may write an Info frame, which mpg123 drops
};

void CheckAgainstMpg123(const Case& c) {
  std::string in = Signal(c.rate, c.channels);
  std::string out = ScratchPath(std::string(c.name) + (c.layer == 2 ? ".mp2" : ".mp3"));
  std::string command = c.encode;
  for (auto [key, value] : {std::pair<std::string, std::string>{"$IN", in}, {"$OUT", out}}) {
    for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
  }
  ASSERT_TRUE(RunCommand(command)) << command;
  std::string raw = out + ".raw";
  ASSERT_TRUE(RunCommand("mpg123 -q --no-gapless -s " + out + " > " + raw)) << c.name;
  test::Decoded d = test::DecodeFile(out);
  ASSERT_TRUE(d.opened) << c.name;
  EXPECT_EQ(d.layer, c.layer) << c.name;
  EXPECT_EQ(d.rate, c.rate) << c.name;
  EXPECT_EQ(d.channels, c.channels) << c.name;
  EXPECT_EQ(d.stats.checksumSkips, 0u) << c.name;
  EXPECT_EQ(d.stats.reservoirSkips, 0u) << c.name;
  std::vector<int16_t> reference = test::ReadPcm16(raw);
  // lame's Info frame (absent when the first frame is too small to hold it) decodes to one
  // frame of silence here and is dropped by mpg123.
  std::vector<uint8_t> bytes = test::ReadBytes(out);
  std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 200));
  bool infoFrame = c.infoFrame && (head.find("Info") != std::string::npos || head.find("Xing") != std::string::npos);
  size_t skip = infoFrame ? (c.rate >= 32000 ? 1152u : 576u) * c.channels : 0;
  ASSERT_GT(d.samples.size(), skip) << c.name;
  for (size_t i = 0; i < skip; ++i) ASSERT_EQ(d.samples[i], 0) << c.name << " sample " << i;
  std::vector<int16_t> ours(d.samples.begin() + static_cast<std::ptrdiff_t>(skip), d.samples.end());
  test::Difference diff = test::Compare(ours, reference);
  std::printf("%-28s %9zu samples  rms %.3f  max %d\n", c.name, diff.compared, diff.rms, diff.maxAbs);
  EXPECT_GT(diff.compared, size_t(c.rate) * c.channels) << c.name;
  EXPECT_LE(diff.rms, 0.75) << c.name;
  EXPECT_LE(diff.maxAbs, 1) << c.name;
}

TEST(CrossCheck, LameStreamsDecodeLikeMpg123) {
  REQUIRE_TOOLS();
  const Case cases[] = {
      {"lame-44k-joint-128", "lame --quiet -b 128 $IN $OUT", 44100, 2, 3, true},
      {"lame-44k-stereo-192", "lame --quiet -m s -b 192 $IN $OUT", 44100, 2, 3, true},
      {"lame-48k-mono-64", "lame --quiet -m m -b 64 $IN $OUT", 48000, 1, 3, true},
      {"lame-32k-joint-96-crc", "lame --quiet -p -b 96 $IN $OUT", 32000, 2, 3, true},
      {"lame-44k-vbr", "lame --quiet -V 2 $IN $OUT", 44100, 2, 3, true},
      {"lame-44k-forced-ms", "lame --quiet -m f -b 160 $IN $OUT", 44100, 2, 3, true},
      {"lame-22k-joint-64", "lame --quiet -b 64 $IN $OUT", 22050, 2, 3, true},
      {"lame-24k-mono-vbr", "lame --quiet -m m -V 5 $IN $OUT", 24000, 1, 3, true},
      {"lame-16k-stereo-32-crc", "lame --quiet -p -m s -b 32 $IN $OUT", 16000, 2, 3, true},
  };
  for (const Case& c : cases) CheckAgainstMpg123(c);
}

TEST(CrossCheck, TwolameStreamsDecodeLikeMpg123) {
  REQUIRE_TOOLS();
  const Case cases[] = {
      {"twolame-44k-stereo-192", "twolame --quiet -m s -b 192 $IN $OUT", 44100, 2, 2, false},
      {"twolame-48k-joint-128-crc", "twolame --quiet -p -m j -b 128 $IN $OUT", 48000, 2, 2, false},
      {"twolame-32k-dual-256", "twolame --quiet -m d -b 256 $IN $OUT", 32000, 2, 2, false},
      {"twolame-48k-mono-64-crc", "twolame --quiet -p -m m -b 64 $IN $OUT", 48000, 1, 2, false},
      {"twolame-48k-stereo-64", "twolame --quiet -m s -b 64 $IN $OUT", 48000, 2, 2, false},
      {"twolame-24k-joint-96-crc", "twolame --quiet -p -m j -b 96 $IN $OUT", 24000, 2, 2, false},
      {"twolame-16k-mono-32", "twolame --quiet -m m -b 32 $IN $OUT", 16000, 1, 2, false},
  };
  for (const Case& c : cases) CheckAgainstMpg123(c);
}

TEST(TrackLoop, StreamBeginningWithoutItsMainDataIsSilentOnlyUntilTheDataArrives) {
  REQUIRE_TOOLS();
  std::string full = Encode("cut-full.mp3", "lame --quiet -b 96 " + Signal(44100, 2));
  std::vector<uint8_t> bytes = test::ReadBytes(full);
  std::vector<size_t> frames = FrameOffsets(bytes);
  ASSERT_GT(frames.size(), 40u);
  const size_t cut = 20;
  std::vector<uint8_t> tail(bytes.begin() + static_cast<std::ptrdiff_t>(frames[cut]), bytes.end());
  std::string cutPath = ScratchPath("cut-tail.mp3");
  test::WriteBytes(cutPath, tail);

  test::Decoded whole = test::DecodeFile(full);
  test::Decoded part = test::DecodeFile(cutPath);
  ASSERT_TRUE(part.opened);
  EXPECT_EQ(whole.stats.reservoirSkips, 0u);
  EXPECT_EQ(part.stats.frames, frames.size() - cut);
  // The frames that refer back into the cut-off bytes give no sound at all.
  uint32_t skipped = part.stats.reservoirSkips;
  EXPECT_GE(skipped, 1u);
  EXPECT_LE(skipped, 3u);
  EXPECT_EQ(part.outputFrames, part.stats.frames - skipped);
  EXPECT_EQ(part.samples.size(), size_t(part.outputFrames) * 1152 * 2);
  // Once a frame has been decoded, the filters and overlap have caught up: from the
  // second decoded frame on the output equals that of the whole stream.
  size_t from = 1152 * 2;
  size_t wholeFrom = (cut + skipped) * 1152 * 2 + from;
  ASSERT_LT(wholeFrom, whole.samples.size());
  std::vector<int16_t> a(part.samples.begin() + static_cast<std::ptrdiff_t>(from), part.samples.end());
  test::Difference diff = test::Compare(a, whole.samples, wholeFrom);
  EXPECT_EQ(diff.maxAbs, 0);
  EXPECT_GT(diff.compared, 10000u);
}

TEST(TrackLoop, LayerChangesKeepDecoding) {
  REQUIRE_TOOLS();
  std::string in = Signal(44100, 2);
  // Both protected: a layer III frame's checksum is never taken, and must not leave its
  // header bits in the register that the next layer II frame is checked with.
  std::string mp2 = Encode("change.mp2", "twolame --quiet -p -b 192 " + in);
  std::string mp3 = Encode("change.mp3", "lame --quiet -p -t -b 128 " + in);  // -t: no Info frame
  std::vector<uint8_t> joined = test::ReadBytes(mp2);
  std::vector<uint8_t> second = test::ReadBytes(mp3);
  std::vector<uint8_t> third = test::ReadBytes(mp2);
  joined.insert(joined.end(), second.begin(), second.end());
  joined.insert(joined.end(), third.begin(), third.end());
  std::string path = ScratchPath("changes.mpa");
  test::WriteBytes(path, joined);

  test::Decoded alone2 = test::DecodeFile(mp2);
  test::Decoded alone3 = test::DecodeFile(mp3);
  test::Decoded d = test::DecodeFile(path);
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.stats.layerChanges, 2u);
  EXPECT_EQ(d.stats.frames, 2 * alone2.stats.frames + alone3.stats.frames);
  EXPECT_EQ(d.stats.checksumSkips + d.stats.reservoirSkips, 0u);
  EXPECT_EQ(d.outputFrames, d.stats.frames);
  // The layer II part is decoded exactly as alone; the layer III part too, once the
  // filters' history of the previous part has passed (one frame).
  test::Difference first = test::Compare(std::vector<int16_t>(d.samples.begin(), d.samples.begin() + alone2.samples.size()),
                                         alone2.samples);
  EXPECT_EQ(first.maxAbs, 0);
  size_t start3 = alone2.samples.size() + 1152 * 2;
  std::vector<int16_t> part3(d.samples.begin() + static_cast<std::ptrdiff_t>(start3),
                             d.samples.begin() + static_cast<std::ptrdiff_t>(alone2.samples.size() + alone3.samples.size()));
  test::Difference diff3 = test::Compare(part3, alone3.samples, 1152 * 2);
  EXPECT_EQ(diff3.maxAbs, 0);
  EXPECT_GT(diff3.compared, 40000u);
}

TEST(TrackLoop, ProtectedFrameWithAWrongChecksumIsSkipped) {
  REQUIRE_TOOLS();
  std::string mp2 = Encode("crc.mp2", "twolame --quiet -p -b 192 " + Signal(44100, 2));
  std::vector<uint8_t> bytes = test::ReadBytes(mp2);
  std::vector<size_t> frames = FrameOffsets(bytes);
  ASSERT_GT(frames.size(), 10u);
  test::Decoded clean = test::DecodeFile(mp2);
  EXPECT_EQ(clean.stats.checksumSkips, 0u);
  EXPECT_EQ(clean.outputFrames, frames.size());
  // Flip an allocation bit of frame 0 and of frame 5 (the byte after the checksum).
  bytes[frames[0] + 6] ^= 0x80;
  bytes[frames[5] + 6] ^= 0x80;
  std::string bad = ScratchPath("crc-bad.mp2");
  test::WriteBytes(bad, bytes);
  test::Decoded d = test::DecodeFile(bad);
  EXPECT_EQ(d.stats.frames, frames.size());
  EXPECT_EQ(d.stats.checksumSkips, 2u);
  EXPECT_EQ(d.outputFrames, frames.size() - 2);
  // The frames in between decode as before (after the filters' history has settled).
  size_t frame = 1152 * 2;
  test::Difference diff = test::Compare(
      std::vector<int16_t>(d.samples.begin() + 2 * frame, d.samples.begin() + 4 * frame), clean.samples, 3 * frame);
  EXPECT_EQ(diff.maxAbs, 0);
}

TEST(TrackLoop, Id3v2TagWithUtf16TextPlaysLikeTheUntaggedFile) {
  REQUIRE_TOOLS();
  std::string in = Signal(44100, 2);
  std::string plain = Encode("untagged.mp3", "lame --quiet -b 128 " + in);
  std::string tagged = Encode("tagged.mp3", "lame --quiet -b 128 --id3v2-only --id3v2-utf16 --tt \"Träume\" --ta \"Ünïcode\" " + in);
  std::vector<uint8_t> tb = test::ReadBytes(tagged);
  ASSERT_GT(tb.size(), 10u);
  ASSERT_EQ(std::string(tb.begin(), tb.begin() + 3), "ID3");
  bool hasByteOrderMark = false;
  for (size_t i = 0; i + 1 < tb.size() && i < 400; ++i) hasByteOrderMark |= tb[i] == 0xFF && tb[i + 1] == 0xFE;
  EXPECT_TRUE(hasByteOrderMark);
  test::Decoded a = test::DecodeFile(plain);
  test::Decoded b = test::DecodeFile(tagged);
  EXPECT_EQ(a.stats.frames, b.stats.frames);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_GT(b.samples.size(), 44100u);
}

TEST(TrackLoop, DamagedStreamsDecodeWithoutFaults) {
  // Random bytes changed in the side information and main data (and, through them, in
  // headers too), under the sanitizers: the decoder must neither read nor write outside its
  // buffers, and must come to the end of the file.
  REQUIRE_TOOLS();
  std::string in = Signal(44100, 2);
  const std::string streams[] = {
      Encode("damage.mp3", "lame --quiet -b 128 " + in),
      Encode("damage-vbr.mp3", "lame --quiet -V 0 " + in),
      Encode("damage.mp2", "twolame --quiet -b 256 " + in),
      Encode("damage-22k.mp3", "lame --quiet -b 64 " + Signal(22050, 2)),
  };
  for (const std::string& path : streams) {
    std::vector<uint8_t> clean = test::ReadBytes(path);
    ASSERT_GT(clean.size(), 10000u) << path;
    for (uint32_t seed : {1u, 2u, 3u}) {
      std::vector<uint8_t> bytes = clean;
      uint32_t state = seed;
      // The first header stays intact: a damaged one may rightly refuse the whole file.
      for (size_t n = 0; n < bytes.size() / 50; ++n) {
        state = state * 1103515245u + 12345u;
        size_t at = 4 + (state >> 8) % (bytes.size() - 4);
        state = state * 1103515245u + 12345u;
        bytes[at] = uint8_t(state >> 16);
      }
      std::string damaged = path + ".damaged";
      test::WriteBytes(damaged, bytes);
      test::Decoded d = test::DecodeFile(damaged);
      EXPECT_TRUE(d.opened) << path;
      EXPECT_GT(d.stats.frames, 10u) << path << " seed " << seed;
      // Truncated in the middle of a frame.
      bytes.resize(bytes.size() / 2 + 7);
      test::WriteBytes(damaged, bytes);
      test::Decoded t = test::DecodeFile(damaged);
      EXPECT_TRUE(t.opened) << path;
    }
  }
}

class FlagControl final : public TrackLoopControl {
 public:
  bool stopRequested() override { return ++tops > stopAtTop; }
  bool abortRequested() override { return ++ends > abortAfter; }
  uint32_t stopAtTop = 1000000, abortAfter = 1000000, tops = 0, ends = 0;
};

TEST(TrackLoop, StopAtTheTopOfAFrameAndAbortAfterOne) {
  REQUIRE_TOOLS();
  std::string mp3 = Encode("control.mp3", "lame --quiet -b 128 " + Signal(44100, 1));
  for (int mode = 0; mode < 2; ++mode) {
    FrameStream stream;
    FrameHeader header;
    FrameCrc* crc = nullptr;
    ASSERT_EQ(OpenTrack(mp3.c_str(), stream, header, crc), TrackOpen::Ok);
    TrackDecodeObjects objects;
    test::MemoryOutput* out = nullptr;
    FlagControl control;
    if (mode == 0) control.stopAtTop = 3;
    else control.abortAfter = 3;
    TrackLoopEnd end = DecodeTrack(stream, header, crc, objects, [&](const FrameHeader&) {
      auto output = std::make_unique<test::MemoryOutput>(1);
      out = output.get();
      return std::unique_ptr<PcmOutput>(std::move(output));
    }, control);
    EXPECT_EQ(end, mode == 0 ? TrackLoopEnd::Stopped : TrackLoopEnd::Aborted);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(objects.filter1, nullptr);  // one channel, filter 0 only
    EXPECT_EQ(out->frames, mode == 0 ? 3u : 4u);
    EXPECT_EQ(out->samples.size(), size_t(out->frames) * 1152);
  }
}

}  // namespace
}  // namespace kaleidra
