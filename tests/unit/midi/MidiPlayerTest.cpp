// The MIDI player against the stand-in stream device: whole pieces, the states, the
// failures of the device and of the refill, and the saver window's destroy steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/ItemList.h"
#include "midi/MidiFixtures.h"
#include "midi/StandInDevice.h"
#include "sound/MidiPlayer.h"

namespace kaleidra::test {
namespace {

using State = MidiPlayerState;

void* const kWindow = reinterpret_cast<void*>(0x1234);

// A track of `notes` notes, one tick apart, each event with its own status byte (4 bytes
// each), so that event i's status lies at offset 4 * i + 1 of the track's data.
TrackBytes Notes(int notes, uint8_t channel = 0) {
  TrackBytes track;
  for (int i = 0; i < notes; ++i)
    track.event(1, {uint8_t((i % 2 ? 0x80 : 0x90) | channel), uint8_t(60 + i / 2 % 12), uint8_t(i % 2 ? 0 : 100)});
  return track.end();
}

struct Channel {
  uint64_t tick;
  uint32_t event;
  bool operator==(const Channel& o) const { return tick == o.tick && event == o.event; }
};

// The channel and tempo events of a file, with absolute ticks, in the reader's order.
std::vector<Channel> Expected(const Bytes& smf) {
  MidiFile* file = nullptr;
  EXPECT_EQ(LoadMidiBytes(smf.data(), smf.size(), &file), MidiOk);
  std::vector<Channel> events;
  if (!file) return events;
  MidiEvent event;
  uint64_t tick = 0;
  while (ReadNextEvent(file, 0xFFFFFFFFu, &event) == MidiOk) {
    tick += event.delta;
    if (event.status < 0xF0)
      events.push_back({tick, uint32_t(event.status) | uint32_t(event.data1) << 8 | uint32_t(event.data2) << 16});
    else if (event.status == 0xFF && event.data1 == 0x51) {
      const uint8_t* t = file->image + event.longData;
      events.push_back({tick, 0x01000000u | uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2]});
    }
  }
  FreeMidiFile(file);
  return events;
}

std::vector<Channel> Sounded(const StandInDevice& device) {
  std::vector<Channel> events;
  for (const SoundedEvent& e : device.sounded())
    if (!e.isLong()) events.push_back({e.tick, e.event});
  return events;
}

int FreeCount(const MidiPlayer* player) {
  int n = 0;
  for (MidiHeader* h = player->freeList; h; h = h->lpNext) ++n;
  return n;
}

class MidiPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { makePlayer(0.0); }

  void makePlayer(double scale, bool buffers = true) {
    destroyPlayer();
    device_ = std::make_unique<StandInDevice>(scale);
    player_ = new MidiPlayer();
    player_->bufferCount = kMidiBufferCount;
    player_->bufferSize = kMidiBufferSize;
    player_->device = device_.get();
    if (buffers) {
      EXPECT_EQ(AllocateStreamBuffers(player_), 0u);
    }
    player_->notifyWindow = kWindow;
  }

  // The saver window's destroy steps, then the device's account of what it was asked.
  void destroyPlayer() {
    if (!player_) return;
    StopPlayback(player_);
    ClosePiece(player_);
    EXPECT_EQ(FreeStreamBuffers(player_), 0u);
    delete player_;
    player_ = nullptr;
    EXPECT_FALSE(device_->isOpen());
    EXPECT_EQ(device_->violations(), std::vector<std::string>{});
    device_.reset();
  }

  void TearDown() override {
    destroyPlayer();
    DeleteMidiTempFile();
    MusicList.reset();
  }

  uint32_t open(const Bytes& smf) {
    path_ = folder_.write("piece" + std::to_string(pieces_++) + ".mid", smf);
    player_->fileName = path_.c_str();
    return OpenPiece(player_);
  }

