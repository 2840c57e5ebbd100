// Hand-made layer III frames for the decoder's limits: big_values beyond 576 lines and
// window switching with the reserved block type.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MpegTestSupport.h"

namespace kaleidra {
namespace {

using test::BitWriter;

struct GranuleFields {
  uint32_t bigValues = 0;
  uint32_t windowSwitching = 0;
  uint32_t blockType = 0;
};

// A 44.1 kHz, 128 kbit/s single-channel frame whose main data is all zero bits.
std::vector<uint8_t> MonoFrame(const GranuleFields& g) {
  BitWriter w;
  w.put(0xFFFB90C0, 32);
  w.put(0, 9);  // main_data_begin
  w.put(0, 5);  // private bits
  w.put(0, 4);  // scfsi
  for (int gr = 0; gr < 2; ++gr) {
    w.put(0, 12);             // part2_3_length
    w.put(g.bigValues, 9);
    w.put(210, 8);            // global_gain
    w.put(0, 4);              // scalefac_compress
    w.put(g.windowSwitching, 1);
    if (g.windowSwitching) {
      w.put(g.blockType, 2);
      w.put(0, 1);
      w.put(0, 5);
      w.put(0, 5);
      w.put(0, 9);  // subblock gains
    } else {
      w.put(0, 15);  // table_select: table 0 reads no bits
      w.put(0, 4);
      w.put(0, 3);
    }
    w.put(0, 3);  // preflag, scalefac_scale, count1table_select
  }
  std::vector<uint8_t> frame = w.bytes;
  frame.resize(417, 0);
  return frame;
}

test::Decoded DecodeFrames(const std::vector<std::vector<uint8_t>>& frames, const char* name) {
  std::vector<uint8_t> file;
  for (const auto& f : frames) file.insert(file.end(), f.begin(), f.end());
  std::string path = test::ScratchPath(name);
  test::WriteBytes(path, file);
  return test::DecodeFile(path);
}

TEST(Layer3Frames, BigValuesBeyondTheGranuleStopAt576Lines) {
  GranuleFields g;
  g.bigValues = 511;  // 1022 lines: more than a granule holds
  test::Decoded d = DecodeFrames({MonoFrame(g), MonoFrame(g)}, "bigvalues.mp3");
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.stats.framesDecoded, 2u);
  ASSERT_EQ(d.samples.size(), 2u * 1152);
  for (int16_t s : d.samples) EXPECT_EQ(s, 0);
}

TEST(Layer3Frames, WindowSwitchingWithBlockTypeZeroSkipsTheFrame) {
  GranuleFields bad;
  bad.windowSwitching = 1;
  bad.blockType = 0;
  GranuleFields good;
  test::Decoded d = DecodeFrames({MonoFrame(good), MonoFrame(bad), MonoFrame(good)}, "blocktype0.mp3");
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.stats.frames, 3u);
  EXPECT_EQ(d.stats.framesDecoded, 2u);
  EXPECT_EQ(d.stats.reservoirSkips, 1u);
  EXPECT_EQ(d.outputFrames, 2u);
  EXPECT_EQ(d.samples.size(), 2u * 1152);
}

}  // namespace
}  // namespace kaleidra
