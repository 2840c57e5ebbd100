// The studio preview's MIDI device (sound/web/WebMidiDevice) against a recording output
// port on a clock the test moves: the records go out stamped with their times and at
// most the device's lead ahead of them, each buffer comes back only once its last record
// has sounded, and a stop or reset hands every queued buffer back before it returns,
// with the channels silenced. The portable MIDI player runs on it unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "midi/MidiFixtures.h"
#include "sound/MidiPlayer.h"
#include "sound/web/MidiOutputPort.h"
#include "sound/web/WebMidiDevice.h"

namespace kaleidra::test {
namespace {

constexpr double kLead = WebMidiDevice::kLeadMilliseconds;

struct Sent {
  Bytes message;
  double at;      // the time it is to sound at
  double sentAt;  // the port's clock when it was sent
};

class RecordingPort final : public MidiOutputPort {
 public:
  bool available() override { return present; }
  double now() override { return clock; }
  void send(const uint8_t* message, uint32_t length, double at) override {
    sent.push_back(Sent{Bytes(message, message + length), at, clock});
  }
  void clear() override { ++clears; }
  void wake() override { ++wakes; }

  bool present = true;
  double clock = 1000;
  std::vector<Sent> sent;
  int clears = 0;
  int wakes = 0;
};

// The sixteen channels' control change `controller` (value 0), each at `at`.
std::vector<Sent> AllChannels(uint8_t controller, double at) {
  std::vector<Sent> messages;
  for (uint8_t channel = 0; channel < 16; ++channel)
    messages.push_back(Sent{{uint8_t(0xB0 | channel), controller, 0}, at, 0});
  return messages;
}

void ExpectMessages(const std::vector<Sent>& sent, size_t from, const std::vector<Sent>& expected, const char* what) {
  ASSERT_GE(sent.size(), from + expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sent[from + i].message, expected[i].message) << what << " #" << i;
    EXPECT_DOUBLE_EQ(sent[from + i].at, expected[i].at) << what << " #" << i;
  }
}

// A stream record: delta ticks, stream 0, the event word (and a long event's bytes).
void PutRecord(Bytes& out, uint32_t delta, uint32_t event, const Bytes& data = {}) {
  PutLittle32(out, delta);
  PutLittle32(out, 0);
  PutLittle32(out, event);
  Append(out, data);
  while (out.size() % 4) out.push_back(0);
}

struct Returned {
  std::vector<MidiHeader*> headers;
  static void Done(MidiStreamHandle, uint32_t message, uintptr_t instance, uintptr_t header, uintptr_t) {
    if (message == kMomDone) reinterpret_cast<Returned*>(instance)->headers.push_back(reinterpret_cast<MidiHeader*>(header));
  }
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device_.open(&stream_, kMidiMapper, &Returned::Done, reinterpret_cast<uintptr_t>(&returned_)), kMidiDeviceOk);
    ASSERT_EQ(device_.setTimeDivision(stream_, 100), kMidiDeviceOk);  // 5 ms a tick at 500000 us a quarter
  }
  void queue(TestBuffer& buffer, const Bytes& records) {
    std::copy(records.begin(), records.end(), buffer.data.begin());
    buffer.header.dwBytesRecorded = uint32_t(records.size());
    ASSERT_EQ(device_.prepare(stream_, &buffer.header), kMidiDeviceOk);
    ASSERT_EQ(device_.out(stream_, &buffer.header), kMidiDeviceOk);
  }

  RecordingPort port_;
  WebMidiDevice device_{port_};
  MidiStreamHandle stream_ = 0;
  Returned returned_;
};

