// The studio preview's sound halves on the host (sound/web/): the clips the preview
// plays and drops, as the Linux player's clips, with their samples as the WAV holds them,
// and the tracks' wave device, which hands a buffer back only once its voice has played
// it, and every queued one on a reset, as winmm does.

#include <gtest/gtest.h>

#include <vector>

#include "WaveImages.h"
#include "sound/web/AudioVoice.h"
#include "sound/web/VoiceClipPlayer.h"
#include "sound/web/VoiceWaveDevice.h"

namespace kaleidra {
namespace {

using test::Bytes;

// One play() call as the voice received it. The samples are a copy, so a test can compare them
// after the caller's buffer has changed or gone.
struct Queued {
  uint32_t id;
  std::vector<int16_t> samples;
  int channels;
  uint32_t rate;
};

// Makes no sound and reports nothing by itself: a test ends a sound by passing an id from `queued`
// to the player's or device's played(). Entries stay in `queued` after that, until stop() clears
// them.
class RecordingVoice final : public AudioVoice {
 public:
  bool available() override { return present; }
  void play(uint32_t id, const int16_t* samples, uint32_t frames, int channels, uint32_t rate) override {
    // `frames` counts sample groups, one sample per channel, so 2 stereo frames are 4 values to
    // copy.
    queued.push_back(Queued{id, std::vector<int16_t>(samples, samples + frames * channels), channels, rate});
  }
  void stop() override {
    queued.clear();
    ++stops;
  }