  // Waits for the player to come to rest in `state`.
  bool waitForState(State state, int milliseconds = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (player_->state != state) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void addItems(std::vector<Bytes> pieces) {
    items_ = std::move(pieces);
    records_.assign(items_.size(), PackageRecord());
    MusicList.reset();
    for (size_t i = 0; i < items_.size(); ++i) {
      records_[i].kind = KIND_MUSIC;
      records_[i].payload = items_[i].data();
      records_[i].payloadLength = int32_t(items_[i].size());
      MusicList.append(&records_[i]);
    }
  }

  int musicDonePosts() const {
    int n = 0;
    for (const PostedMessage& m : device_->posted()) {
      EXPECT_EQ(m.window, kWindow);
      EXPECT_EQ(m.message, WM_MUSIC_DONE);
      EXPECT_EQ(m.wParam, reinterpret_cast<uintptr_t>(player_));
      EXPECT_EQ(m.lParam, 1);
      ++n;
    }
    return n;
  }

  TempFolder folder_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::unique_ptr<StandInDevice> device_;
  MidiPlayer* player_ = nullptr;
  std::string path_;
  int pieces_ = 0;
  std::vector<Bytes> items_;
  std::vector<PackageRecord> records_;
};

TEST_F(MidiPlayerTest, BuffersLinkedInBlockOrderWithTheLastAtTheHead) {
  const size_t stride = sizeof(MidiHeader) + kMidiBufferSize;
  MidiHeader* expected = reinterpret_cast<MidiHeader*>(player_->bufferBlock + 3 * stride);
  for (int i = 3; i >= 0; --i) {
    MidiHeader* header = reinterpret_cast<MidiHeader*>(player_->bufferBlock + i * stride);
    EXPECT_EQ(header, expected);
    EXPECT_EQ(header->lpData, reinterpret_cast<char*>(header) + sizeof(MidiHeader));
    EXPECT_EQ(header->dwBufferLength, kMidiBufferSize);
    EXPECT_EQ(header->dwBytesRecorded, 0u);
    EXPECT_EQ(header->dwFlags, 0u);
    EXPECT_EQ(header->dwUser, reinterpret_cast<uintptr_t>(player_));
    expected = header->lpNext;
  }
  EXPECT_EQ(expected, nullptr);
  EXPECT_EQ(player_->freeList, reinterpret_cast<MidiHeader*>(player_->bufferBlock + 3 * stride));
  EXPECT_EQ(AllocateStreamBuffers(player_), uint32_t(MidiPlayerUnsupportedFunction));
}

TEST_F(MidiPlayerTest, PiecePlaysToItsEndWithTheNoteOffsOfTheLastTick) {
  // Two tracks; the last tick carries note-offs of both (and both ends of track).
  TrackBytes lead = Notes(600);
  TrackBytes bass = TrackBytes().tempo(0, 300000).event(0, {0x91, 40, 90}).tempo(300, 450000).event(300, {0x81, 40, 0}).end();
  Bytes smf = Smf({lead, bass});
  addItems({smf});
  MusicList.advance();
  PlayMusicItem(player_, MusicList.position());
  ASSERT_TRUE(waitForState(State::Opened));
  EXPECT_EQ(player_->length, 600u);

  std::vector<Channel> sounded = Sounded(*device_);
  std::vector<Channel> expected = Expected(smf);
  EXPECT_EQ(sounded.size(), expected.size());
  EXPECT_TRUE(sounded == expected);
  ASSERT_GE(sounded.size(), 2u);
  EXPECT_EQ(sounded[sounded.size() - 2].tick, 600u);
  EXPECT_EQ(sounded.back().tick, 600u);
  EXPECT_EQ(sounded.back().event & 0xF0, 0x80u);

  EXPECT_EQ(device_->opens(), 1);
  EXPECT_EQ(device_->closes(), 1);
  EXPECT_EQ(player_->stream, 0u);
  EXPECT_EQ(player_->buffersAtDevice, 0u);
  EXPECT_EQ(FreeCount(player_), 4);
  EXPECT_EQ(musicDonePosts(), 1);
  EXPECT_EQ(device_->queued(), 0u);
}

TEST_F(MidiPlayerTest, PieceFittingInTheFirstBuffersLeavesTheRestFree) {
  Bytes smf = Smf({Notes(20)});
  ASSERT_EQ(open(smf), 0u);
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  EXPECT_EQ(player_->state, State::Prerolled);
  EXPECT_TRUE(player_->endOfData);
  EXPECT_EQ(FreeCount(player_), 3);
  EXPECT_EQ(device_->queued(), 2u);  // the initial state and one buffer of records
  EXPECT_TRUE(Sounded(*device_).empty());  // paused until started
  ASSERT_EQ(StartPlayback(player_), 0u);
  ASSERT_TRUE(waitForState(State::Opened));
  EXPECT_TRUE(Sounded(*device_) == Expected(smf));
  EXPECT_EQ(FreeCount(player_), 4);
  EXPECT_EQ(device_->closes(), 1);
  EXPECT_EQ(musicDonePosts(), 1);
}

TEST_F(MidiPlayerTest, StopPlaybackOutsidePlayingChangesNothing) {
  EXPECT_EQ(StopPlayback(player_), 0u);
  EXPECT_EQ(player_->state, State::Closed);
  ASSERT_EQ(open(Smf({Notes(200)})), 0u);
  EXPECT_EQ(StopPlayback(player_), 0u);
  EXPECT_EQ(player_->state, State::Opened);
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  size_t queued = device_->queued();
  EXPECT_EQ(StopPlayback(player_), 0u);
  EXPECT_EQ(player_->state, State::Prerolled);
  EXPECT_EQ(device_->queued(), queued);
  EXPECT_EQ(device_->returned(), 0);
  EXPECT_TRUE(device_->isOpen());
  ASSERT_EQ(StartPlayback(player_), 0u);
  EXPECT_TRUE(waitForState(State::Opened));
}

TEST_F(MidiPlayerTest, OperationsInTheWrongStateAreRefusedWhilePlaying) {
  makePlayer(1.0);  // real time: 600 ticks at 96 a quarter note last about 3 s
  ASSERT_EQ(open(Smf({Notes(600)})), 0u);
  EXPECT_EQ(StartPlayback(player_), uint32_t(MidiPlayerUnsupportedFunction));
  EXPECT_EQ(OpenPiece(player_), uint32_t(MidiPlayerUnsupportedFunction));
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  ASSERT_EQ(StartPlayback(player_), 0u);
  EXPECT_EQ(player_->state, State::Playing);

  EXPECT_EQ(ClosePiece(player_), uint32_t(MidiPlayerUnsupportedFunction));
  EXPECT_EQ(Preroll(player_, PlayRange{0, 1}), uint32_t(MidiPlayerUnsupportedFunction));
  EXPECT_EQ(StartPlayback(player_), uint32_t(MidiPlayerUnsupportedFunction));
  EXPECT_EQ(player_->state, State::Playing);
  EXPECT_NE(player_->file, nullptr);

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(StopPlayback(player_), 0u);
  // Well before the piece's 3 s would have played out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(player_->state, State::Opened);
  EXPECT_EQ(player_->buffersAtDevice, 0u);
  EXPECT_FALSE(device_->isOpen());
  EXPECT_EQ(FreeCount(player_), 4);
  EXPECT_LT(Sounded(*device_).size(), 600u);
  EXPECT_EQ(ClosePiece(player_), 0u);
  EXPECT_EQ(player_->state, State::Closed);
}

TEST_F(MidiPlayerTest, FileWithoutTracksNeverPlaysAndTheNextItemFollows) {
  Bytes good = Smf({Notes(30)});
  addItems({Smf({}), good});
  PlayMusicItem(player_, 0);
  EXPECT_EQ(player_->state, State::Opened);
  EXPECT_EQ(player_->initialState, nullptr);
  EXPECT_EQ(StartPlayback(player_), uint32_t(MidiPlayerUnsupportedFunction));
  EXPECT_EQ(Preroll(player_, PlayRange{0, 1}), uint32_t(MidiPlayerUnsupportedFunction));
  EXPECT_EQ(player_->state, State::Opened);

  PlayMusicItem(player_, 1);
  ASSERT_TRUE(waitForState(State::Opened));
  EXPECT_TRUE(Sounded(*device_) == Expected(good));
  EXPECT_EQ(musicDonePosts(), 1);
}

TEST_F(MidiPlayerTest, MalformedItemStaysClosedAndTheNextItemFollows) {
  Bytes good = Smf({Notes(30)});
  addItems({good, {'n', 'o', 't', ' ', 'm', 'i', 'd', 'i', '!', '!'}, good});
  for (int item = 0; item < 3; ++item) {
    PlayMusicItem(player_, item);
    if (item == 1) {
      EXPECT_EQ(player_->state, State::Closed);
      continue;
    }
    ASSERT_TRUE(waitForState(State::Opened)) << item;
  }
  EXPECT_EQ(Sounded(*device_).size(), 2 * Expected(good).size());
  EXPECT_EQ(musicDonePosts(), 2);
  // The same temporary file served every piece.
  EXPECT_TRUE(std::filesystem::exists(MidiTempFileName()));
}

// A refill or queue failure while playing: the player winds down to Opened and tells the
// window even when no other buffer is left at the device to bring it there.
TEST_F(MidiPlayerTest, RefillOrQueueFailureReturnsTheStreamToOpened) {
  struct Case {
    const char* what;
    bool regularBuffers;
    bool corruptImage;  // else the device refuses an out
    int outsBeforeFailure;
  } cases[] = {
      {"refill failure, only the initial-state buffer circulates", false, true, -1},
      {"queue failure, only the initial-state buffer circulates", false, false, 2},
      {"queue failure with buffers still at the device", true, false, 6},
      {"refill failure with buffers still at the device", true, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makePlayer(0.0, c.regularBuffers);
    ASSERT_EQ(open(Smf({Notes(1500)})), 0u);
    if (c.corruptImage) {
      // A status byte no MIDI file may hold, far enough in for a refill to meet it.
      player_->file->image[player_->file->tracks[0].offset + 4 * 1200 + 1] = 0xF4;
    }
    device_->outsBeforeFailure = c.outsBeforeFailure;
    ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
    ASSERT_EQ(StartPlayback(player_), 0u);
    ASSERT_TRUE(waitForState(State::Opened));
    EXPECT_EQ(musicDonePosts(), 1);
    EXPECT_EQ(player_->buffersAtDevice, 0u);
    EXPECT_EQ(player_->stream, 0u);
    EXPECT_EQ(device_->closes(), 1);
    EXPECT_EQ(FreeCount(player_), c.regularBuffers ? 4 : 0);
    EXPECT_LT(Sounded(*device_).size(), 1500u);

    // The next piece plays.
    EXPECT_EQ(ClosePiece(player_), 0u);
    device_->outsBeforeFailure = -1;
    Bytes next = Smf({Notes(10)});
    ASSERT_EQ(open(next), 0u);
    size_t before = Sounded(*device_).size();
    ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
    ASSERT_EQ(StartPlayback(player_), 0u);
    ASSERT_TRUE(waitForState(State::Opened));
    EXPECT_EQ(Sounded(*device_).size() - before, Expected(next).size());
  }
}

TEST_F(MidiPlayerTest, DestroyStepsWhilePlayingStopAndFreeEverything) {
  makePlayer(1.0);
  addItems({Smf({Notes(2000)})});
  PlayMusicItem(player_, 0);
  ASSERT_EQ(player_->state, State::Playing);
  std::string temp = MidiTempFileName();
  ASSERT_FALSE(temp.empty());
  EXPECT_NE(temp.find("SSBM"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(temp));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(StopPlayback(player_), 0u);
  EXPECT_EQ(ClosePiece(player_), 0u);
  EXPECT_EQ(FreeStreamBuffers(player_), 0u);
  delete player_;
  player_ = new MidiPlayer();  // for TearDown's second round of the same steps
  player_->device = device_.get();
  DeleteMidiTempFile();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));  // of 10 s
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_STREQ(MidiTempFileName(), "");
  EXPECT_EQ(device_->queued(), 0u);
  EXPECT_FALSE(device_->isOpen());
}

TEST_F(MidiPlayerTest, InitialStateBufferDoublesUntilTheStateFits) {
  // Every controller of every channel, a program for each and a tempo before tick 5.
  TrackBytes track;
  track.tempo(0, 600000);
  for (uint8_t c = 0; c < 16; ++c) {
    track.event(0, {uint8_t(0xC0 | c), c});
    for (uint8_t k = 0; k < 120; ++k) track.event(0, {uint8_t(0xB0 | c), k, uint8_t((k + c) % 128)});
  }
  track.event(10, {0x90, 60, 100}).event(1, {0x80, 60, 0}).end();
  ASSERT_EQ(open(Smf({track})), 0u);
  ASSERT_EQ(Preroll(player_, PlayRange{5, player_->length + 1}), 0u);
  EXPECT_EQ(player_->initialStateSize, 32768u);
  EXPECT_EQ(player_->initialState->dwBytesRecorded, (1u + 16 + 16 * 120) * 12);
  ASSERT_EQ(StartPlayback(player_), 0u);
  ASSERT_TRUE(waitForState(State::Opened));
  std::vector<Channel> sounded = Sounded(*device_);
  ASSERT_EQ(sounded.size(), 1u + 16 + 16 * 120 + 2);
  EXPECT_EQ(sounded[0].event, 0x01000000u | 600000);
  EXPECT_EQ(sounded[1].event, 0x000000C0u);   // programs first, channel by channel
  EXPECT_EQ(sounded[17].event, 0x000000B0u);  // then controllers from channel 0, controller 0
  EXPECT_EQ(sounded[18].event, 0x000101B0u);
  for (size_t i = 0; i < sounded.size() - 2; ++i) EXPECT_EQ(sounded[i].tick, 0u);
  EXPECT_EQ(sounded[sounded.size() - 2].tick, 10u);
}

// The initial-state block starts at 4096 bytes, header included, and doubles only when the
// state does not fit its data area; once grown it is kept for later pieces.
TEST_F(MidiPlayerTest, InitialStateBlockSizeAtEachBoundary) {
  auto withState = [](int records) {
    TrackBytes track;
    for (int i = 0; i < records; ++i)
      track.event(0, {uint8_t(0xB0 | i / 120), uint8_t(i % 120), 1});
    return Smf({track.event(10, {0x90, 60, 100}).event(1, {0x80, 60, 0}).end()});
  };
  auto fitting = [](uint32_t block) { return int((block - sizeof(MidiHeader)) / 12); };
  struct Case {
    int records;
    uint32_t block;
  } cases[] = {
      {0, 4096},
      {fitting(4096), 4096},
      {fitting(4096) + 1, 8192},
      {fitting(8192), 8192},
      {fitting(8192) + 1, 16384},
      {fitting(16384) + 1, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    makePlayer(0.0);
    ASSERT_EQ(open(withState(c.records)), 0u);
    ASSERT_EQ(Preroll(player_, PlayRange{5, player_->length + 1}), 0u);
    EXPECT_EQ(player_->initialStateSize, c.block);
    EXPECT_EQ(player_->initialState->dwBufferLength, c.block - sizeof(MidiHeader));
    EXPECT_EQ(player_->initialState->dwBytesRecorded, uint32_t(c.records) * 12);
    ASSERT_EQ(StartPlayback(player_), 0u);
    ASSERT_TRUE(waitForState(State::Opened));
    EXPECT_EQ(Sounded(*device_).size(), size_t(c.records) + 2);

    // The next piece, with nothing before its start, reuses the block as it is.
    ASSERT_EQ(ClosePiece(player_), 0u);
    ASSERT_EQ(open(withState(0)), 0u);
    ASSERT_EQ(Preroll(player_, PlayRange{5, player_->length + 1}), 0u);
    EXPECT_EQ(player_->initialStateSize, c.block);
    EXPECT_EQ(player_->initialState->dwBufferLength, c.block - sizeof(MidiHeader));
    EXPECT_EQ(player_->initialState->dwBytesRecorded, 0u);
    ASSERT_EQ(StartPlayback(player_), 0u);
    ASSERT_TRUE(waitForState(State::Opened));
  }
}

TEST_F(MidiPlayerTest, PrerollWithTheStreamOpenCollectsAndQueuesAgain) {
  Bytes smf = Smf({Notes(800)});
  ASSERT_EQ(open(smf), 0u);
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  EXPECT_EQ(FreeCount(player_), 0);
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  EXPECT_EQ(player_->state, State::Prerolled);
  EXPECT_EQ(device_->opens(), 1);
  EXPECT_EQ(device_->queued(), 5u);
  EXPECT_EQ(player_->buffersAtDevice, 5u);
  ASSERT_EQ(StartPlayback(player_), 0u);
  ASSERT_TRUE(waitForState(State::Opened));
  EXPECT_TRUE(Sounded(*device_) == Expected(smf));  // each event once
}

TEST_F(MidiPlayerTest, SmpteDivisionReachesTheStreamUnchanged) {
  ASSERT_EQ(open(Smf({Notes(10)}, 0xE728)), 0u);
  EXPECT_EQ(player_->timeDivision, 0xE728u);
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  EXPECT_EQ(device_->timeDivision(), 0xE728u);
  ASSERT_EQ(StartPlayback(player_), 0u);
  EXPECT_TRUE(waitForState(State::Opened));
}

TEST_F(MidiPlayerTest, DeviceFailuresLeaveThePlayerOpened) {
  Bytes smf = Smf({Notes(800)});
  // What Wine answers without a MIDI device.
  device_->openResult = kMidiDeviceInvalidSetup;
  ASSERT_EQ(open(smf), 0u);
  EXPECT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), kMidiDeviceInvalidSetup);
  EXPECT_EQ(player_->state, State::Opened);
  EXPECT_EQ(player_->stream, 0u);
  EXPECT_EQ(StartPlayback(player_), uint32_t(MidiPlayerUnsupportedFunction));
  device_->openResult = kMidiDeviceOk;

