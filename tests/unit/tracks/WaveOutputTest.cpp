// The wave output against the stand-in device: formats and buffer sizes, the start-up and
// steady rhythm of 32-frame buffers, what destruction queues and plays out, a stop that
// cuts the queued sound off, a device that does not open, and samples beyond a buffer.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "mpegaudio/FrameHeader.h"
#include "sound/WaveOutput.h"
#include "tracks/StandInWaveDevice.h"

namespace kaleidra {
namespace {

using test::StandInWaveDevice;

// A first frame header with the fields that decide the output's format.
std::unique_ptr<FrameHeader> Header(uint32_t version, uint32_t layer, int32_t sampleFrequency, uint32_t mode) {
  auto header = std::make_unique<FrameHeader>();
  header->version = version;
  header->layer = layer;
  header->sampleFrequency = sampleFrequency;
  header->mode = mode;
  return header;
}

// A sample that differs from frame to frame, slot to slot and channel to channel, and
// is never 0 (so that padding is told apart).
int16_t Sample(uint32_t frame, uint32_t slot, uint32_t channel) {
  return static_cast<int16_t>(((frame * 7919u + slot * 31u + channel * 13u) % 30000u) + 1u);
}

// Feeds `frames` frames of `samplesPerFrame` slots to the output; answers the interleaved
// samples fed.
std::vector<int16_t> Feed(PcmOutput& output, uint32_t frames, uint32_t samplesPerFrame, uint32_t channels,
                          uint32_t firstFrame = 0) {
  std::vector<int16_t> fed;
  for (uint32_t f = firstFrame; f < firstFrame + frames; ++f) {
    for (uint32_t i = 0; i < samplesPerFrame; ++i) {
      for (uint32_t c = 0; c < channels; ++c) {
        output.appendSample(c, Sample(f, i, c));
        fed.push_back(Sample(f, i, c));
      }
    }
    output.writeFrame();
  }
  return fed;
}

struct Format {
  const char* name;
  uint32_t version, layer;
  int32_t sampleFrequency;
  uint32_t mode;
  uint16_t channels;
  uint32_t rate;
  uint32_t bytesPerChannel;  // of one buffer
};

TEST(WaveOutput, FormatAndBufferSizeFollowTheFirstHeader) {
  const Format formats[] = {
      {"MPEG-1 layer I, 44.1 kHz stereo", 1, 1, 0, 0, 2, 44100, 24576},
      {"MPEG-1 layer II, 48 kHz joint stereo", 1, 2, 1, 1, 2, 48000, 73728},
      {"MPEG-1 layer III, 32 kHz dual channel", 1, 3, 2, 2, 2, 32000, 73728},
      {"MPEG-1 layer III, 44.1 kHz mono", 1, 3, 0, 3, 1, 44100, 73728},
      {"MPEG-2 layer III, 22.05 kHz stereo", 0, 3, 0, 0, 2, 22050, 36864},
      {"MPEG-2 layer III, 24 kHz mono", 0, 3, 1, 3, 1, 24000, 36864},
      {"MPEG-2 layer III, 16 kHz joint stereo", 0, 3, 2, 1, 2, 16000, 36864},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    StandInWaveDevice device;
    std::atomic<WaveHandle> variable{0};
    auto header = Header(f.version, f.layer, f.sampleFrequency, f.mode);
    DecodeControl control;
    control.header = header.get();
    control.device = &variable;
    control.waveDevice = &device;
    std::unique_ptr<PcmOutput> output = createWaveOutput(control);
    ASSERT_NE(output, nullptr);
    EXPECT_NE(variable.load(), 0u);
    auto* wave = static_cast<WaveOutput*>(output.get());
    EXPECT_EQ(wave->bufferSize(), f.bytesPerChannel * f.channels);
    ASSERT_EQ(device.openings().size(), 1u);
    const WaveFormat opened = device.openings()[0];
    EXPECT_EQ(opened.wFormatTag, 1);
    EXPECT_EQ(opened.nChannels, f.channels);
    EXPECT_EQ(opened.nSamplesPerSec, f.rate);
    EXPECT_EQ(opened.nAvgBytesPerSec, f.rate * f.channels * 2);
    EXPECT_EQ(opened.nBlockAlign, f.channels * 2);
    EXPECT_EQ(opened.wBitsPerSample, 16);
    EXPECT_EQ(opened.cbSize, 0);
    // Two full buffers start the playback; each goes to the device whole.
    Feed(*output, 64, header->samplesPerFrame(), f.channels);
    EXPECT_EQ(device.writtenLengths(), (std::vector<uint32_t>{wave->bufferSize(), wave->bufferSize()}));
    output.reset();
    EXPECT_EQ(variable.load(), 0u);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.violations(), std::vector<std::string>{});
  }
}

// Frame counts around the 32-frame buffers: how many buffers were at the device before
// destruction, how many destruction queued (a partly filled one padded with silence), and
// that every one of them plays out without a wait that times out.
TEST(WaveOutput, DestructionQueuesWhatIsLeftAndPlaysEverythingOut) {
  struct Case {
    uint32_t frames;
    uint32_t writtenBefore;  // buffers at the device before destruction
    uint32_t writtenAtEnd;   // buffers destruction queues
    bool padded;
  };
  const Case cases[] = {
      {1, 0, 1, true},    {31, 0, 1, true},   // shorter than a buffer: one padded buffer
      {32, 0, 1, false},  {33, 0, 2, true},   // 32 to 63: the full buffer and the padded one
      {63, 0, 2, true},   {64, 2, 0, false},  // exactly 64: both queued, nothing padded
      {65, 2, 1, true},   {95, 2, 1, true},
      {96, 3, 0, false},  {97, 3, 1, true},   // exact multiples of 32 in steady running
      {128, 4, 0, false}, {160, 5, 0, false},
  };
  const uint32_t spf = 1152, channels = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames");
    StandInWaveDevice device;
    std::atomic<WaveHandle> variable{0};
    WaveOutputCounts counts;
    auto header = Header(1, 3, 0, 0);
    auto output = std::make_unique<WaveOutput>(channels, *header, device, variable, &counts);
    ASSERT_FALSE(output->openFailed());
    const uint32_t bufferSamples = output->bufferSize() / 2;
    std::vector<int16_t> fed = Feed(*output, c.frames, spf, channels);
    EXPECT_EQ(counts.buffersWritten, c.writtenBefore);
    output.reset();
    EXPECT_EQ(counts.buffersWritten, c.writtenBefore + c.writtenAtEnd);
    EXPECT_EQ(counts.paddedBuffers, c.padded ? 1u : 0u);
    EXPECT_EQ(counts.timedOutWaits, 0u);
    // Every buffer written was waited for once, no more.
    EXPECT_EQ(counts.semaphoreWaits, counts.buffersWritten);
    EXPECT_EQ(device.buffersPlayed(), static_cast<int>(counts.buffersWritten));
    EXPECT_EQ(device.buffersCut(), 0);
    std::vector<int16_t> expected = fed;
    expected.resize((fed.size() + bufferSamples - 1) / bufferSamples * bufferSamples, 0);
    EXPECT_EQ(device.played(), expected);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(variable.load(), 0u);
    EXPECT_EQ(device.violations(), std::vector<std::string>{});
  }
}