  // Cleared by a test to act as a host without sound output.
  bool present = true;
  std::vector<Queued> queued;
  int stops = 0;
};

// 16-bit samples are little-endian: FF 7F is 32767 and 00 80 is -32768. 8-bit ones are unsigned
// around 128 and scaled by 256, so 255 gives (255 - 128) * 256 = 32512. The overlong clip has 100
// * 601 frames at 100 Hz, 601 seconds.
TEST(VoiceClipPlayer, PlainPcmPlaysAsTheWavHoldsItAndOtherClipsAreDropped) {
  struct Case {
    const char* what;
    Bytes wav;
    bool plays;
    std::vector<int16_t> samples;
  } cases[] = {
      {"16-bit stereo", test::PcmWav(22050, 2, 16, {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFE, 0xFF}), true,
       {1, 32767, -32768, -2}},
      {"8-bit mono", test::PcmWav(8000, 1, 8, {0, 128, 255}), true, {-32768, 0, 32512}},
      {"a rate Windows does not play", test::PcmWav(99, 1, 8, Bytes(100, 128)), false, {}},
      {"longer than a clip may be", test::PcmWav(100, 1, 8, Bytes(100 * 601, 128)), false, {}},
      {"24-bit", test::PcmWav(22050, 1, 24, Bytes(30, 0)), false, {}},
      {"not a WAV", Bytes{'R', 'I', 'F', 'F', 0, 0}, false, {}},
  };
  for (Case& c : cases) {
    RecordingVoice voice;
    VoiceClipPlayer clips(voice);
    EXPECT_EQ(clips.play(c.wav.data(), static_cast<uint32_t>(c.wav.size())), c.plays) << c.what;
    // Must hold before queued[0] is read below; it also shows that a dropped clip queued nothing.
    ASSERT_EQ(voice.queued.size(), c.plays ? 1u : 0u) << c.what;
    if (c.plays) {
      EXPECT_EQ(voice.queued[0].samples, c.samples) << c.what;
    }
  }
}

TEST(VoiceClipPlayer, AClipDueWhileOneSoundsIsDroppedUntilItHasPlayedOrIsPurged) {
  RecordingVoice voice;
  VoiceClipPlayer clips(voice);
  const Bytes wav = test::PcmWav(22050, 1, 16, Bytes(200, 0));
  ASSERT_TRUE(clips.play(wav.data(), static_cast<uint32_t>(wav.size())));
  EXPECT_FALSE(clips.play(wav.data(), static_cast<uint32_t>(wav.size())));
  // The refused clip queued nothing, so back() is still the first clip's id.
  clips.played(voice.queued.back().id);
  EXPECT_TRUE(clips.play(wav.data(), static_cast<uint32_t>(wav.size())));
  clips.purge();
  // Exactly one stop: neither starting a clip nor its normal end stops the voice.
  EXPECT_EQ(voice.stops, 1);
  EXPECT_FALSE(clips.sounding());
  EXPECT_TRUE(clips.play(wav.data(), static_cast<uint32_t>(wav.size())));

  RecordingVoice silent;
  silent.present = false;
  VoiceClipPlayer none(silent);
  EXPECT_FALSE(none.play(wav.data(), static_cast<uint32_t>(wav.size())));
}

struct Returned {
  // In the order they came back, with a repeat if a header were returned twice.
  std::vector<WaveHeader*> headers;
  static void Callback(WaveHandle, uint32_t message, uintptr_t instance, uintptr_t header, uintptr_t) {
    // `instance` is the pointer given to open(), which is how a static function reaches its
    // object. Messages other than kWomDone are ignored.
    if (message == kWomDone) reinterpret_cast<Returned*>(instance)->headers.push_back(reinterpret_cast<WaveHeader*>(header));
  }
};

TEST(VoiceWaveDevice, BuffersComeBackWhenPlayedAndAllOfThemOnAReset) {
  RecordingVoice voice;
  VoiceWaveDevice device(voice);
  Returned returned;
  WaveFormat format;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  WaveHandle handle = 0;
  ASSERT_EQ(device.open(&handle, format, &Returned::Callback, reinterpret_cast<uintptr_t>(&returned)), kWaveOk);
  WaveHandle second = 0;
  EXPECT_NE(device.open(&second, format, &Returned::Callback, 0), kWaveOk);  // one track at a time

  // Stereo, so 2, 1 and 2 frames. The headers point into these vectors, which must outlive the
  // playing.
  std::vector<int16_t> data[3] = {{1, 2, 3, 4}, {5, 6}, {7, 8, 9, 10}};
  WaveHeader headers[3];
  for (int i = 0; i < 3; ++i) {
    headers[i].lpData = reinterpret_cast<char*>(data[i].data());
    // The length is in bytes: 4 samples are 8.
    headers[i].dwBufferLength = static_cast<uint32_t>(data[i].size() * 2);
    // Writing before prepare() is refused, and the count of 3 below shows that it queued nothing.
    EXPECT_EQ(device.write(handle, &headers[i]), kWaveUnprepared);
    ASSERT_EQ(device.prepare(handle, &headers[i]), kWaveOk);
    ASSERT_EQ(device.write(handle, &headers[i]), kWaveOk);
  }
  ASSERT_EQ(voice.queued.size(), 3u);
  EXPECT_EQ(voice.queued[1].samples, data[1]);
  EXPECT_EQ(voice.queued[1].channels, 2);
  EXPECT_EQ(voice.queued[1].rate, 44100u);
  // While buffers are queued, neither the header can be unprepared nor the device closed.
  EXPECT_EQ(device.unprepare(handle, &headers[0]), kWaveStillPlaying);
  EXPECT_EQ(device.close(handle), kWaveStillPlaying);

  device.played(voice.queued[0].id);
  ASSERT_EQ(returned.headers, std::vector<WaveHeader*>{&headers[0]});
  EXPECT_TRUE(headers[0].dwFlags & kWaveHeaderDone);
  EXPECT_EQ(device.unprepare(handle, &headers[0]), kWaveOk);

  ASSERT_EQ(device.reset(handle), kWaveOk);
  EXPECT_EQ(voice.stops, 1);
  // Header 0 appears once: the reset returns just the two still queued, in the order they were
  // written.
  EXPECT_EQ(returned.headers, (std::vector<WaveHeader*>{&headers[0], &headers[1], &headers[2]}));
  // The reset emptied the voice's queue, so the id passed here is the literal 3.
  device.played(voice.queued.empty() ? 3 : voice.queued.back().id);  // late reports change nothing
  EXPECT_EQ(returned.headers.size(), 3u);
  EXPECT_EQ(device.close(handle), kWaveOk);
  EXPECT_EQ(device.write(handle, &headers[1]), kWaveBadHandle);
}

TEST(VoiceWaveDevice, NoOutputAndFormatsOtherThan16BitPcmAreRefused) {
  RecordingVoice voice;
  VoiceWaveDevice device(voice);
  WaveFormat format;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  WaveHandle handle = 0;
  format.wBitsPerSample = 8;
  EXPECT_NE(device.open(&handle, format, nullptr, 0), kWaveOk);
  // Valid again, so that the channel count alone causes the next refusal.
  format.wBitsPerSample = 16;
  format.nChannels = 3;
  EXPECT_NE(device.open(&handle, format, nullptr, 0), kWaveOk);
  voice.present = false;
  format.nChannels = 1;
  // With no output the error is a specific one, and the handle keeps its 0.
  EXPECT_EQ(device.open(&handle, format, nullptr, 0), kWaveBadDevice);
  EXPECT_EQ(handle, 0u);
}

}  // namespace
}  // namespace kaleidra
