// The player against independent MIDI files: files written at test time by abc2midi and
// csvmidi play through the player and the stand-in device, and the absolute tick of every
// channel message, tempo change and system exclusive message that reaches the device is
// what midicsv reports for the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "midi/MidiFixtures.h"
#include "midi/StandInDevice.h"
#include "sound/MidiPlayer.h"

namespace kaleidra::test {
namespace {

// Reduces two accounts of the same MIDI file to one comparable form, a Timeline, and requires them
// to be equal. Fixtures supplies source text that abc2midi or csvmidi turns into a file;
// FromMidicsv parses the expected timeline out of midicsv's text, and FromDevice builds the played
// one from the device's log. Both pack a message into 32 bits the same way and sort by tick, then
// by packed value, so the order of different messages within one tick is not compared. System
// exclusive data is kept apart, because there the order and the bytes must match.
struct Timed {
  uint64_t tick;
  uint32_t event;
  bool operator<(const Timed& o) const { return tick != o.tick ? tick < o.tick : event < o.event; }
  bool operator==(const Timed& o) const { return tick == o.tick && event == o.event; }
};

struct Timeline {
  std::vector<Timed> events;  // channel messages and tempo changes, sorted
  std::vector<std::pair<uint64_t, Bytes>> sysex;  // in order, each with its F0 (or F7 escape)
};

// Splits at each comma, quoted or not, and drops leading spaces only. A comma inside a text record
// would therefore make extra fields, but FromMidicsv reads only the tick and type of such records,
// and both come before the text.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) {
    size_t a = field.find_first_not_of(' ');
    fields.push_back(a == std::string::npos ? "" : field.substr(a));
  }
  return fields;
}

// midicsv's account of a file.
Timeline FromMidicsv(const std::string& csv) {
  Timeline timeline;
  std::istringstream in(csv);
  std::string line;
  std::vector<std::pair<uint64_t, Bytes>> sysex;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Fields(line);
    // The type is the third field, so a shorter line, such as a blank one, holds no record.
    if (f.size() < 3) continue;
    uint64_t tick = std::stoull(f[1]);
    const std::string& type = f[2];
    // at() throws when a record lacks an expected field, so a malformed line fails the test
    // instead of being read out of bounds.
    auto n = [&](size_t i) { return uint32_t(std::stoul(f.at(i))); };
    // Status and channel go in the low byte, the data bytes above them. Note_on_c on channel 3
    // with 60, 100 gives 0x90 | 3, 0x3C << 8 and 0x64 << 16, that is 0x00643C93.
    auto channel = [&](uint32_t status, uint32_t d1, uint32_t d2) {
      timeline.events.push_back({tick, (status | n(3)) | d1 << 8 | d2 << 16});
    };
    // Pitch bend is one 14-bit number here but two 7-bit bytes in the message, low part first:
    // 12000 becomes 96 and 93, since 93 * 128 + 96 = 12000. A tempo carries 0x01 in its top byte,
    // which is zero in a channel message, so the two cannot be confused: 500000 becomes
    // 0x0107A120.
    if (type == "Note_on_c") channel(0x90, n(4), n(5));
    else if (type == "Note_off_c") channel(0x80, n(4), n(5));
    else if (type == "Poly_aftertouch_c") channel(0xA0, n(4), n(5));
    else if (type == "Control_c") channel(0xB0, n(4), n(5));
    else if (type == "Program_c") channel(0xC0, n(4), 0);
    else if (type == "Channel_aftertouch_c") channel(0xD0, n(4), 0);
    else if (type == "Pitch_bend_c") channel(0xE0, n(4) & 0x7F, n(4) >> 7);
    else if (type == "Tempo") timeline.events.push_back({tick, 0x01000000u | n(3)});
    else if (type == "System_exclusive" || type == "System_exclusive_packet") {
      Bytes bytes;
      if (type == "System_exclusive") bytes.push_back(0xF0);
      for (size_t i = 4; i < f.size(); ++i) bytes.push_back(uint8_t(std::stoul(f[i])));
      // The record's own count leaves out the F0 added above, so the comparison takes one off for
      // System_exclusive and nothing for a packet.
      EXPECT_EQ(bytes.size() - (type == "System_exclusive"), n(3));
      sysex.push_back({tick, bytes});
    }
  }
  // Records are listed track by track, so ticks can fall back where a new track begins. The stable
  // sort merges the tracks by time and keeps the listed order for messages on the same tick.
  std::stable_sort(sysex.begin(), sysex.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  timeline.sysex = sysex;
  std::sort(timeline.events.begin(), timeline.events.end());
  return timeline;
}