// A stop cuts off what is queued; the end of a track plays every queued buffer.
TEST(WaveOutput, AStopCutsTheQueuedSoundOffAndAnEndPlaysItOut) {
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop" : "end of track");
    // A buffer plays for about 420 ms: the stop comes while two are queued.
    StandInWaveDevice device(0.5);
    std::atomic<WaveHandle> variable{0};
    WaveOutputCounts counts;
    auto header = Header(1, 3, 0, 0);
    auto output = std::make_unique<WaveOutput>(2, *header, device, variable, &counts);
    // Three buffers written, the first waited for: two at the device, 16 frames filled.
    std::vector<int16_t> fed = Feed(*output, 112, 1152, 2);
    EXPECT_EQ(counts.buffersWritten, 3u);
    if (stop) output->requestStop();
    output.reset();
    EXPECT_FALSE(device.isOpen());
    if (stop) {
      EXPECT_EQ(counts.buffersWritten, 3u);  // nothing more queued
      EXPECT_GE(device.buffersCut(), 1);
      EXPECT_EQ(device.buffersPlayed() + device.buffersCut(), 3);
      EXPECT_EQ(device.resets(), 1);
      // What did play is the start of what was fed.
      std::vector<int16_t> played = device.played();
      ASSERT_LE(played.size(), fed.size());
      EXPECT_TRUE(std::equal(played.begin(), played.end(), fed.begin()));
    } else {
      EXPECT_EQ(counts.buffersWritten, 4u);
      EXPECT_EQ(device.buffersPlayed(), 4);
      EXPECT_EQ(device.buffersCut(), 0);
      EXPECT_EQ(device.resets(), 0);
    }
    EXPECT_EQ(counts.timedOutWaits, 0u);
    EXPECT_EQ(device.violations(), std::vector<std::string>{});
  }
}

