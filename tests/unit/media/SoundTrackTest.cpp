// Clips in other formats become 16-bit PCM WAVs with the source's samples; tracks in
// other formats become MP3s that the player's decoder plays at the source's length.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>

#include "LargestAllocation.h"
#include "clips/WaveImages.h"
#include "core/ItemList.h"
#include "core/Package.h"
#include "pictures/Fixtures.h"
#include "sound/ClipRules.h"
#include "tools/kaleidra/media/sounds/SoundCheck.h"
#include "tools/kaleidra/media/sounds/SoundConvert.h"
#include "tools/kaleidra/media/tracks/TrackEncode.h"

namespace kaleidra {
namespace {

using test::Bytes;
using test::Quote;

struct Wav {
  int channels = 0, rate = 0, bits = 0, tag = 0;
  std::vector<int16_t> samples;  // 16-bit files only
};

// The format and samples of a canonical RIFF/WAVE image (fmt then data).
Wav ParseWav(const Bytes& bytes) {
  Wav wav;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = test::Le32(bytes, at + 4);
    const std::string tag(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
    if (tag == "fmt ") {
      wav.tag = test::Le16(bytes, at + 8);
      wav.channels = test::Le16(bytes, at + 10);
      wav.rate = static_cast<int>(test::Le32(bytes, at + 12));
      wav.bits = test::Le16(bytes, at + 22);
    } else if (tag == "data" && wav.bits == 16) {
      for (size_t i = 0; i + 1 < size && at + 9 + i < bytes.size(); i += 2)
        wav.samples.push_back(static_cast<int16_t>(test::Le16(bytes, at + 8 + i)));
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

double Rms(const std::vector<int16_t>& samples, int channels, int channel) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels), ++count)
    sum += double(samples[i]) * samples[i];
  return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

class SoundTrackTest : public ::testing::Test {
 protected:
  Bytes sox(const std::string& name, const std::string& arguments) {
    const std::string out = dir_.path(name);
    EXPECT_EQ(test::Run("sox -q -D " + arguments.substr(0, arguments.find('|')) + " " + Quote(out) +
                        (arguments.find('|') == std::string::npos ? "" : " " + arguments.substr(arguments.find('|') + 1))),
              0)
        << arguments;
    return test::ReadBytes(out);
  }
  test::ScratchDir dir_;
};

TEST_F(SoundTrackTest, ClipsBecomeSixteenBitPcmWavsWithTheSourcesSamples) {
  // The 16-bit reference every lossless source is made from: two tones, one per side.
  const std::string reference = dir_.path("reference.wav");
  sox("reference.wav", "-n -r 22050 -c 2 -b 16|synth 0.5 sine 440 sine 660 gain -3");
  const Wav expected = ParseWav(test::ReadBytes(reference));
  ASSERT_EQ(expected.samples.size(), 22050u);
  struct Case {
    const char* name;
    std::string arguments;  // sox: options and input before '|', effects after
    const char* action;
    double tolerance;       // largest difference from the reference's samples
  } cases[] = {
      {"FLAC", Quote(reference), "converted from FLAC to 16-bit PCM WAV", 0},
      {"24-bit WAV", Quote(reference) + " -b 24", "converted from 24-bit WAV", 0},
      {"float WAV", Quote(reference) + " -e float -b 32", "converted from 32-bit float WAV", 0},
      {"extensible 16-bit WAV", Quote(reference) + " -t wavpcm", "", 0},
      {"Ogg Vorbis", Quote(reference) + " -C 8", "converted from Ogg Vorbis", 3000},
  };
  const char* names[] = {"clip.flac", "clip24.wav", "clipf.wav", "plain.wav", "clip.ogg"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Bytes source = sox(names[i], c.arguments);
    const tools::PreparedFile result = tools::PrepareSound(names[i], source);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_NE(result.action.find(c.action), std::string::npos) << result.action;
    const Wav wav = ParseWav(result.bytes);
    EXPECT_EQ(wav.tag, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 22050);
    ASSERT_EQ(wav.samples.size(), expected.samples.size());
    int largest = 0;
    for (size_t s = 0; s < wav.samples.size(); ++s) largest = std::max(largest, std::abs(wav.samples[s] - expected.samples[s]));
    EXPECT_LE(largest, c.tolerance);
  }
  // A plain 16-bit PCM WAV is stored byte for byte.
  const Bytes plain = test::ReadBytes(reference);
  const tools::PreparedFile stored = tools::PrepareSound("reference.wav", plain);
  EXPECT_EQ(stored.action, "stored");
  EXPECT_EQ(stored.bytes, plain);
}

TEST_F(SoundTrackTest, SurroundClipsAreMixedDownToStereoByChannelPlace) {
  // 5.1 in the WAV order: front left, front right, centre, low frequency, back left, back
  // right; one channel sounds at a time.
  const char* only[] = {"FL", "FR", "FC", "LFE", "BL", "BR"};
  for (int channel = 0; channel < 6; ++channel) {
    SCOPED_TRACE(only[channel]);
    std::string remix = "remix";
    for (int c = 0; c < 6; ++c) remix += c == channel ? " 1" : " 0";
    const Bytes source = sox("surround.wav", "-n -r 48000 -c 6 -b 16|synth 0.2 sine 440 gain -1 " + remix);
    const tools::PreparedFile result = tools::PrepareSound("surround.wav", source);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_NE(result.action.find("6 channels mixed down to stereo"), std::string::npos) << result.action;
    const Wav wav = ParseWav(result.bytes);
    ASSERT_EQ(wav.channels, 2);
    const double left = Rms(wav.samples, 2, 0), right = Rms(wav.samples, 2, 1);
    const bool toLeft = channel == 0 || channel == 2 || channel == 4;
    const bool toRight = channel == 1 || channel == 2 || channel == 5;
    EXPECT_EQ(left > 1000, toLeft) << left;
    EXPECT_EQ(right > 1000, toRight) << right;
    EXPECT_LT(std::min(left, right), toLeft && toRight ? 32768 : 1);
  }
}

TEST_F(SoundTrackTest, ClipsThatNoLibraryReadsAreRefused) {
  const std::string text = "RIFF but nothing after it";
  const tools::PreparedFile result = tools::PrepareSound("clip.wav", Bytes(text.begin(), text.end()));
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error.find("not a sound the builder reads"), std::string::npos) << result.error;
}

TEST_F(SoundTrackTest, AWavWhoseListChunkLoopsLibsndfileGetsAnAnswer) {
  // libsndfile 1.2.0 went round a LIST subchunk of size 0xFFFFFFF7 for ever; now it never
  // sees the chunks that carry no sound.
  Bytes tone;
  for (int i = 0; i < 8000; ++i) {
    const int32_t level = static_cast<int32_t>(std::lround(std::sin(i * 0.35) * 4000000));
    for (int b = 0; b < 3; ++b) tone.push_back(static_cast<uint8_t>(level >> (8 * b)));
  }
  const Bytes format24 = test::Chunk("fmt ", test::FormatBody(1, 1, 8000, 24));
  const Bytes with24 = test::Riff(test::Cat({format24, test::WrappingList(), test::Chunk("data", tone)}));
  const Bytes with8 = test::Riff(test::Cat({test::Chunk("fmt ", test::FormatBody(1, 1, 8000, 8)), test::WrappingList(),
                                            test::Chunk("data", Bytes(8000, 128))}));
  const Bytes withoutData = test::Riff(test::Cat({format24, test::WrappingList()}));
  ASSERT_EQ(withoutData.size(), 62u);

  const tools::PreparedFile converted = tools::PrepareSound("list24.wav", with24);
  ASSERT_TRUE(converted.ok()) << converted.error;
  EXPECT_EQ(converted.action, "converted from 24-bit WAV to 16-bit PCM WAV");
  const Wav wav = ParseWav(converted.bytes);
  ASSERT_EQ(wav.samples.size(), 8000u);
  EXPECT_NEAR(Rms(wav.samples, 1, 0), 4000000 / 256 / std::sqrt(2.0), 100);

  const tools::PreparedFile stored = tools::PrepareSound("list8.wav", with8);
  ASSERT_TRUE(stored.ok()) << stored.error;
  EXPECT_EQ(stored.bytes, with8);

  // The same file as RF64 (its data chunk's size 0xFFFFFFFF, as RF64 writers give it):
  // libsndfile's RF64 reader went round the same list for ever. It is walked as a WAV is
  // and converted, never stored: the players take RIFF only.
  Bytes rf64 = with8;
  std::copy_n("RF64", 4, rf64.begin());
  const size_t dataAt = std::search(rf64.begin(), rf64.end(), std::begin("data"), std::end("data") - 1) - rf64.begin();
  std::fill_n(rf64.begin() + dataAt + 4, 4, uint8_t{0xFF});
  const tools::PreparedFile fromRf64 = tools::PrepareSound("list8.rf64.wav", rf64);
  ASSERT_TRUE(fromRf64.ok()) << fromRf64.error;
  EXPECT_NE(fromRf64.action.find("to 16-bit PCM WAV"), std::string::npos) << fromRf64.action;
  EXPECT_EQ(ParseWav(fromRf64.bytes).samples.size(), 8000u);

  const tools::PreparedFile track = tools::EncodeTrack("list24.wav", with24, {});
  ASSERT_TRUE(track.ok()) << track.error;
  EXPECT_NE(track.action.find("encoded to MP3 from 24-bit WAV"), std::string::npos) << track.action;

  for (const char* kind : {"clip", "track"}) {
    const tools::PreparedFile refused = std::string(kind) == "clip" ? tools::PrepareSound("nodata.wav", withoutData)
                                                                    : tools::EncodeTrack("nodata.wav", withoutData, {});
    EXPECT_FALSE(refused.ok()) << kind;
    EXPECT_NE(refused.error.find("WAVE file without a \"data\" chunk"), std::string::npos) << kind << ": " << refused.error;
  }
  EXPECT_EQ(tools::PrepareSound("nodata.wav", withoutData).error, "WAVE file without a \"data\" chunk");
}

TEST_F(SoundTrackTest, AClipsRateAndLengthAreCheckedBeforeItsSamplesAreRead) {
  // FLAC of silence in frames of 65535 samples is a few bytes a second: the 49 KB
  // of 59 minutes, read whole, took 9.4 s and 1.3 GB and made a 625 MB clip. Eleven
  // minutes (16 KB) show the same.
  const std::string flac = dir_.path("long.flac");
  ASSERT_EQ(test::Run("sox -q -D -n -r 44100 -c 2 -b 16 -t raw - trim 0 660 | flac --silent --force "
                      "--force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100 "
                      "--lax --blocksize=65535 -o " + Quote(flac) + " -"),
            0);
  const Bytes hour = test::ReadBytes(flac);
  ASSERT_LT(hour.size(), 30000u);
  {
    test::LargestAllocation probe;
    const tools::PreparedFile result = tools::PrepareSound("long.flac", hour);
    EXPECT_EQ(result.error, "11 min 0 s long: longer than a clip may be (10 minutes); make it a track");
    if (test::LargestAllocation::Available()) {
      EXPECT_LT(probe.bytes(), 8u << 20);
    }
  }
  // The same stream not declaring its length (a total of 0 in its STREAMINFO) is read no
  // further than a clip may go.
  Bytes unknown = hour;
  const size_t info = 8 + 10;  // "fLaC", the block's header, then the rate's bytes
  unknown[info + 3] &= 0xF0;
  for (size_t i = info + 4; i < info + 8; ++i) unknown[i] = 0;
  const tools::PreparedFile unread = tools::PrepareSound("unknown.flac", unknown);
  EXPECT_EQ(unread.error, "10 min 0 s long: longer than a clip may be (10 minutes); make it a track "
                          "(at least; its header said less)");

  // WAVs as they are stored: by the rate and the length their header gives.
  const uint32_t longest = 100 * kLongestClipSeconds;
  struct Case {
    Bytes wav;
    const char* error;
  } cases[] = {
      {test::PcmWav(100, 1, 8, Bytes(longest, 128)), ""},
      {test::PcmWav(100, 1, 8, Bytes(longest + 100, 128)),
       "10 min 1 s long: longer than a clip may be (10 minutes); make it a track"},
      {test::PcmWav(99, 1, 8, Bytes(100, 128)), "99 Hz: outside the rates a clip plays at (100 to 200000 Hz)"},
      {test::PcmWav(200000, 1, 16, Bytes(100, 0)), ""},
      {test::PcmWav(1, 1, 8, Bytes(5500, 128)), "1 Hz: outside the rates a clip plays at (100 to 200000 Hz)"},
  };
  for (const Case& c : cases) EXPECT_EQ(tools::CheckSound("clip.wav", c.wav), c.error);
}

TEST_F(SoundTrackTest, FloatSamplesBeyondFullScaleClampAndNanIsSilence) {
  const float levels[] = {0.5f, NAN, INFINITY, -INFINITY, 2.0f, -2.0f, -NAN, 0.0f};
  Bytes data;
  for (float level : levels) {
    uint32_t bits;
    std::memcpy(&bits, &level, 4);
    const Bytes word = test::Le(bits, 4);
    data.insert(data.end(), word.begin(), word.end());
  }
  const Bytes wav = test::Riff(test::Cat({test::Chunk("fmt ", test::FormatBody(3, 1, 8000, 32)), test::Chunk("data", data)}));
  const tools::PreparedFile result = tools::PrepareSound("float.wav", wav);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(ParseWav(result.bytes).samples, (std::vector<int16_t>{16384, 0, 32767, -32768, 32767, -32768, 0, 0}));
}

TEST_F(SoundTrackTest, AnEmptyFileIsRefusedAsAClipAndAsATrack) {
  // libsndfile's first read of nothing once copied from a null pointer.
  const tools::PreparedFile clip = tools::PrepareSound("empty.wav", {});
  EXPECT_FALSE(clip.ok());
  EXPECT_NE(clip.error.find("not a sound the builder reads"), std::string::npos) << clip.error;
  const tools::PreparedFile track = tools::EncodeTrack("empty.mp3", {}, {});
  EXPECT_FALSE(track.ok());
}

TEST_F(SoundTrackTest, ATrackIsCheckedAsItIsStoredWithoutItsTags) {
  // One MPEG-1 layer III frame of 128 kbit/s at 44.1 kHz is 417 bytes: here 300 of them,
  // then an ID3v1 tag, whose 128 bytes made the frame look whole.
  Bytes track = {0xFF, 0xFB, 0x90, 0x00};
  track.resize(300, 0);
  Bytes tag(128, ' ');
  tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
  track.insert(track.end(), tag.begin(), tag.end());
  const tools::PreparedFile result = tools::EncodeTrack("short.mp3", track, {});
  EXPECT_FALSE(result.ok()) << result.action;
  EXPECT_TRUE(result.bytes.empty());
  // Whole, the same frame before the tag is stored, and without it.
  Bytes whole = {0xFF, 0xFB, 0x90, 0x00};
  whole.resize(417 * 2, 0);
  whole[417] = 0xFF, whole[418] = 0xFB, whole[419] = 0x90;
  Bytes tagged = whole;
  tagged.insert(tagged.end(), tag.begin(), tag.end());
  const tools::PreparedFile stored = tools::EncodeTrack("whole.mp3", tagged, {});
  ASSERT_TRUE(stored.ok()) << stored.error;
  EXPECT_EQ(stored.bytes, whole);
}

TEST_F(SoundTrackTest, AFlacTrackBecomesAnMp3ThePlayersDecoderPlaysAtTheSourcesLength) {
  const std::string flac = dir_.path("track.flac");
  sox("track.flac", "-n -r 44100 -c 2 -b 16|synth 3 sine 440 sine 3000 gain -6");
  const Bytes source = test::ReadBytes(flac);
  const tools::PreparedFile result = tools::EncodeTrack("track.flac", source, {});
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_NE(result.action.find("encoded to MP3 from FLAC (192 kbit/s, 44100 Hz"), std::string::npos) << result.action;
  const std::string mp3 = dir_.path("track.mp3"), decoded = dir_.path("decoded.wav"), original = dir_.path("original.wav");
  test::WriteBytes(mp3, result.bytes);
  ASSERT_EQ(test::Run(std::string(KALEIDRA_BUILDER) + " decode " + Quote(mp3) + " " + Quote(decoded) + " >/dev/null"), 0);
  ASSERT_EQ(test::Run("sox -q " + Quote(flac) + " " + Quote(original)), 0);
  const Wav heard = ParseWav(test::ReadBytes(decoded)), wanted = ParseWav(test::ReadBytes(original));
  ASSERT_EQ(heard.channels, 2);
  ASSERT_EQ(heard.rate, 44100);
  // The encoder's delay (576 + 529 samples) and padding to whole 1152-sample frames.
  const long frames = static_cast<long>(wanted.samples.size() / 2), decodedFrames = static_cast<long>(heard.samples.size() / 2);
  EXPECT_GE(decodedFrames, frames);
  EXPECT_LE(decodedFrames, frames + 1105 + 2 * 1152);
  // Aligned at the lag that fits best, the decoded track is the source within the
  // codec's error: at 192 kbit/s over 25 dB of signal to noise.
  double best = -1e9;
  for (long lag = 0; lag <= 2400; ++lag) {
    double signal = 0, noise = 0;
    for (long f = 0; f < frames && f + lag < decodedFrames; f += 3)
      for (int c = 0; c < 2; ++c) {
        const double want = wanted.samples[2 * f + c], got = heard.samples[2 * (f + lag) + c];
        signal += want * want;
        noise += (want - got) * (want - got);
      }
    best = std::max(best, 10 * std::log10(signal / std::max(noise, 1.0)));
  }
  EXPECT_GT(best, 25.0);

  // An MP3 track is stored as it is.
  const tools::PreparedFile again = tools::EncodeTrack("track.mp3", result.bytes, {});
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(again.action, "stored");
  EXPECT_EQ(again.bytes, result.bytes);
}

TEST_F(SoundTrackTest, TrackRatesAndBitRates) {
  EXPECT_EQ(tools::Mp3RateFor(44100), 44100);
  EXPECT_EQ(tools::Mp3RateFor(22050), 44100);
  EXPECT_EQ(tools::Mp3RateFor(88200), 44100);
  EXPECT_EQ(tools::Mp3RateFor(48000), 48000);
  EXPECT_EQ(tools::Mp3RateFor(96000), 48000);
  EXPECT_EQ(tools::Mp3RateFor(16000), 48000);
  // A 96 kHz mono source at 128 kbit/s: resampled, mono, the bit rate asked for.
  const Bytes source = sox("high.flac", "-n -r 96000 -c 1 -b 24|synth 1 sine 1000");
  tools::MediaOptions options;
  options.bitrate = 128;
  const tools::PreparedFile result = tools::EncodeTrack("high.flac", source, options);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_NE(result.action.find("(128 kbit/s, 48000 Hz from 96000 Hz"), std::string::npos) << result.action;
  // MPEG-1 layer III header: 128 kbit/s is index 9, 48 kHz index 1, mono is mode 3.
  ASSERT_GE(result.bytes.size(), 4u);
  EXPECT_EQ(result.bytes[0], 0xFF);
  EXPECT_EQ(result.bytes[2] >> 4, 9);
  EXPECT_EQ((result.bytes[2] >> 2) & 3, 1);
  EXPECT_EQ(result.bytes[3] >> 6, 3);
}

}  // namespace
}  // namespace kaleidra