  device_->propertyResult = kMidiDeviceError;
  EXPECT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), uint32_t(MidiPlayerDeviceNotReady));
  EXPECT_EQ(player_->state, State::Opened);
  EXPECT_FALSE(device_->isOpen());
  device_->propertyResult = kMidiDeviceOk;

  // A queue failure part-way through the preroll: what was queued comes back.
  device_->outsBeforeFailure = 3;
  EXPECT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), kMidiDeviceError);
  EXPECT_EQ(player_->state, State::Opened);
  EXPECT_EQ(player_->buffersAtDevice, 0u);
  EXPECT_EQ(device_->queued(), 0u);
  EXPECT_EQ(FreeCount(player_), 4);
  device_->outsBeforeFailure = -1;

  // A stream that does not start gives its buffers back too.
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  device_->restartResult = kMidiDeviceError;
  EXPECT_EQ(StartPlayback(player_), kMidiDeviceError);
  EXPECT_EQ(player_->state, State::Opened);
  EXPECT_EQ(device_->queued(), 0u);
  EXPECT_EQ(FreeCount(player_), 4);
  EXPECT_TRUE(Sounded(*device_).empty());
  EXPECT_EQ(ClosePiece(player_), 0u);
}

TEST_F(MidiPlayerTest, FailedStopLeavesStoppingUntilTheBuffersHaveComeBack) {
  makePlayer(0.05);
  Bytes smf = Smf({Notes(3000)});
  ASSERT_EQ(open(smf), 0u);
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  ASSERT_EQ(StartPlayback(player_), 0u);
  device_->stopResult = kMidiDeviceError;
  EXPECT_EQ(StopPlayback(player_), uint32_t(MidiPlayerDeviceNotReady));
  EXPECT_EQ(player_->state, State::Stopping);
  EXPECT_EQ(ClosePiece(player_), uint32_t(MidiPlayerUnsupportedFunction));
  EXPECT_EQ(FreeStreamBuffers(player_), uint32_t(MidiPlayerUnsupportedFunction));
  EXPECT_NE(player_->bufferBlock, nullptr);
  // The stream plays on; what is queued comes back without being refilled.
  ASSERT_TRUE(waitForState(State::Opened));
  EXPECT_FALSE(device_->isOpen());
  EXPECT_EQ(FreeCount(player_), 4);
  // What played is the start of the piece, cut short: buffers are no longer refilled.
  std::vector<Channel> sounded = Sounded(*device_);
  std::vector<Channel> expected = Expected(smf);
  EXPECT_LT(sounded.size(), expected.size());
  EXPECT_TRUE(std::equal(sounded.begin(), sounded.end(), expected.begin()));
  EXPECT_EQ(musicDonePosts(), 1);
}