TEST_F(DeviceTest, RecordsGoOutAtTheirTimesAheadByTheLeadAndABufferComesBackOnceItsLastHasSounded) {
  TestBuffer first(256), second(256);
  Bytes records;
  PutRecord(records, 0, 0x00643C90);                    // note on at 1000
  PutRecord(records, 10, 0x01000000u | 250000);         // tempo: 2.5 ms a tick from here, at 1050
  PutRecord(records, 0, kMevtFLong | 3, {0xF0, 1, 0xF7});  // system exclusive: passed over
  PutRecord(records, 40, 0x00003C80);                   // note off at 1150
  queue(first, records);
  records.clear();
  PutRecord(records, 20, 0x000005C1);                   // program change at 1200
  PutRecord(records, 80, 0x00401FB2);                   // control change at 1400
  queue(second, records);

  EXPECT_LT(device_.advance(), 0) << "a paused stream sends nothing";
  EXPECT_TRUE(port_.sent.empty());
  ASSERT_EQ(device_.restart(stream_), kMidiDeviceOk);
  EXPECT_GT(port_.wakes, 0);

  // Up to 1000 + the lead: everything but the control change at 1400.
  const double next = device_.advance();
  ExpectMessages(port_.sent, 0,
                 {{{0x90, 0x3C, 0x64}, 1000, 0}, {{0x80, 0x3C, 0x00}, 1150, 0}, {{0xC1, 0x05}, 1200, 0}}, "ahead");
  EXPECT_EQ(port_.sent.size(), 3u);
  EXPECT_TRUE(returned_.headers.empty()) << "the first buffer's note off has not sounded yet";
  EXPECT_DOUBLE_EQ(next, 1150);

  port_.clock = 1149.9;
  device_.advance();
  EXPECT_TRUE(returned_.headers.empty());
  port_.clock = 1150;
  EXPECT_DOUBLE_EQ(device_.advance(), 1400 - kLead) << "the control change's turn to be sent";
  ASSERT_EQ(returned_.headers, std::vector<MidiHeader*>{&first.header});
  EXPECT_TRUE(first.header.dwFlags & 0x1) << "done";
  EXPECT_FALSE(first.header.dwFlags & 0x4) << "no longer queued";
  EXPECT_EQ(device_.unprepare(stream_, &first.header), kMidiDeviceOk);
  EXPECT_EQ(device_.unprepare(stream_, &second.header), kMidiDeviceStillPlaying);

  port_.clock = 1200;
  EXPECT_DOUBLE_EQ(device_.advance(), 1400);
  ExpectMessages(port_.sent, 3, {{{0xB2, 0x1F, 0x40}, 1400, 0}}, "the last record");
  EXPECT_DOUBLE_EQ(port_.sent.back().sentAt, 1400 - kLead);
  EXPECT_EQ(device_.close(stream_), kMidiDeviceStillPlaying);
  port_.clock = 1400;
  EXPECT_LT(device_.advance(), 0) << "nothing left to do";
  EXPECT_EQ(returned_.headers.size(), 2u);

  const size_t before = port_.sent.size();
  EXPECT_EQ(device_.close(stream_), kMidiDeviceOk);
  ExpectMessages(port_.sent, before, AllChannels(123, 1400), "closing silences the piece's notes");
  EXPECT_EQ(device_.out(stream_, &second.header), kMidiDeviceBadHandle);
}

TEST_F(DeviceTest, StopAndResetHandEveryQueuedBufferBackAtOnceAndSilenceAfterWhatWasSentAhead) {
  struct Case {
    const char* what;
    bool reset;
    std::vector<uint8_t> controllers;
  } cases[] = {{"stop", false, {123}}, {"reset", true, {120, 121}}};
  for (const Case& c : cases) {
    TestBuffer first(64), second(64);
    Bytes records;
    PutRecord(records, 0, 0x00643C90);   // at the start
    PutRecord(records, 30, 0x00643E90);  // 150 ms later
    queue(first, records);
    queue(second, records);
    const double start = port_.clock;
    ASSERT_EQ(device_.restart(stream_), kMidiDeviceOk);
    device_.advance();
    ASSERT_EQ(port_.sent.size(), 3u) << c.what << ": the second buffer's last note is beyond the lead";
    port_.clock = start + 50;
    returned_.headers.clear();
    const int clears = port_.clears;
    ASSERT_EQ(c.reset ? device_.reset(stream_) : device_.stop(stream_), kMidiDeviceOk);
    EXPECT_EQ(returned_.headers, (std::vector<MidiHeader*>{&first.header, &second.header})) << c.what;
    EXPECT_EQ(port_.clears, clears + 1) << c.what;
    std::vector<Sent> expected;
    for (const double at : {start + 50, start + 150})
      for (uint8_t controller : c.controllers) {
        const std::vector<Sent> round = AllChannels(controller, at);
        expected.insert(expected.end(), round.begin(), round.end());
      }
    ExpectMessages(port_.sent, 3, expected, c.what);
    EXPECT_EQ(port_.sent.size(), 3 + expected.size()) << c.what;
    EXPECT_LT(device_.advance(), 0) << c.what << ": a stopped stream sends nothing";
    // Queued again, the stream plays from a new start.
    port_.sent.clear();
    port_.clock = start + 500;
    first.header.dwOffset = 0;
    ASSERT_EQ(device_.out(stream_, &first.header), kMidiDeviceOk);
    ASSERT_EQ(device_.restart(stream_), kMidiDeviceOk);
    device_.advance();
    ExpectMessages(port_.sent, 0, {{{0x90, 0x3C, 0x64}, start + 500, 0}, {{0x90, 0x3E, 0x64}, start + 650, 0}},
                   c.what);
    ASSERT_EQ(device_.stop(stream_), kMidiDeviceOk);
    port_.sent.clear();
    port_.clock = start + 1000;
  }
  EXPECT_EQ(device_.close(stream_), kMidiDeviceOk);
  EXPECT_TRUE(port_.sent.empty()) << "a silenced stream closes without more messages";
}

