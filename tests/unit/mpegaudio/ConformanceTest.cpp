// The conformance streams with their reference decodings: every stream must decode within
// RMS 0.75 LSB and at most 1 LSB of the reference over the common length (the reference
// rounds, the decoder truncates toward zero).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "MpegTestSupport.h"
#include "mpegaudio/Layer3Decoder.h"
#include "mpegaudio/PolyphaseFilter.h"

namespace kaleidra {
namespace {

struct Vector {
  const char* name;
  uint32_t layer, rate, channels;
};

const Vector kVectors[] = {
    {"l1-fl1", 1, 32000, 2},         {"l1-fl2", 1, 44100, 2},      {"l1-fl4", 1, 32000, 1},
    {"l2-fl10", 2, 32000, 2},        {"l2-fl11", 2, 44100, 2},     {"l2-fl13", 2, 32000, 1},
    {"l3-compl", 3, 48000, 1},       {"l3-si", 3, 44100, 1},       {"l3-si_block", 3, 44100, 1},
    {"l3-hecommon", 3, 44100, 2},    {"M2L3_compl24", 3, 24000, 1}, {"M2L3_bitrate_22_all", 3, 22050, 1},
    {"M2L3_noise", 3, 22050, 2},
};

void CheckEveryStream() {
  const std::string dir = KALEIDRA_VECTORS;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "the conformance streams' folder " << dir << " is missing";
  std::printf("%-22s %10s %8s %5s\n", "stream", "samples", "rms", "max");
  for (const Vector& v : kVectors) {
    std::string bit = dir + "/" + v.name + ".bit";
    std::string pcm = dir + "/" + v.name + ".pcm";
    if (!std::filesystem::exists(bit) || !std::filesystem::exists(pcm)) {
      ADD_FAILURE() << v.name << ": stream or reference missing in " << dir;
      continue;
    }
    test::Decoded d = test::DecodeFile(bit);
    ASSERT_TRUE(d.opened) << v.name;
    EXPECT_EQ(d.layer, v.layer) << v.name;
    EXPECT_EQ(d.rate, v.rate) << v.name;
    EXPECT_EQ(d.channels, v.channels) << v.name;
    EXPECT_EQ(d.stats.checksumSkips, 0u) << v.name;
    test::Difference diff = test::Compare(d.samples, test::ReadPcm16(pcm));
    std::printf("%-22s %10zu %8.3f %5d\n", v.name, diff.compared, diff.rms, diff.maxAbs);
    EXPECT_GT(diff.compared, 10000u) << v.name;
    EXPECT_LE(diff.rms, 0.75) << v.name;
    EXPECT_LE(diff.maxAbs, 1) << v.name;
  }
}

TEST(Conformance, EveryStreamMatchesItsReference) { CheckEveryStream(); }

// The same with the portable kernels that processors without AVX2 run.
TEST(Conformance, EveryStreamMatchesItsReferenceWithPortableKernels) {
  PolyphaseFilter::UsePortableWindowing(true);
  Layer3Decoder::UsePortableTransform(true);
  CheckEveryStream();
  PolyphaseFilter::UsePortableWindowing(false);
  Layer3Decoder::UsePortableTransform(false);
}

}  // namespace
}  // namespace kaleidra