TEST_F(MidiPlayerTest, FailedResetInASecondPrerollDoesNotWaitForever) {
  ASSERT_EQ(open(Smf({Notes(800)})), 0u);
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  device_->resetResult = kMidiDeviceError;
  EXPECT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), kMidiDeviceError);
  EXPECT_EQ(player_->state, State::Prerolled);
  EXPECT_EQ(player_->buffersAtDevice, 5u);
  device_->resetResult = kMidiDeviceOk;
  ASSERT_EQ(StartPlayback(player_), 0u);
  ASSERT_TRUE(waitForState(State::Opened));
  EXPECT_EQ(Sounded(*device_).size(), 800u);
}

TEST_F(MidiPlayerTest, PlayMusicItemWithoutAMidiDeviceMovesOnQuietly) {
  device_->openResult = kMidiDeviceInvalidSetup;
  addItems({Smf({Notes(10)}), Smf({Notes(20)})});
  for (int tick = 0; tick < 4; ++tick) {
    MusicList.advance();
    PlayMusicItem(player_, MusicList.position());
    EXPECT_EQ(player_->state, State::Opened);
  }
  EXPECT_EQ(device_->opens(), 0);
  EXPECT_TRUE(device_->posted().empty());
}

// The window is destroyed while the piece winds down and StreamDone is still closing the
// stream (a slow close): the destroy steps wait for the callback to finish with the
// player, whether a refill failed (Stopping) or the piece reached its end (Playing).
TEST_F(MidiPlayerTest, DestroyWhileThePieceWindsDownWaitsForTheCallback) {
  for (bool refillFails : {true, false}) {
    SCOPED_TRACE(refillFails ? "a refill failed: Stopping" : "the end of the piece: Playing");
    makePlayer(0.0);
    device_->closeMilliseconds = 300;
    ASSERT_EQ(open(Smf({Notes(1500)})), 0u);
    if (refillFails) player_->file->image[player_->file->tracks[0].offset + 4 * 1200 + 1] = 0xF4;
    ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
    ASSERT_EQ(StartPlayback(player_), 0u);
    ASSERT_TRUE(device_->waitFor(5000, [](const StandInDevice& d) { return d.closing(); }));
    EXPECT_EQ(player_->state, refillFails ? State::Stopping : State::Playing);

    EXPECT_EQ(StopPlayback(player_), 0u);
    EXPECT_EQ(player_->state, State::Opened);
    EXPECT_EQ(ClosePiece(player_), 0u);
    EXPECT_EQ(FreeStreamBuffers(player_), 0u);
    // The callback has closed the stream and told the window before the player goes.
    EXPECT_FALSE(device_->closing());
    EXPECT_EQ(device_->closes(), 1);
    EXPECT_EQ(musicDonePosts(), 1);
    // (Should it not have, the player is freed only once the device has let go of it.)
    device_->waitFor(2000, [](const StandInDevice& d) { return !d.closing(); });
    delete player_;
    player_ = nullptr;
    EXPECT_EQ(device_->violations(), std::vector<std::string>{});
  }
}

