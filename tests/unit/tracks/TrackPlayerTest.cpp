// The MP3 player's whole decoding thread against the stand-in wave device, on streams
// made at test time by lame, twolame and sox: what reaches the device equals `kaleidra
// decode`'s output, the poll and the stop (which cuts the sound off at once, during the
// play-out too), a device that does not open, fails, stalls or stops answering, a file
// that is not MPEG audio, a thread stuck in the device, and the package's tracks through
// PlayTrackItem.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ItemList.h"
#include "core/Package.h"
#include "mpegaudio/MpegTestSupport.h"
#include "sound/Mp3Player.h"
#include "sound/WaveOutput.h"
#include "tools/kaleidra/package/PackageWriter.h"
#include "tracks/StandInWaveDevice.h"

namespace kaleidra {
namespace {

using test::StandInWaveDevice;

bool HaveTools() {
  return test::HaveTool("lame") && test::HaveTool("twolame") && test::HaveTool("sox");
}

#define REQUIRE_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "lame, twolame or sox is not installed"

// The 16-bit samples of `kaleidra decode` for the stream (the data of its WAV file).
std::vector<int16_t> BuilderDecode(const std::string& path) {
  std::string wav = path + ".decoded.wav";
  EXPECT_TRUE(test::RunCommand(std::string(KALEIDRA_BUILDER) + " decode " + path + " " + wav)) << path;
  std::vector<uint8_t> bytes = test::ReadBytes(wav);
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  return samples;
}

// Whole buffers: the last one is padded with silence.
std::vector<int16_t> Padded(std::vector<int16_t> samples, size_t bufferSamples) {
  samples.resize((samples.size() + bufferSamples - 1) / bufferSamples * bufferSamples, 0);
  return samples;
}

class TrackPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_unique<StandInWaveDevice>();
    SetTrackWaveDevice(device_.get());
  }

  void TearDown() override {
    StopTrack();
    DeleteTrackTempFile();
    if (gPackage.file) std::fclose(gPackage.file);
    gPackage.file = nullptr;
    ReleasePackage();
    EXPECT_FALSE(TrackStarted());
    EXPECT_EQ(gDecodeControl.stream, nullptr);
    EXPECT_EQ(gDecodeControl.mutex, nullptr);
    EXPECT_EQ(TrackDeviceVariable(), 0u);
    EXPECT_FALSE(device_->isOpen());
    EXPECT_EQ(device_->violations(), std::vector<std::string>{});
    SetTrackWaveDevice(nullptr);
    device_.reset();
  }

