// The builder's side of MIDI: the music check refuses what the player's reader refuses,
// and `midi-dump` prints the records the player would queue.

#include <gtest/gtest.h>

#include "midi/MidiFixtures.h"
#include "sound/MidiDump.h"
#include "tools/kaleidra/media/music/MusicCheck.h"

namespace kaleidra::test {
namespace {

// CheckMusic answers an empty string for a file it accepts, bare or inside a RIFF wrapper, and
// even with no tracks at all.
TEST(MidiMusicCheck, AcceptsWhatTheReaderLoadsAndRefusesTheRestWithItsReason) {
  TrackBytes good = TrackBytes().event(0, {0x90, 60, 100}).event(10, {0x80, 60, 0}).end();
  Bytes smf = Smf({good});
  EXPECT_EQ(tools::CheckMusic("a.mid", smf), "");
  EXPECT_EQ(tools::CheckMusic("a.rmi", RiffFile("RMID", {RiffChunk("data", smf)})), "");
  EXPECT_EQ(tools::CheckMusic("empty.mid", Smf({})), "");

  const std::string invalid = MidiResultReason(MidiInvalidFile);
  EXPECT_FALSE(invalid.empty());
  // One file lacks its end-of-track event, the other has a tempo event with two data bytes where
  // the format needs three.
  Bytes noEnd = Smf({TrackBytes().event(0, {0x90, 60, 100})});
  Bytes badTempo = Smf({TrackBytes().meta(0, 0x51, {1, 2}).end()});
  for (const Bytes& bad : {noEnd, badTempo, RiffFile("RMID", {}), Bytes{'M', 'T', 'h', 'd'}})
    EXPECT_EQ(tools::CheckMusic("bad.mid", bad), invalid);
}

// Both streams go to temporary files, which are rewound before reading because writing leaves the
// position at the end. The character is kept in an int so that a 0xFF byte differs from EOF.
std::string Capture(const std::string& path, int& exitCode, std::string& errors) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  exitCode = DumpMidiFile(path, out, err);
  auto read = [](std::FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    std::fclose(f);
    return text;
  };
  errors = read(err);
  return read(out);
}

TEST(MidiDump, PrintsEachBufferThenLengthAndDivision) {
  TempFolder folder("dump");
  // The 0xF0 status and these 1501 bytes make a message of 1502, too long for one buffer.
  Bytes payload(1500, 0x11);
  payload.push_back(0xF7);
  TrackBytes track;
  track.tempo(0, 500000).event(0, {0x90, 60, 100}).sysex(5, 0xF0, payload).event(7, {0x80, 60, 0}).end();
  int exitCode = -1;
  std::string errors;
  std::string text = Capture(folder.write("a.mid", Smf({track}, 0xE728)), exitCode, errors);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(errors, "");
  // Two short records of 12 bytes and a 12-byte long header leave 988 of the 1024 bytes for the
  // first piece.
  EXPECT_NE(text.find("buffer 1: 1024 bytes\n  delta 0 stream 0 tempo 500000 us per quarter note\n"
                      "  delta 0 stream 0 event 90 3C 64\n  delta 5 stream 0 long 988 bytes: F0 11 11"),
            std::string::npos)
      << text;
  // The other 514 bytes are padded to 516; with their header and the 12-byte note-off that gives
  // 540.
  EXPECT_NE(text.find("buffer 2: 540 bytes\n  delta 0 stream 0 long 514 bytes: 11"), std::string::npos);
  EXPECT_NE(text.find("  delta 7 stream 0 event 80 3C 00\n"), std::string::npos);
  // The high byte 0xE7 is -25 as a signed byte, and 0x28 is 40. The deltas 5 and 7 add up to 12
  // ticks.
  EXPECT_NE(text.find("length 12 ticks, time division 0xE728 (25 frames per second, 40 ticks per frame)\n"),
            std::string::npos)
      << text;

  text = Capture(folder.write("bad.mid", Smf({TrackBytes().event(0, {0x90, 60, 100})})), exitCode, errors);
  EXPECT_NE(exitCode, 0);
  EXPECT_EQ(text, "");
  EXPECT_NE(errors.find("bad.mid: " + std::string(MidiResultReason(MidiInvalidFile))), std::string::npos);
  Capture(folder.file("missing.mid"), exitCode, errors);
  EXPECT_NE(exitCode, 0);
  EXPECT_NE(errors.find("cannot open the file"), std::string::npos);
}

}  // namespace
}  // namespace kaleidra::test