TEST_F(DeviceTest, APauseLetsWhatWasSentAheadSoundThenSilencesAndPlayMovesThePieceOnByThePause) {
  TestBuffer buffer(128);
  Bytes records;
  for (int i = 0; i < 4; ++i) PutRecord(records, i == 0 ? 0 : 30, 0x00640090u | uint32_t(60 + i) << 8);  // every 150 ms
  queue(buffer, records);
  ASSERT_EQ(device_.restart(stream_), kMidiDeviceOk);
  device_.advance();  // the notes at 1000 and 1150
  port_.clock = 1100;
  device_.pause();
  ExpectMessages(port_.sent, 2, AllChannels(123, 1150), "after the last note sent ahead");
  EXPECT_LT(device_.advance(), 0) << "nothing while paused";
  EXPECT_EQ(port_.sent.size(), 18u);
  port_.clock = 5000;
  device_.resume();
  device_.advance();
  // The piece stood still from its note at 1150: the next comes 150 ms after the play.
  ExpectMessages(port_.sent, 18, {{{0x90, 62, 0x64}, 5150, 0}}, "after the pause");
  EXPECT_EQ(port_.sent.size(), 19u);
  port_.clock = 5300;
  device_.advance();
  ExpectMessages(port_.sent, 19, {{{0x90, 63, 0x64}, 5300, 0}}, "the last note");
  EXPECT_TRUE(returned_.headers.size() == 1) << "back once its last note has sounded";
  EXPECT_EQ(device_.close(stream_), kMidiDeviceOk);
}

TEST(WebMidiDevice, WithoutAnOutputNoStreamOpens) {
  RecordingPort port;
  port.present = false;
  WebMidiDevice device(port);
  MidiStreamHandle stream = 7;
  EXPECT_EQ(device.open(&stream, kMidiMapper, nullptr, 0), kMidiDeviceInvalidSetup);
  EXPECT_EQ(stream, 0u);
}

// A track of notes that turn the channel's notes on and off in turn, `gap` ticks apart,
// with a tempo change halfway.
Bytes LongPiece(int notes, uint32_t gap) {
  TrackBytes track;
  track.tempo(0, 400000);
  for (int i = 0; i < notes; ++i) {
    if (i == notes / 2) track.tempo(0, 650000);
    track.event(gap, {uint8_t(i % 2 ? 0x81 : 0x91), uint8_t(40 + i / 2 % 40), uint8_t(i % 2 ? 0 : 90)});
  }
  return Smf({track.end()}, 120);
}

// The MIDI player over the device, the clock moved as the preview's pacing thread does:
// to each time the device answers.
class PlayerOnDevice {
 public:
  PlayerOnDevice(RecordingPort& port, const std::string& path) : port_(port), device_(port) {
    player_ = CreateSaverMidiPlayer(&device_, nullptr);
    player_->fileName = path.c_str();
    EXPECT_EQ(OpenPiece(player_), 0u);
    EXPECT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
    EXPECT_EQ(StartPlayback(player_), 0u);
  }
  ~PlayerOnDevice() { DestroySaverMidiPlayer(player_); }