// What reached the stand-in device; a long message's later pieces join the first.
Timeline FromDevice(const StandInDevice& device) {
  Timeline timeline;
  uint64_t lastTick = 0;
  for (const SoundedEvent& e : device.sounded()) {
    // Checked on the raw log, because the sort at the end would hide an event played out of order.
    EXPECT_GE(e.tick, lastTick);  // records play in time order
    lastTick = e.tick;
    if (!e.isLong()) {
      timeline.events.push_back({e.tick, e.event});
    } else if (!timeline.sysex.empty() && timeline.sysex.back().first == e.tick && !e.bytes.empty() &&
               e.bytes[0] != 0xF0 && timeline.sysex.back().second.back() != 0xF7) {
      // A piece is a continuation only if it has the same tick, does not begin with F0 and follows
      // a message not yet ended by F7. The packet 1, 2, 3 at tick 1600 thus starts an entry of its
      // own after the long message at 1500.
      Append(timeline.sysex.back().second, e.bytes);
    } else {
      timeline.sysex.push_back({e.tick, e.bytes});
    }
  }
  std::sort(timeline.events.begin(), timeline.events.end());
  return timeline;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The braces make the redirection cover a whole chain of commands, not just the last one. Zero
// means success.
int Shell(const std::string& command) {
  return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str());
}

// The declared length is count + 1 because the closing 247 is counted too. The modulo keeps data
// bytes below 128, as they must be inside the message: 0, 7, 14 and so on to 126, then 5.
std::string LongSysexCsv(int track, int tick, int count) {
  std::string line = std::to_string(track) + ", " + std::to_string(tick) + ", System_exclusive, " +
                     std::to_string(count + 1);
  for (int i = 0; i < count; ++i) line += ", " + std::to_string((i * 7) % 128);
  return line + ", 247\n";
}

struct Fixture {
  const char* name;
  const char* tool;  // "abc2midi" or "csvmidi"
  std::string source;
};

std::vector<Fixture> Fixtures() {
  return {
      {"two voices, tempo change, programs", "abc2midi",
       "X:1\nT:Two voices\nM:4/4\nL:1/8\nQ:1/4=120\nK:G\n%%MIDI program 1 40\nV:1\n"
       "GABc dedB|[Q:1/4=80]c2 B2 A2 G2|(3GAB (3cde g4|[Q:3/8=100]ABcd efga|\n"
       "V:2\n%%MIDI program 2 33\nG,4 D,4|C,8|G,,8|[G,B,D]8|\n"},
      {"chords, drums and dynamics", "abc2midi",
       "X:2\nT:Chords\nM:6/8\nL:1/8\nQ:3/8=90\nK:Dm\n%%MIDI gchord fzczcz\n"
       "\"Dm\"!f!DEF \"A7\"!p!EFG|\"Dm\"A3 \"C\"G3|%%MIDI channel 10\n!mf!^F^F^F ^F2z|\n"
       "%%MIDI channel 1\n%%MIDI program 20\n\"Gm\"B,3- B,2A,|D6|]\n"},
      {"format 0, running status, every channel message", "csvmidi",
       "0, 0, Header, 0, 1, 96\n"
       "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Program_c, 3, 19\n"
       "1, 0, Note_on_c, 3, 60, 100\n1, 10, Note_on_c, 3, 64, 100\n1, 10, Note_on_c, 3, 67, 100\n"
       "1, 20, Text_t, \"between\"\n1, 30, Note_off_c, 3, 60, 0\n1, 30, Note_off_c, 3, 64, 0\n"
       "1, 31, Pitch_bend_c, 3, 12000\n1, 32, Pitch_bend_c, 3, 8192\n1, 40, Control_c, 3, 7, 90\n"
       "1, 41, Channel_aftertouch_c, 3, 33\n1, 42, Poly_aftertouch_c, 3, 67, 20\n"
       "1, 50, Marker_t, \"m\"\n1, 96, Tempo, 250000\n1, 200, Note_off_c, 3, 67, 0\n"
       "1, 200, End_track\n0, 0, End_of_file\n"},
      {"format 1, several tracks, tempo map, sysex", "csvmidi",
       std::string("0, 0, Header, 1, 4, 480\n"
                   "1, 0, Start_track\n1, 0, Tempo, 600000\n1, 960, Tempo, 400000\n"
                   "1, 1000, Text_t, \"x\"\n1, 1920, Tempo, 1000000\n1, 4000, End_track\n"
                   "2, 0, Start_track\n2, 0, System_exclusive, 5, 126, 127, 9, 1, 247\n"
                   "2, 0, Program_c, 0, 5\n2, 0, Note_on_c, 0, 60, 100\n2, 960, Note_off_c, 0, 60, 0\n"
                   "2, 960, Note_on_c, 0, 62, 100\n") +
           LongSysexCsv(2, 1500, 2400) +
           "2, 1500, Note_off_c, 0, 62, 0\n2, 1600, System_exclusive_packet, 3, 1, 2, 3\n"
           "2, 3999, End_track\n"
           "3, 0, Start_track\n3, 0, Program_c, 1, 33\n3, 480, Note_on_c, 1, 40, 80\n"
           "3, 960, Note_off_c, 1, 40, 0\n3, 960, Note_on_c, 1, 43, 80\n3, 4000, Note_off_c, 1, 43, 0\n"
           "3, 4000, End_track\n"
           "4, 0, Start_track\n4, 0, Control_c, 9, 0, 0\n4, 960, Note_on_c, 9, 36, 120\n"
           "4, 961, Note_on_c, 9, 36, 0\n4, 1440, Note_on_c, 9, 38, 120\n4, 1441, Note_on_c, 9, 38, 0\n"
           "4, 1441, End_track\n0, 0, End_of_file\n"},
      {"format 1, a long piece over many buffers", "csvmidi", [] {
         // Gives 2400 note events, 12 tempo changes and 300 controller changes. The first tempo
         // comes at i = 50, on tick 606 together with a note-off, and each controller change
         // shares its tick with a note-on.
         std::string csv = "0, 0, Header, 1, 2, 192\n1, 0, Start_track\n";
         for (int i = 0; i < 1200; ++i) {
           csv += "1, " + std::to_string(i * 12) + ", Note_on_c, 0, " + std::to_string(40 + i % 40) + ", 90\n";
           csv += "1, " + std::to_string(i * 12 + 6) + ", Note_off_c, 0, " + std::to_string(40 + i % 40) + ", 0\n";
           if (i % 100 == 50) csv += "1, " + std::to_string(i * 12 + 6) + ", Tempo, " + std::to_string(400000 + i * 100) + "\n";
         }
         csv += "1, 14400, End_track\n2, 0, Start_track\n";
         for (int i = 0; i < 300; ++i)
           csv += "2, " + std::to_string(i * 48) + ", Control_c, 1, 10, " + std::to_string(i % 128) + "\n";
         return csv + "2, 14400, End_track\n0, 0, End_of_file\n";
       }()},
  };
}