// A device that stops answering: the wait that times out after 10 s is no returned buffer.
// The output fails and queues nothing more (no crawl of one 10 s wait per buffer), and the
// buffers the device holds are never freed: when it answers again it plays them.
TEST(WaveOutput, AWaitThatTimesOutIsNoReturnedBufferAndTheDeviceKeepsItsBuffers) {
  StandInWaveDevice device;
  device.setStalled(true);
  std::atomic<WaveHandle> variable{0};
  WaveOutputCounts counts;
  auto header = Header(1, 3, 0, 0);
  auto output = std::make_unique<WaveOutput>(2, *header, device, variable, &counts);
  Feed(*output, 64, 1152, 2);
  device.setAnswering(false);
  Feed(*output, 200, 1152, 2);  // the third buffer's wait times out; the rest is dropped
  EXPECT_EQ(counts.timedOutWaits, 1u);
  EXPECT_EQ(counts.buffersWritten, 3u);
  EXPECT_TRUE(output->openFailed());
  EXPECT_TRUE(output->deviceFailed());
  output.reset();
  EXPECT_EQ(counts.buffersLeft, 3u);
  EXPECT_EQ(device.queued(), 3u);
  EXPECT_TRUE(device.isOpen());
  EXPECT_NE(variable.load(), 0u);  // not closed: the player tries again
  device.setStalled(false);
  device.setAnswering(true);
  ASSERT_TRUE(device.waitFor(10000, [](const StandInWaveDevice& d) { return d.buffersPlayed() == 3; }));
  EXPECT_EQ(device.close(variable.load()), kWaveOk);
  EXPECT_EQ(device.violations(), std::vector<std::string>{});
}

TEST(WaveOutput, ADeviceThatDoesNotOpenGivesNoOutput) {
  StandInWaveDevice device;
  device.openResult = kWaveBadDevice;
  std::atomic<WaveHandle> variable{0};
  auto header = Header(1, 3, 0, 0);
  {
    WaveOutput output(2, *header, device, variable);
    EXPECT_TRUE(output.openFailed());
    Feed(output, 40, 1152, 2);  // taken without effect
  }
  DecodeControl control;
  control.header = header.get();
  control.device = &variable;
  control.waveDevice = &device;
  EXPECT_EQ(createWaveOutput(control), nullptr);
  EXPECT_EQ(device.opens(), 2);
  EXPECT_TRUE(device.writtenLengths().empty());
  EXPECT_EQ(variable.load(), 0u);
  EXPECT_EQ(device.violations(), std::vector<std::string>{});
}

// Frames that grow (a layer I stream turning into layer II): samples beyond the buffer's
// end are dropped, and the buffer still holds the first ones in order.
TEST(WaveOutput, SamplesBeyondTheBufferAreDropped) {
  StandInWaveDevice device;
  std::atomic<WaveHandle> variable{0};
  auto header = Header(1, 1, 0, 0);  // buffers of 32 x 384 sample frames
  auto output = std::make_unique<WaveOutput>(2, *header, device, variable);
  const uint32_t bufferSamples = output->bufferSize() / 2;
  std::vector<int16_t> fed = Feed(*output, 32, 1152, 2);
  output.reset();
  std::vector<int16_t> played = device.played();
  ASSERT_EQ(played.size(), bufferSamples);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), fed.begin()));
}

// Frames that shrink (layer II turning into layer I) leave silence, not the sound the
// buffer held before, behind their samples.
TEST(WaveOutput, AShortBufferIsFilledUpWithSilence) {
  StandInWaveDevice device;
  std::atomic<WaveHandle> variable{0};
  auto header = Header(1, 2, 0, 0);
  auto output = std::make_unique<WaveOutput>(2, *header, device, variable);
  const uint32_t bufferSamples = output->bufferSize() / 2;
  std::vector<int16_t> fed = Feed(*output, 96, 1152, 2);
  std::vector<int16_t> shortFrames = Feed(*output, 32, 384, 2, 96);  // into the reused first buffer
  output.reset();
  std::vector<int16_t> played = device.played();
  ASSERT_EQ(played.size(), 4u * bufferSamples);
  EXPECT_TRUE(std::equal(fed.begin(), fed.end(), played.begin()));
  std::vector<int16_t> last(played.begin() + 3 * bufferSamples, played.end());
  std::vector<int16_t> expected = shortFrames;
  expected.resize(bufferSamples, 0);
  EXPECT_EQ(last, expected);
}

TEST(WaveOutput, DiscardTakesEverythingBackAndStartsAgain) {
  StandInWaveDevice device(0.1);
  std::atomic<WaveHandle> variable{0};
  WaveOutputCounts counts;
  auto header = Header(1, 3, 0, 0);
  auto output = std::make_unique<WaveOutput>(2, *header, device, variable, &counts);
  Feed(*output, 70, 1152, 2);
  output->discard();
  EXPECT_EQ(device.queued(), 0u);
  EXPECT_EQ(device.resets(), 1);
  // A new start-up: nothing is written before the second full buffer.
  Feed(*output, 63, 1152, 2);
  EXPECT_EQ(counts.buffersWritten, 2u);
  Feed(*output, 1, 1152, 2);
  EXPECT_EQ(counts.buffersWritten, 4u);
  output.reset();
  EXPECT_EQ(counts.timedOutWaits, 0u);
  EXPECT_EQ(device.violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kaleidra
