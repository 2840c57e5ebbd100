// `kaleidra decode` and the builder's track check and tag stripping.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "sound/WavFileOutput.h"
#include "tools/kaleidra/media/tracks/TrackCheck.h"

namespace kaleidra {
namespace {

using test::RunCommand;
using test::ScratchPath;

// Error output is merged into the text so that tests can search messages too. If the command
// cannot be started, status is left alone, which is why callers set it to -1 first.
std::string Capture(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  status = pclose(p);
  return out;
}

// A layer II stream, and a stereo layer III one, whose granules reach the WAV file's
// appendSample bound at compile time (WavFileOutput::takeSlots): the file holds what the
// decoder gives through the plain PcmOutput interface, sample for sample.
TEST(DecodeCommand, WritesAWavFileAndDescribesTheStream) {
  // The input is made at run time by these external programs, so a machine without them skips the
  // test rather than failing it.
  if (!test::HaveTool("twolame") || !test::HaveTool("lame") || !test::HaveTool("sox"))
    GTEST_SKIP() << "twolame, lame or sox is not installed";
  const struct {
    const char* name;
    const char* source;  // sox arguments after the output file
    const char* encode;  // the encoder and its options, then IN OUT
    const char* described;
    uint32_t channels, rate;
  } cases[] = {
      {"cli.mp2", "-r 32000 -c 1 -b 16 $W synth 0.5 sine 500 vol 0.5", "twolame --quiet -m m -b 64",
       "layer 2, 32000 Hz, 1 channel, ", 1, 32000},
      {"cli.mp3", "-R -r 44100 -c 2 -b 16 $W synth 0.7 pinknoise sine 300-3000 vol 0.5", "lame --quiet -b 128",
       "layer 3, 44100 Hz, 2 channels, ", 2, 44100},
  };
  for (const auto& c : cases) {
    std::string wav = ScratchPath(std::string(c.name) + "-in.wav");
    std::string source = c.source;
    // The output path belongs in the middle of the sox arguments, before the effects, so it
    // replaces a marker instead of being appended.
    source.replace(source.find("$W"), 2, wav);
    ASSERT_TRUE(RunCommand("sox -n " + source));
    std::string coded = ScratchPath(c.name);
    ASSERT_TRUE(RunCommand(std::string(c.encode) + " " + wav + " " + coded));
    std::string out = ScratchPath(std::string(c.name) + "-out.wav");
    int status = -1;
    std::string text = Capture(std::string(KALEIDRA_BUILDER) + " decode " + coded + " " + out, status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find(c.described), std::string::npos) << text;
    // The same coded file is decoded in-process as the reference for both the frame count and the
    // samples.
    test::Decoded d = test::DecodeFile(coded);
    EXPECT_NE(text.find(std::to_string(d.stats.frames) + " frames"), std::string::npos) << text;
    std::vector<uint8_t> file = test::ReadBytes(out);
    // A 44-byte header is followed by two bytes per sample, with the samples of both channels
    // counted.
    ASSERT_EQ(file.size(), 44 + d.samples.size() * 2) << c.name;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(file[22], c.channels) << c.name;
    // Three bytes are enough for these rates: 44100 is 0xAC44. The sum would miss anything in the
    // fourth byte.
    EXPECT_EQ(uint32_t(file[24] | file[25] << 8 | file[26] << 16), c.rate) << c.name;
    EXPECT_EQ(file[34], 16);  // bits
    for (size_t i = 0; i < d.samples.size(); ++i)
      ASSERT_EQ(int16_t(file[44 + 2 * i] | file[45 + 2 * i] << 8), d.samples[i]) << c.name << " " << i;
  }
}

TEST(DecodeCommand, RejectsWhatItCannotDecode) {
  std::string junk = ScratchPath("junk.bin");
  // An MPEG audio frame starts with eleven set bits, which a run of 0x42 bytes cannot contain.
  test::WriteBytes(junk, std::vector<uint8_t>(5000, 0x42));
  int status = -1;
  std::string text = Capture(std::string(KALEIDRA_BUILDER) + " decode " + junk + " " + ScratchPath("junk.wav"), status);
  EXPECT_NE(status, 0);
  EXPECT_NE(text.find("no MPEG audio frame"), std::string::npos) << text;
  text = Capture(std::string(KALEIDRA_BUILDER) + " decode " + ScratchPath("absent.mp3") + " " + ScratchPath("x.wav"), status);
  EXPECT_NE(status, 0);
  EXPECT_NE(text.find("cannot open"), std::string::npos) << text;
}

// The first writeFrame emits four sample pairs and the second one pair, so five pairs of four
// bytes give 20 data bytes.
TEST(WavFileOutput, InterleavesFramesAndFillsInTheHeader) {
  std::string path = ScratchPath("out.wav");
  {
    WavFileOutput out(path, 2, 22050);
    ASSERT_FALSE(out.openFailed());
    for (int16_t i = 0; i < 4; ++i) out.appendSample(0, i);
    // Channel 1 gets -100, -101 and -102 against four samples in channel 0, so the fourth pair is
    // 3 and 0.
    for (int16_t i = 0; i < 3; ++i) out.appendSample(1, int16_t(-100 - i));  // one short: padded
    out.writeFrame();
    out.appendSample(0, 7);
    // The 7 must not reach the file, nor shift the channels of the frame that follows.
    out.discard();  // dropped
    // Channel 1 is filled first on purpose: the file must still hold 8 before 9, in channel order.
    out.appendSample(1, 9);
    out.appendSample(0, 8);
    out.writeFrame();
    EXPECT_TRUE(out.finish());
  }
  std::vector<uint8_t> b = test::ReadBytes(path);
  ASSERT_EQ(b.size(), 44u + 5 * 4);
  // Reads a little-endian header field. The top byte is widened before its shift, as shifting a
  // set high bit into a signed int's sign would be a problem.
  auto at = [&](size_t i) { return uint32_t(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24); };
  // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
  // data.
  EXPECT_EQ(at(4), 36u + 20);
  EXPECT_EQ(at(24), 22050u);
  // Bytes per second: the rate times two channels of two bytes, 88200.
  EXPECT_EQ(at(28), 22050u * 4);
  EXPECT_EQ(at(40), 20u);
  std::vector<int16_t> samples;
  for (size_t i = 44; i < b.size(); i += 2) samples.push_back(int16_t(b[i] | b[i + 1] << 8));
  EXPECT_EQ(samples, (std::vector<int16_t>{0, -100, 1, -101, 2, -102, 3, 0, 8, 9}));

  // The directory does not exist, so the failure must show both right after construction and in
  // the result of finish.
  WavFileOutput nowhere(ScratchPath("no/such/dir/out.wav"), 1, 44100);
  EXPECT_TRUE(nowhere.openFailed());
  EXPECT_FALSE(nowhere.finish());
}

TEST(TrackCheck, NeedsOneCompleteFrame) {
  std::vector<uint8_t> frame = test::HeaderBytes(0xFFFB9000);
  // This header means layer III at 128 kbit/s and 44100 Hz without padding: 144 * 128000 / 44100,
  // rounded down, is 417 bytes. The frame is exactly complete.
  frame.resize(417, 0);
  std::string good = ScratchPath("check-good.mp3");
  test::WriteBytes(good, frame);
  EXPECT_EQ(tools::CheckTrackFile(good), "");
  // The header is intact but only 100 of the 417 bytes are there, so a check of the header alone
  // would wrongly accept it.
  std::vector<uint8_t> cut(frame.begin(), frame.begin() + 100);
  std::string bad = ScratchPath("check-cut.mp3");
  test::WriteBytes(bad, cut);
  EXPECT_NE(tools::CheckTrackFile(bad), "");
  std::vector<uint8_t> text(2000, 'a');
  std::string notMpeg = ScratchPath("check-text.mp3");
  test::WriteBytes(notMpeg, text);
  EXPECT_EQ(tools::CheckTrackFile(notMpeg), "no MPEG audio frame header");
}

TEST(TrackCheck, StripsLeadingId3v2AndTrailingId3v1AndApeTags) {
  std::vector<uint8_t> audio = test::HeaderBytes(0xFFFB9000);
  audio.resize(417 * 2, 0x11);
  // The size has seven bits per byte, so 0, 0, 1, 0 is 128. Flag 0x10 announces a 10-byte footer
  // that the size leaves out, making 148 bytes in all.
  std::vector<uint8_t> id3v2 = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 1, 0};  // 128 bytes + footer
  id3v2.resize(10 + 128 + 10, 0xFF);
  std::vector<uint8_t> ape(64, 0);
  std::copy_n("APETAGEX", 8, ape.begin());          // header
  std::copy_n("APETAGEX", 8, ape.begin() + 32);     // footer
  // The size in the footer counts the footer but not the header. The flag in byte 23 adds another
  // 32 bytes, so the whole tag is 64.
  ape[32 + 12] = 32;                                // size without header
  ape[32 + 23] = 0x80;                              // has a header
  std::vector<uint8_t> id3v1(128, ' ');
  std::copy_n("TAG", 3, id3v1.begin());