  // Runs the device until `until` or until the piece has wound down.
  void runUntil(double until) {
    for (;;) {
      const double next = device_.advance();
      if (next < 0 || next > until) break;
      port_.clock = std::max(port_.clock, next);
    }
    port_.clock = std::max(port_.clock, until);
  }

  MidiPlayer* player_;

 private:
  RecordingPort& port_;
  WebMidiDevice device_;
};

TEST(WebMidiDevice, ThePlayerPlaysAPieceThroughItAtTheReadersTimesAndStopsItMidway) {
  TempFolder folder("web-device");
  const int kNotes = 600;  // several times the player's four buffers
  const Bytes smf = LongPiece(kNotes, 7);
  const std::string path = folder.write("long.mid", smf);

  // The reader's events with their times: 120 ticks a quarter note at the tempo in force.
  struct Timed {
    Bytes message;
    double at;
  };
  std::vector<Timed> expected;
  {
    MidiFile* file = nullptr;
    ASSERT_EQ(LoadMidiBytes(smf.data(), smf.size(), &file), MidiOk);
    MidiEvent event;
    double at = 1000, msPerTick = 500.0 / 120;
    while (ReadNextEvent(file, 0xFFFFFFFFu, &event) == MidiOk) {
      at += event.delta * msPerTick;
      if (event.status == 0xFF && event.data1 == 0x51) {
        const uint8_t* t = file->image + event.longData;
        msPerTick = (t[0] << 16 | t[1] << 8 | t[2]) / 1000.0 / 120;
      } else if (event.status < 0xF0) {
        expected.push_back({{event.status, event.data1, event.data2}, at});
      }
    }
    FreeMidiFile(file);
  }
  ASSERT_EQ(expected.size(), size_t(kNotes));

  RecordingPort port;
  {
    PlayerOnDevice run(port, path);
    run.runUntil(1e9);
    EXPECT_EQ(run.player_->state.load(), MidiPlayerState::Opened) << "the piece wound down";
    ASSERT_EQ(port.sent.size(), expected.size() + 16);
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(port.sent[i].message, expected[i].message) << i;
      EXPECT_NEAR(port.sent[i].at, expected[i].at, 1e-6) << i;
      EXPECT_LE(port.sent[i].sentAt, port.sent[i].at) << i << ": sent before its time";
      EXPECT_GE(port.sent[i].sentAt, port.sent[i].at - kLead) << i << ": no more than the lead ahead";
    }
    ExpectMessages(port.sent, expected.size(), AllChannels(123, expected.back().at), "the stream's close");
  }

  // Stopped halfway, as a window that ends does: at once, with every buffer back.
  port.sent.clear();
  port.clock = 1000;
  PlayerOnDevice run(port, path);
  const double halfway = expected[kNotes / 2].at;
  run.runUntil(halfway);
  ASSERT_EQ(StopPlayback(run.player_), 0u);
  EXPECT_EQ(run.player_->state.load(), MidiPlayerState::Opened);
  EXPECT_EQ(run.player_->buffersAtDevice.load(), 0u);
  const auto firstSilence = std::find_if(port.sent.begin(), port.sent.end(), [](const Sent& s) {
    return s.message.size() == 3 && s.message[0] == 0xB0 && s.message[1] == 123;
  });
  ASSERT_NE(firstSilence, port.sent.end());
  const size_t played = size_t(firstSilence - port.sent.begin());
  EXPECT_GT(played, size_t(kNotes / 2));
  double lastNote = 0;
  for (size_t i = 0; i < played; ++i) lastNote = std::max(lastNote, port.sent[i].at);
  EXPECT_GT(lastNote, halfway) << "notes had gone out ahead";
  ExpectMessages(port.sent, played, AllChannels(123, halfway), "the stop, now");
  ExpectMessages(port.sent, played + 16, AllChannels(123, lastNote), "the stop, after what went out ahead");
  EXPECT_EQ(port.sent.size(), played + 32) << "the stream's close adds nothing to a silenced stream";
}

}  // namespace
}  // namespace kaleidra::test