// StopPlayback while the callback is refilling a buffer that it then queues on the
// stopped stream: the stop that hands it back is made on the window thread, never from
// the callback.
TEST_F(MidiPlayerTest, AStopDuringARefillIsMadeOnTheWindowThread) {
  ASSERT_EQ(open(Smf({Notes(3000)})), 0u);
  std::atomic<bool> armed{true}, refilling{false};
  MidiPlayer* player = player_;
  device_->beforeRequeue = [&] {
    if (!armed.exchange(false)) return;
    refilling = true;
    // The buffer reaches the stream only once the stop has been asked for.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (player->state != State::Stopping && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  ASSERT_EQ(StartPlayback(player_), 0u);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!refilling && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(refilling);
  EXPECT_EQ(StopPlayback(player_), 0u);
  EXPECT_EQ(player_->state, State::Opened);
  EXPECT_EQ(player_->buffersAtDevice, 0u);
  EXPECT_EQ(FreeCount(player_), 4);
  EXPECT_FALSE(device_->isOpen());
  EXPECT_EQ(device_->queued(), 0u);
  EXPECT_EQ(device_->violations(), std::vector<std::string>{});
  device_->beforeRequeue = nullptr;
}

// A piece that starts at tick 0 has an empty initial state. Its buffer must still hold a
// first record with stream id 0: the stand-in, as Wine does, hands any other buffer back
// at once, paused or not, and the callback would then refill it during the preroll.
TEST_F(MidiPlayerTest, AnEmptyInitialStateIsQueuedZeroedAndStaysOnThePausedStream) {
  for (bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "a block that held an earlier piece" : "a new block");
    makePlayer(0.0);
    if (reused) {
      ASSERT_EQ(open(Smf({Notes(10)})), 0u);
      ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
      ASSERT_EQ(StartPlayback(player_), 0u);
      ASSERT_TRUE(waitForState(State::Opened));
      ASSERT_EQ(ClosePiece(player_), 0u);
      // Whatever the block held before: here bytes that are no stream id of 0 or -1.
      std::memset(player_->initialState->lpData, 0x5A, player_->initialState->dwBufferLength);
    }
    Bytes smf = Smf({Notes(800)});
    ASSERT_EQ(open(smf), 0u);
    const int returnedBefore = device_->returned();
    size_t soundedBefore = Sounded(*device_).size();
    ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
    EXPECT_EQ(player_->initialState->dwBytesRecorded, 0u);
    const uint8_t* first = reinterpret_cast<const uint8_t*>(player_->initialState->lpData);
    EXPECT_EQ(std::count(first, first + 12, 0), 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(device_->returned(), returnedBefore) << "a buffer came back from the paused stream";
    EXPECT_EQ(player_->state, State::Prerolled);
    EXPECT_EQ(player_->buffersAtDevice, 5u);
    ASSERT_EQ(StartPlayback(player_), 0u);
    ASSERT_TRUE(waitForState(State::Opened));
    std::vector<Channel> sounded = Sounded(*device_);
    sounded.erase(sounded.begin(), sounded.begin() + soundedBefore);
    EXPECT_TRUE(sounded == Expected(smf));
  }
}

// The initial-state buffer is prepared and queued before any regular buffer; a failure
// of either answers 276 with nothing counted at the device, and the next preroll plays.
TEST_F(MidiPlayerTest, AFailedPrepareOrQueueOfTheInitialStateCountsNothing) {
  for (bool prepareFails : {true, false}) {
    SCOPED_TRACE(prepareFails ? "midiOutPrepareHeader fails" : "midiStreamOut fails");
    makePlayer(0.0);
    Bytes smf = Smf({Notes(300)});
    ASSERT_EQ(open(smf), 0u);
    if (prepareFails) device_->preparesBeforeFailure = 0;
    else device_->outsBeforeFailure = 0;
    EXPECT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), uint32_t(MidiPlayerDeviceNotReady));
    EXPECT_EQ(player_->state, State::Opened);
    EXPECT_EQ(player_->buffersAtDevice, 0u);
    EXPECT_EQ(device_->queued(), 0u);
    EXPECT_EQ(FreeCount(player_), 4);
    EXPECT_EQ(device_->isPrepared(player_->initialState), !prepareFails);
    EXPECT_EQ(StartPlayback(player_), uint32_t(MidiPlayerUnsupportedFunction));
    device_->preparesBeforeFailure = -1;
    device_->outsBeforeFailure = -1;

    ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
    ASSERT_EQ(StartPlayback(player_), 0u);
    ASSERT_TRUE(waitForState(State::Opened));
    EXPECT_TRUE(Sounded(*device_) == Expected(smf));
    EXPECT_EQ(device_->opens(), 1);
  }
}