  // The ID3v1 tag comes last, so the APE footer is at the end of the data only once that tag has
  // been taken off.
  std::vector<uint8_t> all = id3v2;
  all.insert(all.end(), audio.begin(), audio.end());
  all.insert(all.end(), ape.begin(), ape.end());
  all.insert(all.end(), id3v1.begin(), id3v1.end());
  std::string note;
  EXPECT_EQ(tools::StripTrackTags(all, note), audio);
  EXPECT_NE(note.find("ID3v2"), std::string::npos) << note;
  EXPECT_NE(note.find("ID3v1"), std::string::npos) << note;
  EXPECT_NE(note.find("APE"), std::string::npos) << note;

  // The note still holds the text of the call before, so this also checks that it is cleared when
  // nothing is stripped.
  EXPECT_EQ(tools::StripTrackTags(audio, note), audio);
  EXPECT_EQ(note, "");
  // A size that runs past the end is not trusted for trailing tags; a leading tag that
  // claims more than the file holds leaves nothing.
  std::vector<uint8_t> badApe = audio;
  badApe.insert(badApe.end(), ape.begin() + 32, ape.end());
  // The size becomes 0xFFFF, or 65535, while the data has 834 audio bytes and a 32-byte footer.
  // Nothing may be cut, not even the footer.
  badApe[badApe.size() - 32 + 12] = 0xFF;
  badApe[badApe.size() - 32 + 13] = 0xFF;
  EXPECT_EQ(tools::StripTrackTags(badApe, note).size(), badApe.size());
}

}  // namespace
}  // namespace kaleidra
