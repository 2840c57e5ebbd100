// The synthesis filter: gain at zero frequency, conversion to 16 bits, slots cleared
// after every call, channel numbers.

#include <gtest/gtest.h>

#include <vector>

#include "MpegTestSupport.h"
#include "mpegaudio/PolyphaseFilter.h"

namespace kaleidra {
namespace {

class RecordingOutput final : public PcmOutput {
 public:
  void appendSample(uint32_t channel, int16_t sample) override {
    channels.push_back(channel);
    samples.push_back(sample);
  }
  void writeFrame() override {}
  void discard() override {}
  void requestStop() override {}
  std::vector<uint32_t> channels;
  std::vector<int16_t> samples;
};

TEST(PolyphaseFilter, DirectCurrentInSubbandZeroReachesUnitGain) {
  PolyphaseFilter filter(0, 32768.0);
  RecordingOutput out;
  for (int call = 0; call < 24; ++call) {
    filter.setSample(0, 0.5);
    filter.emitPcm(out);
  }
  ASSERT_EQ(out.samples.size(), 24u * 32);
  for (int call = 0; call < 24; ++call) {
    for (int i = 0; i < 32; ++i) {
      int16_t s = out.samples[32 * call + i];
      if (call >= 15) {
        EXPECT_TRUE(s == 16384 || s == 16385) << "call " << call << " sample " << i << ": " << s;
      } else if (call < 4) {
        EXPECT_LT(s, 16384) << "call " << call << " sample " << i;
      }
    }
  }
  EXPECT_LT(std::abs(out.samples[0]), 10);  // the history starts silent
}

TEST(PolyphaseFilter, ConversionClipsAndTruncatesTowardZero) {
  const struct {
    double in;
    int16_t out;
  } cases[] = {{32767.0, 32767}, {32767.5, 32767}, {1e9, 32767},   {-32768.0, -32768}, {-32768.5, -32768},
               {-1e9, -32768},  {-0.7, 0},        {0.7, 0},       {-1.999, -1},       {2.999, 2}};
  for (const auto& c : cases) EXPECT_EQ(PolyphaseFilter::ToSample(c.in), c.out) << c.in;
}

TEST(PolyphaseFilter, SlotsAreClearedAfterEveryCall) {
  // A subband loaded once must not contribute again: the output of a single impulse equals
  // that of the impulse followed by explicit zeros.
  PolyphaseFilter once(0, 32768.0), explicitZeros(0, 32768.0);
  RecordingOutput a, b;
  once.setSample(5, 0.8);
  once.emitPcm(a);
  explicitZeros.setSample(5, 0.8);
  explicitZeros.emitPcm(b);
  for (int call = 0; call < 20; ++call) {
    once.emitPcm(a);
    for (uint32_t sb = 0; sb < 32; ++sb) explicitZeros.setSample(sb, 0.0);
    explicitZeros.emitPcm(b);
  }
  EXPECT_EQ(a.samples, b.samples);
  bool sounded = false;
  for (int16_t s : a.samples) sounded |= s != 0;
  EXPECT_TRUE(sounded);
  // After 16 calls the impulse has left the history.
  for (size_t i = 16 * 32; i < a.samples.size(); ++i) EXPECT_EQ(a.samples[i], 0) << i;
}

TEST(PolyphaseFilter, ResetClearsHistoryAndSamplesCarryTheChannel) {
  PolyphaseFilter filter(1, 32768.0);
  RecordingOutput first, second;
  for (int call = 0; call < 5; ++call) {
    filter.setSample(3, 0.9);
    filter.emitPcm(first);
  }
  filter.reset();
  PolyphaseFilter fresh(1, 32768.0);
  for (int call = 0; call < 5; ++call) {
    filter.setSample(3, 0.9);
    filter.emitPcm(second);
  }
  RecordingOutput third;
  for (int call = 0; call < 5; ++call) {
    fresh.setSample(3, 0.9);
    fresh.emitPcm(third);
  }
  EXPECT_EQ(second.samples, third.samples);
  EXPECT_EQ(first.samples, third.samples);
  for (uint32_t c : first.channels) EXPECT_EQ(c, 1u);
}

}  // namespace
}  // namespace kaleidra