  // Polls as the track timer does, without the second in between; false when the track
  // still plays after `seconds`.
  static bool PlayToTheEnd(double seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (IsTrackPlaying() == 1) {
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

  std::unique_ptr<StandInWaveDevice> device_;
};

struct Stream {
  const char* name;
  std::string (*make)();
  uint32_t rate, channels, bytesPerChannel;
  uint32_t layerChanges, checksumSkips;
};

std::string StereoLayer3() {
  return test::Encode("stereo.mp3", "lame --quiet -b 128 " + test::Signal(44100, 2, 3.0));
}
std::string LongStereoLayer3() {
  return test::Encode("long.mp3", "lame --quiet -b 128 " + test::Signal(44100, 2, 8.0));
}
std::string MonoLayer3() { return test::Encode("mono.mp3", "lame --quiet -m m -b 64 " + test::Signal(44100, 1, 2.0)); }
std::string Mpeg2Layer3() { return test::Encode("mpeg2.mp3", "lame --quiet -b 64 " + test::Signal(22050, 2, 3.0)); }
std::string Layer2() { return test::Encode("stereo.mp2", "twolame --quiet -b 192 " + test::Signal(44100, 2, 2.0)); }
// MPEG-2 layer II at 16 kHz, mono: a buffer of 32 frames lasts 2.3 s.
std::string SlowLayer2(double seconds) {
  return test::Encode("slow-" + std::to_string(int(seconds)) + ".mp2",
                      "twolame --quiet -b 32 " + test::Signal(16000, 1, seconds));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How long a stop may take to end a track: the device is reset, nothing plays out. A
// generous bound for a loaded machine; the figure is far below it.
constexpr double kStopSeconds = 1.0;

// Layer II, then layer III, then layer II again: the Layer III decoder is made and
// destroyed at the changes while the filters go on.
std::string LayerChanges() {
  std::string in = test::Signal(44100, 2);
  std::vector<uint8_t> joined = test::ReadBytes(test::Encode("change.mp2", "twolame --quiet -p -b 192 " + in));
  std::vector<uint8_t> middle = test::ReadBytes(test::Encode("change.mp3", "lame --quiet -p -t -b 128 " + in));
  std::vector<uint8_t> last = joined;
  joined.insert(joined.end(), middle.begin(), middle.end());
  joined.insert(joined.end(), last.begin(), last.end());
  std::string path = test::ScratchPath("changes.mpa");
  test::WriteBytes(path, joined);
  return path;
}

// A protected layer II stream whose sixth frame has an allocation bit changed.
std::string BadChecksum() {
  std::string mp2 = test::Encode("crc.mp2", "twolame --quiet -p -b 192 " + test::Signal(44100, 2));
  std::vector<uint8_t> bytes = test::ReadBytes(mp2);
  std::vector<size_t> frames = test::FrameOffsets(bytes);
  if (frames.size() > 5) bytes[frames[5] + 6] ^= 0x80;
  std::string path = test::ScratchPath("crc-bad.mp2");
  test::WriteBytes(path, bytes);
  return path;
}

TEST_F(TrackPlayer, TheDeviceGetsWhatKaleidraDecodeWrites) {
  REQUIRE_TOOLS();
  const Stream streams[] = {
      {"stereo layer III, 44.1 kHz", &StereoLayer3, 44100, 2, 73728, 0, 0},
      {"mono layer III", &MonoLayer3, 44100, 1, 73728, 0, 0},
      {"MPEG-2 layer III, 22.05 kHz", &Mpeg2Layer3, 22050, 2, 36864, 0, 0},
      {"stereo layer II", &Layer2, 44100, 2, 73728, 0, 0},
      {"layer II, III, II", &LayerChanges, 44100, 2, 73728, 2, 0},
      {"protected layer II, one wrong checksum", &BadChecksum, 44100, 2, 73728, 0, 1},
  };
  int openings = 0;
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.name);
    std::string path = s.make();
    std::vector<int16_t> decoded = BuilderDecode(path);
    ASSERT_GT(decoded.size(), 44100u);
    test::Decoded reference = test::DecodeFile(path);
    const size_t before = device_->played().size();

    EXPECT_EQ(StartTrack(path.c_str()), 1);
    EXPECT_TRUE(TrackStarted());
    ASSERT_TRUE(PlayToTheEnd());
    EXPECT_FALSE(TrackStarted());
    EXPECT_EQ(gDecodeControl.stream, nullptr);

    ASSERT_EQ(device_->openings().size(), size_t(++openings));
    const WaveFormat format = device_->openings().back();
    EXPECT_EQ(format.nChannels, s.channels);
    EXPECT_EQ(format.nSamplesPerSec, s.rate);
    const size_t bufferSamples = s.bytesPerChannel * s.channels / 2;
    EXPECT_EQ(device_->writtenLengths().back(), s.bytesPerChannel * s.channels);
    std::vector<int16_t> played = device_->played();
    played.erase(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(played, Padded(decoded, bufferSamples));

    const TrackLoopStats& stats = gDecodeControl.stats;
    EXPECT_EQ(stats.frames, reference.stats.frames);
    EXPECT_EQ(stats.layerChanges, s.layerChanges);
    EXPECT_EQ(stats.checksumSkips, s.checksumSkips);
    // A frame whose checksum is wrong gives no sound; the next frame plays.
    const size_t samplesPerFrame = s.rate == 22050 ? 576 : 1152;
    EXPECT_EQ(decoded.size(), stats.framesDecoded * samplesPerFrame * s.channels);
    EXPECT_FALSE(device_->isOpen());
    EXPECT_EQ(TrackDeviceVariable(), 0u);
  }
}

TEST_F(TrackPlayer, AFileThatIsNotMpegAudioDoesNotStartAndTheNextTrackPlays) {
  REQUIRE_TOOLS();
  std::string text = test::ScratchPath("not-audio.mp3");
  test::WriteBytes(text, std::vector<uint8_t>(5000, 'x'));
  std::string empty = test::ScratchPath("empty.mp3");
  test::WriteBytes(empty, {});
  for (const std::string& path : {text, empty, test::ScratchPath("missing.mp3")}) {
    EXPECT_EQ(StartTrack(path.c_str()), 0) << path;
    EXPECT_FALSE(TrackStarted());
    EXPECT_EQ(gDecodeControl.stream, nullptr);
    EXPECT_EQ(gDecodeControl.header, nullptr);
    EXPECT_EQ(gDecodeControl.mutex, nullptr);
    EXPECT_EQ(IsTrackPlaying(), 0);
  }
  EXPECT_EQ(device_->opens(), 0);
  // The file is free: the next track is written into it and plays.
  std::vector<uint8_t> track = test::ReadBytes(MonoLayer3());
  test::WriteBytes(text, track);
  EXPECT_EQ(StartTrack(text.c_str()), 1);
  ASSERT_TRUE(PlayToTheEnd());
  EXPECT_EQ(device_->played(), Padded(BuilderDecode(text), 73728 / 2));
}

TEST_F(TrackPlayer, ADeviceThatDoesNotOpenEndsTheThreadAndTheNextPollCleansUp) {
  REQUIRE_TOOLS();
  device_->openResult = kWaveBadDevice;
  std::string path = StereoLayer3();
  EXPECT_EQ(StartTrack(path.c_str()), 1);
  ASSERT_TRUE(PlayToTheEnd(5));
  EXPECT_FALSE(TrackStarted());
  EXPECT_EQ(gDecodeControl.stream, nullptr);
  EXPECT_EQ(gDecodeControl.stats.frames, 0u);  // not a frame decoded
  EXPECT_EQ(device_->opens(), 1);
  EXPECT_TRUE(device_->writtenLengths().empty());
  // The next track plays once the device is back.
  device_->openResult = kWaveOk;
  EXPECT_EQ(StartTrack(path.c_str()), 1);
  ASSERT_TRUE(PlayToTheEnd());
  EXPECT_EQ(device_->played(), Padded(BuilderDecode(path), 73728));
}

TEST_F(TrackPlayer, ThePollAfterTheThreadEndedCleansUpAndAnswersZero) {
  REQUIRE_TOOLS();
  std::string path = MonoLayer3();
  EXPECT_EQ(StartTrack(path.c_str()), 1);
  // The thread sets finished as its last work.
  ASSERT_TRUE(device_->waitFor(30000, [](const StandInWaveDevice&) { return gDecodeControl.finished.load() == 1; }));
  EXPECT_EQ(device_->closes(), 1);
  EXPECT_TRUE(TrackStarted());
  // Until the poll sees the thread gone, it answers 1 and nothing is released; the first
  // 0 comes with everything released.
  int answer;
  while ((answer = IsTrackPlaying()) == 1) {
    ASSERT_TRUE(TrackStarted());
    ASSERT_NE(gDecodeControl.stream, nullptr);
  }
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(TrackStarted());
  EXPECT_EQ(gDecodeControl.stream, nullptr);
  EXPECT_EQ(gDecodeControl.header, nullptr);
  EXPECT_EQ(gDecodeControl.mutex, nullptr);
  EXPECT_EQ(IsTrackPlaying(), 0);
}

// A stop while the track plays: the frame in progress ends, the queued sound plays out (or
// is cut off when the thread meets the stop at the top of a frame), the device closes; a
// second stop finds nothing started and does nothing.
TEST_F(TrackPlayer, AStopEndsTheTrackAndASecondStopDoesNothing) {
  REQUIRE_TOOLS();
  std::string path = LongStereoLayer3();
  const size_t wholeTrack = (BuilderDecode(path).size() + 73727) / 73728;  // in buffers
  device_->setScale(0.2);  // a buffer plays for about 170 ms
  EXPECT_EQ(StartTrack(path.c_str()), 1);
  ASSERT_TRUE(device_->waitFor(30000, [](const StandInWaveDevice& d) { return d.buffersPlayed() >= 1; }));
  EXPECT_EQ(IsTrackPlaying(), 1);
  EXPECT_EQ(StopTrack(), 1);
  EXPECT_FALSE(TrackStarted());
  EXPECT_FALSE(device_->isOpen());
  const int written = static_cast<int>(device_->writtenLengths().size());
  EXPECT_LT(size_t(written), wholeTrack);
  EXPECT_EQ(device_->buffersPlayed() + device_->buffersCut(), written);
  const int opens = device_->opens(), closes = device_->closes(), resets = device_->resets();
  const size_t played = device_->played().size();
  EXPECT_EQ(StopTrack(), 1);
  EXPECT_EQ(IsTrackPlaying(), 0);
  EXPECT_EQ(device_->opens(), opens);
  EXPECT_EQ(device_->closes(), closes);
  EXPECT_EQ(device_->resets(), resets);
  EXPECT_EQ(device_->played().size(), played);
}

// A stop cuts the sound off at once, whether the thread waits for a buffer in steady
// running or plays out the end of the file: with 16 kHz layer II a buffer lasts 2.3 s, and
// a play-out of the last buffers up to 7 s, longer than the window may wait.
TEST_F(TrackPlayer, AStopCutsTheSoundOffAtOnceEvenDuringThePlayOut) {
  REQUIRE_TOOLS();
  device_->setScale(1.0);
  struct Case {
    const char* name;
    double seconds;   // of the track
    size_t written;   // buffers written when the stop comes
  };
  // 20 s: steady running, three buffers written and the thread waiting for the first.
  // 4 s (55 frames): the whole file read, its two buffers queued at the end of the file.
  for (const Case& c : {Case{"steady running", 20.0, 3}, Case{"play-out", 4.0, 2}}) {
    SCOPED_TRACE(c.name);
    std::string path = SlowLayer2(c.seconds);
    const int resets = device_->resets();
    const size_t before = device_->writtenLengths().size();
    EXPECT_EQ(StartTrack(path.c_str()), 1);
    ASSERT_TRUE(device_->waitFor(30000, [&](const StandInWaveDevice& d) {
      return d.writtenLengths().size() == before + c.written;
    }));
    EXPECT_EQ(device_->openings().back().nSamplesPerSec, 16000u);
    EXPECT_EQ(IsTrackPlaying(), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StopTrack(), 1);
    const double took = SecondsSince(start);
    EXPECT_LT(took, kStopSeconds) << "the stop took " << took << " s";
    std::printf("[ figure   ] %s: the stop ended the track in %.3f s\n", c.name, took);
    EXPECT_EQ(device_->resets(), resets + 1);
    EXPECT_FALSE(device_->isOpen());
    EXPECT_FALSE(TrackThreadLeft());
    EXPECT_EQ(device_->writtenLengths().size(), before + c.written);  // nothing more queued
  }
}

// A device that stalls (its buffers stay unplayed, a reset still hands them back): the
// stop cuts the three queued buffers off at once and closes the device; the next track
// plays once the device moves again.
TEST_F(TrackPlayer, AStopWhileTheDeviceStallsCutsTheQueuedBuffersOff) {
  REQUIRE_TOOLS();
  std::string path = StereoLayer3();
  device_->setStalled(true);
  EXPECT_EQ(StartTrack(path.c_str()), 1);
  ASSERT_TRUE(device_->waitFor(30000, [](const StandInWaveDevice& d) { return d.queued() == 3; }));
  EXPECT_NE(TrackDeviceVariable(), 0u);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(StopTrack(), 1);
  EXPECT_LT(SecondsSince(start), kStopSeconds);
  EXPECT_EQ(device_->resets(), 1);
  EXPECT_EQ(device_->closes(), 1);
  EXPECT_EQ(device_->buffersCut(), 3);
  EXPECT_EQ(TrackDeviceVariable(), 0u);
  device_->setStalled(false);
  std::string next = MonoLayer3();
  EXPECT_EQ(StartTrack(next.c_str()), 1);
  ASSERT_TRUE(PlayToTheEnd());
  EXPECT_EQ(device_->played(), Padded(BuilderDecode(next), 73728 / 2));
}

// A device that stops answering (no buffer played or handed back, reset ignored, close
// refused) neither holds the stop beyond its bound nor gets its buffers freed under it: once
// it answers again it plays them (a freed one would be a use after free), and the player
// closes it before the next track, which plays.
TEST_F(TrackPlayer, ADeviceThatStopsAnsweringEndsTheTrackWithinTheBoundAndKeepsItsBuffers) {
  REQUIRE_TOOLS();
  std::string path = StereoLayer3();
  device_->setStalled(true);
  EXPECT_EQ(StartTrack(path.c_str()), 1);
  // Two buffers start the playback and a third is queued before the thread waits.
  ASSERT_TRUE(device_->waitFor(30000, [](const StandInWaveDevice& d) { return d.queued() == 3; }));
  device_->setAnswering(false);
  EXPECT_NE(TrackDeviceVariable(), 0u);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(StopTrack(), 1);
  const double took = SecondsSince(start);
  EXPECT_LT(took, kEndTrackWaitMilliseconds / 1000.0) << "the thread was ended by force";
  EXPECT_FALSE(TrackThreadLeft());
  EXPECT_EQ(device_->queued(), 3u);  // still the device's
  EXPECT_TRUE(device_->isOpen());
  EXPECT_EQ(device_->buffersPlayed(), 0);
  // The device comes back and plays what it held.
  device_->setStalled(false);
  device_->setAnswering(true);
  ASSERT_TRUE(device_->waitFor(10000, [](const StandInWaveDevice& d) { return d.buffersPlayed() == 3; }));
  std::string next = MonoLayer3();
  EXPECT_EQ(StartTrack(next.c_str()), 1);
  ASSERT_TRUE(PlayToTheEnd());
  std::vector<int16_t> played = device_->played();
  std::vector<int16_t> expected = Padded(BuilderDecode(next), 73728 / 2);
  ASSERT_GE(played.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.end() - static_cast<std::ptrdiff_t>(expected.size())));
}

// A device that refuses a buffer ends the track at once: no further write, no wait of
// 10 s for a buffer that never went to the device.
TEST_F(TrackPlayer, TheFirstFailedWriteEndsTheTrack) {
  REQUIRE_TOOLS();
  std::string path = LongStereoLayer3();
  device_->setScale(0.1);
  device_->failWritesFrom = 4;
  EXPECT_EQ(StartTrack(path.c_str()), 1);
  ASSERT_TRUE(device_->waitFor(30000, [](const StandInWaveDevice& d) { return d.writesTried() == 4; }));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(PlayToTheEnd(5));
  EXPECT_LT(SecondsSince(start), kStopSeconds);
  EXPECT_EQ(device_->writesTried(), 4);
  EXPECT_EQ(device_->writtenLengths().size(), 3u);
  EXPECT_FALSE(device_->isOpen());
}

// A thread stuck inside a call of the device outlasts the stop's wait. On this host it
// cannot be ended from outside: it is left to run with its track's objects (no unwinding
// through its destructors), its device is silenced and closed for it, no track starts
// while it runs, and once it gets out of the device (its calls fail on the closed device)
// it ends by itself and the next track plays.
TEST_F(TrackPlayer, AThreadStuckInTheDeviceIsLeftAndTheNextTrackPlaysOnceItEnds) {
  REQUIRE_TOOLS();
  std::string path = StereoLayer3();
  device_->setStalled(true);
  EXPECT_EQ(StartTrack(path.c_str()), 1);
  ASSERT_TRUE(device_->waitFor(30000, [](const StandInWaveDevice& d) { return d.writtenLengths().size() == 2; }));
  device_->setHangingWrites(true);
  device_->setStalled(false);  // the third write hangs once the first buffer is back
  ASSERT_TRUE(device_->waitFor(30000, [](const StandInWaveDevice& d) { return d.writesTried() == 3; }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(StopTrack(), 1);
  const double took = SecondsSince(start);
  EXPECT_GE(took, kEndTrackWaitMilliseconds / 1000.0 - 0.1);
  EXPECT_LT(took, 5.0) << "beyond the window's bound";
  EXPECT_TRUE(TrackThreadLeft());
  EXPECT_FALSE(TrackStarted());
  EXPECT_EQ(TrackDeviceVariable(), 0u);
  EXPECT_FALSE(device_->isOpen());
  EXPECT_EQ(device_->closes(), 1);
  std::string next = MonoLayer3();
  EXPECT_EQ(StartTrack(next.c_str()), 0);
  EXPECT_EQ(IsTrackPlaying(), 1);
  device_->setHangingWrites(false);
  // Its calls on the closed device are what a left thread does: nothing else went wrong.
  ASSERT_TRUE(device_->waitFor(5000, [](const StandInWaveDevice&) { return IsTrackPlaying() == 0; }));
  EXPECT_FALSE(TrackThreadLeft());
  EXPECT_EQ(gDecodeControl.stream, nullptr);
  for (const std::string& violation : device_->takeViolations())
    EXPECT_EQ(violation, "a call on a device that is not open");
  const size_t before = device_->played().size();
  EXPECT_EQ(StartTrack(next.c_str()), 1);
  ASSERT_TRUE(PlayToTheEnd());
  std::vector<int16_t> played = device_->played();
  played.erase(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(played, Padded(BuilderDecode(next), 73728 / 2));
}

// The package's tracks through PlayTrackItem: each is copied into the one "SSB3" file and
// played; a track whose bytes cannot be copied does not start, so the previous track's
// bytes, still in the file, do not play again.
TEST_F(TrackPlayer, PlayTrackItemPlaysThePackagedTrackAndNothingWhenItCannotBeCopied) {
  REQUIRE_TOOLS();
  std::string first = MonoLayer3(), second = Layer2();
  tools::PackageInput input;
  input.name = "Tracks";
  input.tracks = {test::ReadBytes(first), test::ReadBytes(second)};
  tools::Bytes package;
  std::string why;
  ASSERT_TRUE(tools::WritePackage(tools::Bytes(1000, 0xCC), input, package, why)) << why;
  std::string saver = test::ScratchPath("tracks.scr");
  test::WriteBytes(saver, package);
  ASSERT_EQ(ReadPackageFile(saver.c_str()), PackageStatus::Ok);
  ASSERT_EQ(TrackList.count(), 2);

  PlayTrackItem(0);
  ASSERT_TRUE(PlayToTheEnd());
  std::string temp = TrackTempFileName();
  ASSERT_FALSE(temp.empty());
  EXPECT_NE(temp.find("SSB3"), std::string::npos);
  const std::vector<int16_t> firstPlayed = Padded(BuilderDecode(first), 73728 / 2);
  EXPECT_EQ(device_->played(), firstPlayed);

  // The second track's range runs past the end of the file: ExtractRange fails.
  auto* record = const_cast<PackageRecord*>(TrackList.at(1));
  const int32_t end = record->endOffset;
  record->endOffset = static_cast<int32_t>(package.size()) + 1;
  PlayTrackItem(1);
  EXPECT_FALSE(TrackStarted());
  EXPECT_EQ(IsTrackPlaying(), 0);
  EXPECT_EQ(device_->opens(), 1);
  EXPECT_EQ(device_->played(), firstPlayed);

  record->endOffset = end;
  PlayTrackItem(1);
  ASSERT_TRUE(PlayToTheEnd());
  std::vector<int16_t> expected = firstPlayed;
  std::vector<int16_t> secondPlayed = Padded(BuilderDecode(second), 73728);
  expected.insert(expected.end(), secondPlayed.begin(), secondPlayed.end());
  EXPECT_EQ(device_->played(), expected);
  EXPECT_EQ(TrackTempFileName(), temp);  // the same file for every track

  DeleteTrackTempFile();
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_STREQ(TrackTempFileName(), "");
}

}  // namespace
}  // namespace kaleidra
