// The Linux player's clips: refused from their header when Windows would not play them or
// when they are longer than a clip may be, converted in pieces otherwise, so that a clip
// of a low rate (441 output frames for each of its own at 100 Hz) costs no more memory
// than any other. Before, a 5.5 KB clip of 1 Hz took 3.4 GB converted whole.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "LargestAllocation.h"
#include "WaveImages.h"
#include "pictures/Fixtures.h"
#include "sound/ClipRules.h"
#include "sound/sdl/AudioMixer.h"
#include "sound/sdl/ClipPlayer.h"
#include "sound/sdl/ClipStream.h"

namespace kaleidra {
namespace {

using test::Bytes;

struct Played {
  uint64_t frames = 0;
  int32_t loudest = 0;
  std::vector<int32_t> samples;  // kept when asked for
};

// Every frame of an open stream, taken as the mixer takes them: 1024 at a time.
Played PlayAll(ClipStream& clip, bool keep = false) {
  Played played;
  std::vector<int32_t> sum;
  for (;;) {
    sum.assign(1024 * 2, 0);
    const uint32_t got = clip.mixInto(sum.data(), 1024);
    for (uint32_t i = 0; i < 2 * got; ++i) played.loudest = std::max(played.loudest, std::abs(sum[i]));
    if (keep) played.samples.insert(played.samples.end(), sum.begin(), sum.begin() + 2 * got);
    played.frames += got;
    if (got < 1024) return played;
  }
}

Bytes Silence8(uint32_t rate, size_t frames) { return test::PcmWav(rate, 1, 8, Bytes(frames, 128)); }

TEST(ClipStream, RatesWindowsDoesNotPlayAreRefusedBeforeSdlIsCalled) {
  struct Case {
    uint32_t rate;
    size_t frames;
    bool plays;
  } cases[] = {
      {1, 5500, false},  // the 5.5 KB clip: 243 million frames at 44.1 kHz
      {1, 10000, false},
      {99, 1000, false},
      {100, 1000, true},
      {200000, 1000, true},
      {200001, 1000, false},
      {8265536, 1000, false},
  };
  for (const Case& c : cases) {
    const Bytes wav = Silence8(c.rate, c.frames);
    test::LargestAllocation probe;
    ClipStream clip;
    EXPECT_EQ(clip.open(wav.data(), static_cast<uint32_t>(wav.size())), c.plays) << c.rate;
    if (test::LargestAllocation::Available()) {
      EXPECT_LT(probe.bytes(), 1u << 20) << c.rate;
    }
  }
}

TEST(ClipStream, ALowRateClipPlaysWholeInPiecesWithoutBeingHeldConverted) {
  // Ten minutes at 100 Hz: 26.5 million frames, 106 MB at the mixer's format.
  const Bytes wav = test::PcmWav(100, 1, 8, [] {
    Bytes tone(100 * kLongestClipSeconds);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.3));
    return tone;
  }());
  test::LargestAllocation probe;
  ClipStream clip;
  ASSERT_TRUE(clip.open(wav.data(), static_cast<uint32_t>(wav.size())));
  EXPECT_EQ(clip.convertedFrames(), 441u * 100 * kLongestClipSeconds);
  const Played played = PlayAll(clip);
  EXPECT_NEAR(static_cast<double>(played.frames), 441.0 * 100 * kLongestClipSeconds, 1024);
  // SDL's converter keeps about 1.8 MB of state for this ratio, whatever the length.
  if (test::LargestAllocation::Available()) {
    EXPECT_LT(probe.bytes(), 4u << 20);
  }
  EXPECT_GT(played.loudest, 20000);
}

TEST(ClipStream, ClipsLongerThanTenMinutesAreRefusedFromTheirHeader) {
  const Bytes longest = Silence8(100, 100 * kLongestClipSeconds);
  const Bytes tooLong = Silence8(100, 100 * kLongestClipSeconds + 1);
  ClipStream a, b;
  EXPECT_TRUE(a.open(longest.data(), static_cast<uint32_t>(longest.size())));
  EXPECT_EQ(a.convertedFrames(), uint64_t{kLongestClipSeconds} * 44100);
  EXPECT_FALSE(b.open(tooLong.data(), static_cast<uint32_t>(tooLong.size())));
  // A compressed clip by its byte rate: IMA ADPCM of 8000 Hz mono is 4055 bytes a second.
  Bytes adpcm = test::Riff(test::Cat({test::Chunk("fmt ", test::Cat({test::Le(0x11, 2), test::Le(1, 2), test::Le(8000, 4),
                                                                       test::Le(4055, 4), test::Le(256, 2), test::Le(4, 2),
                                                                       test::Le(2, 2), test::Le(505, 2)})),
                                      test::Chunk("data", Bytes(4055 * (kLongestClipSeconds + 1), 0))}));
  ClipStream c;
  EXPECT_FALSE(c.open(adpcm.data(), static_cast<uint32_t>(adpcm.size())));
}