TEST(MidiAgainstMidicsv, EveryEventPlaysAtTheTickMidicsvReports) {
  ASSERT_EQ(Shell("command -v abc2midi && command -v csvmidi && command -v midicsv"), 0)
      << "abc2midi, csvmidi and midicsv (Debian packages abcmidi and midicsv) are needed";
  TempFolder folder("oracle");
  int index = 0;
  for (const Fixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    std::string stem = folder.file("f" + std::to_string(index++));
    std::string mid = stem + ".mid";
    if (std::string(fixture.tool) == "abc2midi") {
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file before the tool opens it.
      std::ofstream(stem + ".abc") << fixture.source;
      ASSERT_EQ(Shell("abc2midi " + stem + ".abc -o " + mid), 0);
    } else {
      std::ofstream(stem + ".csv") << fixture.source;
      ASSERT_EQ(Shell("csvmidi " + stem + ".csv " + mid), 0);
    }
    // midicsv reads the very file the player will open, so whatever the converter chose to write
    // affects both sides alike.
    ASSERT_EQ(Shell("midicsv " + mid + " " + stem + ".out.csv"), 0);
    Timeline expected = FromMidicsv(ReadText(stem + ".out.csv"));
    // Without this, a file with no events would match a player that sounded nothing.
    ASSERT_FALSE(expected.events.empty());

    StandInDevice device;
    MidiPlayer player;
    player.bufferCount = kMidiBufferCount;
    player.bufferSize = kMidiBufferSize;
    player.device = &device;
    ASSERT_EQ(AllocateStreamBuffers(&player), 0u);
    player.fileName = mid.c_str();
    ASSERT_EQ(OpenPiece(&player), 0u);
    // The end is one past the length, so the range takes in the last tick itself, such as the
    // note-off at tick 4000 in the sysex fixture.
    ASSERT_EQ(Preroll(&player, PlayRange{0, player.length + 1}), 0u);
    ASSERT_EQ(StartPlayback(&player), 0u);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The state returns to Opened once the piece has wound down; the deadline keeps a stuck player
    // from hanging the test.
    while (player.state != MidiPlayerState::Opened && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Not an ASSERT, so that after a timeout the calls below still stop the player, close the
    // piece and free the buffers, in that order: ClosePiece is refused while the piece is playing.
    EXPECT_EQ(player.state, MidiPlayerState::Opened);
    StopPlayback(&player);
    EXPECT_EQ(ClosePiece(&player), 0u);
    EXPECT_EQ(FreeStreamBuffers(&player), 0u);

    Timeline played = FromDevice(device);
    EXPECT_EQ(played.events.size(), expected.events.size());
    EXPECT_TRUE(played.events == expected.events);
    // Reports only the first mismatch, since one lost or extra event shifts all that follow. If
    // one list is merely the start of the other, the loop finds nothing and the size check above
    // tells.
    for (size_t i = 0; i < std::min(played.events.size(), expected.events.size()); ++i) {
      if (played.events[i] == expected.events[i]) continue;
      ADD_FAILURE() << "first difference at " << i << ": tick " << played.events[i].tick << " event "
                    << std::hex << played.events[i].event << " against tick " << std::dec
                    << expected.events[i].tick << " event " << std::hex << expected.events[i].event;
      break;
    }
    EXPECT_TRUE(played.sysex == expected.sysex);
    EXPECT_EQ(device.violations(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kaleidra::test