// ClosePiece on a stream that is still open (here after a restart that failed, which
// takes every buffer back prepared) unprepares the free buffers and the initial-state
// buffer before it closes the stream.
TEST_F(MidiPlayerTest, ClosePieceUnpreparesTheFreeBuffersAndTheInitialState) {
  ASSERT_EQ(open(Smf({Notes(800)})), 0u);
  ASSERT_EQ(Preroll(player_, PlayRange{0, player_->length + 1}), 0u);
  device_->restartResult = kMidiDeviceError;
  EXPECT_EQ(StartPlayback(player_), kMidiDeviceError);
  ASSERT_EQ(player_->state, State::Opened);
  ASSERT_TRUE(device_->isOpen());
  std::vector<const MidiHeader*> buffers = {player_->initialState};
  for (MidiHeader* h = player_->freeList; h; h = h->lpNext) buffers.push_back(h);
  ASSERT_EQ(buffers.size(), 5u);
  for (const MidiHeader* h : buffers) EXPECT_TRUE(device_->isPrepared(h));

  EXPECT_EQ(ClosePiece(player_), 0u);
  EXPECT_EQ(player_->state, State::Closed);
  for (const MidiHeader* h : buffers) EXPECT_FALSE(device_->isPrepared(h));
  EXPECT_FALSE(device_->isOpen());
  EXPECT_EQ(device_->violations(), std::vector<std::string>{});
}

TEST(MidiPlayerResults, ReaderResultsTranslate) {
  struct Case {
    MidiResult reader;
    uint32_t player;
  } cases[] = {
      {MidiOk, 0},          {MidiNoMemory, 264},        {MidiInvalidFile, 296},
      {MidiOpenFailed, 296}, {MidiEndOfFile, 274},      {MidiReachedLimit, 274},
  };
  for (const Case& c : cases) EXPECT_EQ(TranslateMidiResult(c.reader), c.player) << c.reader;
}

}  // namespace
}  // namespace kaleidra::test