TEST(ClipStream, AClipOfTheMixersFormatComesOutAsItIs) {
  Bytes data;
  std::vector<int16_t> wanted;
  for (int i = 0; i < 3000; ++i) {
    const int16_t left = static_cast<int16_t>(i * 7 - 10000), right = static_cast<int16_t>(-i * 5);
    wanted.push_back(left);
    wanted.push_back(right);
    for (int16_t s : {left, right}) {
      data.push_back(static_cast<uint8_t>(s));
      data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
  }
  const Bytes wav = test::PcmWav(44100, 2, 16, data);
  ClipStream clip;
  ASSERT_TRUE(clip.open(wav.data(), static_cast<uint32_t>(wav.size())));
  const std::vector<int32_t> got = PlayAll(clip, true).samples;
  ASSERT_EQ(got.size(), wanted.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], wanted[i]) << i;
}

TEST(ClipStream, OtherEncodingsAreDecodedBySdlAtTheirLength) {
  test::ScratchDir dir;
  struct Case {
    const char* name;
    const char* sox;
  } cases[] = {
      {"IMA ADPCM", "-r 8000 -c 1 -e ima-adpcm"},
      {"32-bit float", "-r 22050 -c 2 -e float -b 32"},
      {"24-bit", "-r 48000 -c 1 -b 24"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path(std::string(c.name) + ".wav");
    ASSERT_EQ(test::Run("sox -q -D -n " + std::string(c.sox) + " " + test::Quote(path) + " synth 0.5 sine 440"), 0);
    // A bad LIST after the format: SDL sees the format and the samples only.
    Bytes wav = test::ReadBytes(path);
    const Bytes list = test::WrappingList();
    wav.insert(wav.begin() + 12, list.begin(), list.end());
    ClipStream clip;
    ASSERT_TRUE(clip.open(wav.data(), static_cast<uint32_t>(wav.size()))) << c.name;
    const Played played = PlayAll(clip);
    EXPECT_NEAR(static_cast<double>(played.frames), 22050, 600) << c.name;
    EXPECT_GT(played.loudest, 10000) << c.name;
  }
}

TEST(ClipStream, DamagedAndEmptyClips) {
  const Bytes empty = test::PcmWav(22050, 1, 16, {});
  ClipStream clip;
  ASSERT_TRUE(clip.open(empty.data(), static_cast<uint32_t>(empty.size())));
  EXPECT_EQ(PlayAll(clip).frames, 0u);
  const Bytes noData = test::Riff(test::Chunk("fmt ", test::FormatBody(1, 1, 22050, 16)));
  const Bytes zeroChannels = test::PcmWav(22050, 0, 16, Bytes(100));
  const Bytes text = {'n', 'o', ' ', 'w', 'a', 'v', 'e'};
  for (const Bytes* bad : {&noData, &zeroChannels, &text}) {
    ClipStream refused;
    EXPECT_FALSE(refused.open(bad->data(), static_cast<uint32_t>(bad->size())));
  }
}

TEST(ClipPlayer, AClipDueWhileOneSoundsIsDroppedAndPurgeStopsIt) {
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  AudioMixer mixer;
  ASSERT_TRUE(mixer.open());
  ClipPlayer clips(mixer);
  const Bytes second = test::PcmWav(22050, 1, 16, Bytes(44100, 0));
  const Bytes refused = Silence8(1, 5500);
  EXPECT_FALSE(clips.play(refused.data(), static_cast<uint32_t>(refused.size())));
  EXPECT_FALSE(clips.sounding());
  EXPECT_TRUE(clips.play(second.data(), static_cast<uint32_t>(second.size())));
  EXPECT_TRUE(clips.sounding());
  EXPECT_FALSE(clips.play(second.data(), static_cast<uint32_t>(second.size())));
  clips.purge();
  EXPECT_FALSE(clips.sounding());
  // A short clip ends by itself on the audio thread.
  const Bytes short_ = test::PcmWav(22050, 1, 16, Bytes(441 * 2, 0));
  ASSERT_TRUE(clips.play(short_.data(), static_cast<uint32_t>(short_.size())));
  for (int i = 0; i < 200 && clips.sounding(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(clips.sounding());
  mixer.close();
}

}  // namespace
}  // namespace kaleidra
