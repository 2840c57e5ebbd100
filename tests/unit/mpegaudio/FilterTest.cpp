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

// Every kernel converts its outputs by truncation toward zero, as ToSample does: a steady
// input in subband 0 whose outputs are +-1000.75 gives +-1000 in all 32 places (rounding
// would give +-1001), one slot at a time and in a row of slots.
TEST(PolyphaseFilter, EveryKernelTruncatesTowardZero) {
  using Kernels = PolyphaseFilter::Kernels;
  const struct {
    Kernels kernels;
    const char* name;
  } forms[] = {{Kernels::Avx2, "AVX2"}, {Kernels::Sse2, "SSE2"}, {Kernels::Plain, "plain"}};
  bool withoutAvx2 = false;
  for (const auto& form : forms) {
    if (!PolyphaseFilter::UseKernels(form.kernels)) {
      // A processor without AVX2 cannot run that form; the host build always has the others.
      if (form.kernels == Kernels::Avx2) withoutAvx2 = true;
      else ADD_FAILURE() << "the host build has no " << form.name << " kernels";
      continue;
    }
    for (double sign : {1.0, -1.0}) {
      // Subband 0's gain is 1 to within 1e-4: 1000.75 stays well inside (1000.5, 1001).
      const double value = sign * 1000.75 / 32768.0;
      PolyphaseFilter single(0, 32768.0), row(0, 32768.0);
      RecordingOutput a, b;
      std::vector<double> in(32 * 20, 0.0);
      for (int s = 0; s < 20; ++s) in[s] = value;
      for (int call = 0; call < 40; ++call) {
        single.setSample(0, value);
        single.emitPcm(a);
      }
      for (int granule = 0; granule < 2; ++granule) row.emitSlots(in.data(), 20, 18, b);
      const int16_t expected = static_cast<int16_t>(sign * 1000);
      // From the 17th slot on, the history holds only the steady input.
      for (size_t i = 16 * 32; i < a.samples.size(); ++i)
        ASSERT_EQ(a.samples[i], expected) << form.name << " kernels, one slot at a time, sample " << i;
      for (size_t i = 16 * 32; i < b.samples.size(); ++i)
        ASSERT_EQ(b.samples[i], expected) << form.name << " kernels, slots in a row, sample " << i;
    }
  }
  PolyphaseFilter::UsePortableWindowing(false);
  if (withoutAvx2) GTEST_SKIP() << "this processor has no AVX2: its kernels went unchecked";
}

// Slots handed over in a row (as layer III does, four matrixed side by side) give the
// same samples, bit for bit, as the same slots loaded and emitted one at a time, and leave
// the filter in the same state; with the AVX2 and with the portable kernels, for counts
// that leave groups of two and one, and inputs loud enough to clip.
TEST(PolyphaseFilter, SlotsInARowMatchSlotsOneByOne) {
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 3.0;
  };
  for (bool portable : {false, true}) {
    PolyphaseFilter::UsePortableWindowing(portable);
    for (uint32_t count : {18u, 7u, 2u, 1u}) {
      PolyphaseFilter single(1, 32768.0), row(1, 32768.0);
      RecordingOutput a, b;
      const uint32_t stride = count + 3;
      std::vector<double> in(32 * stride);
      for (int call = 0; call < 6; ++call) {
        for (double& v : in) v = next() * (call == 2 ? 1.0 : 0.2);
        for (uint32_t s = 0; s < count; ++s) {
          for (uint32_t sb = 0; sb < 32; ++sb) single.setSample(sb, in[stride * sb + s]);
          single.emitPcm(a);
        }
        row.emitSlots(in.data(), stride, count, b);
      }
      // The same history afterwards: the next slots agree too.
      for (int call = 0; call < 17; ++call) {
        single.setSample(call, 0.3);
        row.setSample(call, 0.3);
        single.emitPcm(a);
        row.emitPcm(b);
      }
      EXPECT_EQ(a.samples, b.samples) << "portable " << portable << ", " << count << " slots";
      EXPECT_EQ(a.channels, b.channels);
      bool clipped = false;
      for (int16_t v : a.samples) clipped |= v == 32767 || v == -32768;
      EXPECT_TRUE(clipped);
    }
  }
  PolyphaseFilter::UsePortableWindowing(false);
}

}  // namespace
}  // namespace kaleidra
