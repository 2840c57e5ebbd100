// The saver window's scheduler with stand-in timers and players: the timers each setting
// combination starts, what each tick hands on, the first-paint picture, the re-arm rule
// of the picture timer, and the order of destruction.

#include "core/Scheduler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ItemList.h"
#include "core/Package.h"
#include "core/Settings.h"
#include "platform/Random.h"

namespace kaleidra {
namespace {

using Log = std::vector<std::string>;

// Window timers: a set timer runs until it is killed; a kill of a timer that does not run
// fails, as KillTimer does.
class StandInTimers : public SaverTimers {
 public:
  // Timers and players built on the same log append to one sequence, so an expected log also
  // checks the order of calls across both.
  explicit StandInTimers(Log& log) : log_(log) {}

  // This stands for the timers that are live. Setting a running id again replaces its interval,
  // and tests may erase an entry directly to make a timer vanish without a log line.
  std::map<unsigned, uint32_t> running;  // id -> interval
  std::map<unsigned, bool> failSet;      // ids whose SetTimer fails

  // The attempt is logged before the failure check, so a refused set still shows in the log. The
  // handle returned is never 0 on success and differs from the id: 257 gives 0x1101.
  uintptr_t set(unsigned id, uint32_t milliseconds) override {
    log_.push_back("set " + std::to_string(id) + " " + std::to_string(milliseconds));
    if (failSet[id]) return 0;
    running[id] = milliseconds;
    return 0x1000 + id;
  }
  // The erase count is 1 only if the timer was running. Killing the same id twice therefore
  // succeeds once and then reports failure.
  bool kill(unsigned id) override {
    log_.push_back("kill " + std::to_string(id));
    return running.erase(id) == 1;
  }

 private:
  Log& log_;
};

// A marker address that is compared but never dereferenced. It must not reach a real stdio call.
FILE* const kPackageFile = reinterpret_cast<FILE*>(0x5eed);

// The players. A clip sounds for `clipTicks` sound ticks; while it sounds, a new clip is
// dropped, as PlaySoundA with SND_NOSTOP does.
class StandInPlayers : public SaverPlayers {
 public:
  explicit StandInPlayers(Log& log) : log_(log) {}

  // These become the global settings when the package is opened. A test has to change them before
  // create(), because values written straight into gSettings are overwritten there.
  SaverSettings settingsInPackage;
  bool soundPossible = true;
  bool musicPlayerAllocates = true;
  bool musicIsPlaying = false;
  int trackPlaying = 0;
  // A clip that starts sets clipLeft to clipTicks, and each soundPeriodEnds() takes one off. With
  // 2, a clip started at one tick still sounds at the next and is over by the one after.
  int clipTicks = 1;
  int clipLeft = 0;
  // Only clips that really started are listed here, while the log notes every call of playClip,
  // including the dropped ones.
  std::vector<const PackageRecord*> heard;
  std::function<void()> whenOpening;

  // The hook runs before the settings are copied, so it sees the state the scheduler left just
  // before the package was read.
  FILE* openPackage() override {
    log_.push_back("openPackage");
    if (whenOpening) whenOpening();
    // The package brings the settings and soundPossible along.
    gSettings = settingsInPackage;
    gPackage.soundPossible = soundPossible;
    return kPackageFile;
  }
  void releasePackage() override { log_.push_back("releasePackage"); }
  // A different pointer gives a different log line, so an expected log also proves that the file
  // handed back is the one openPackage() returned.
  void closePackageFile(FILE* file) override {
    log_.push_back(file == kPackageFile ? "closePackageFile" : "closePackageFile(wrong file)");
  }
  void showNextPicture() override { log_.push_back("showNextPicture"); }
  // The call is logged before the busy check. A dropped clip leaves clipLeft alone, so it does not
  // lengthen the one that is sounding.
  void playClip(const PackageRecord& clip) override {
    log_.push_back("playClip");
    if (clipLeft > 0) return;
    heard.push_back(&clip);
    clipLeft = clipTicks;
  }
  void purgeClips() override { log_.push_back("purgeClips"); }
  bool createMusicPlayer() override {
    log_.push_back("createMusicPlayer");
    return musicPlayerAllocates;
  }
  // Unlike isTrackPlaying(), this query leaves no log line, so expected logs show when tracks are
  // asked about but not when music is.
  bool musicPlaying() override { return musicIsPlaying; }
  void playMusicItem(int index) override { log_.push_back("playMusicItem " + std::to_string(index)); }
  void destroyMusicPlayer() override { log_.push_back("destroyMusicPlayer"); }
  void deleteMusicFile() override { log_.push_back("deleteMusicFile"); }
  int isTrackPlaying() override {
    log_.push_back("isTrackPlaying");
    return trackPlaying;
  }
  void playTrackItem(int index) override { log_.push_back("playTrackItem " + std::to_string(index)); }
  void stopTrack() override { log_.push_back("stopTrack"); }
  void deleteTrackFile() override { log_.push_back("deleteTrackFile"); }

  // One sound period passes.
  void soundPeriodEnds() {
    if (clipLeft > 0) --clipLeft;
  }

 private:
  Log& log_;
};

class SchedulerTest : public testing::Test {
 protected:
  SchedulerTest() : timers(log), players(log), scheduler(timers, players) {
    gSettings = SaverSettings{};
    gPackage.soundPossible = false;
    PictureList.reset();
    SoundList.reset();
    MusicList.reset();
    TrackList.reset();
    for (int i = 0; i < 4; ++i) {
      records[i].kind = KIND_SOUND;
      records[i].payload = payloadBytes[i];
      records[i].payloadLength = sizeof payloadBytes[i];
    }
    players.settingsInPackage.RedrawSpeed = 7;
    players.settingsInPackage.SoundSpeed = 3;
  }
  // The lists hold pointers into this fixture's records. The body runs before the members are
  // destroyed, so the lists are emptied while those records still exist.
  ~SchedulerTest() override {
    PictureList.reset();
    SoundList.reset();
    MusicList.reset();
    TrackList.reset();
    gSettings = SaverSettings{};
    gPackage.soundPossible = false;
  }

  // There are four records, so count must not exceed 4. The lists share them: record 0 can be the
  // first clip, piece and track at once.
  void addItems(ItemList& list, int count) {
    for (int i = 0; i < count; ++i) list.append(&records[i]);
  }

  // Swapping leaves the log empty, so the next expectation covers only the calls made since. Most
  // tests call this after create() to drop the start-up calls.
  Log takeLog() {
    Log taken;
    taken.swap(log);
    return taken;
  }

  // The declaration order matters: timers and players keep a reference to the log and the
  // scheduler is built from both, so the log comes first and is destroyed last.
  Log log;
  StandInTimers timers;
  StandInPlayers players;
  SaverScheduler scheduler;
  PackageRecord records[4];
  uint8_t payloadBytes[4][8] = {};
};

// The ceiling is 0x7FFFFFFF, which is 2147483647. 2147483 seconds give 2147483000 and still fit,
// while 2147484 seconds would give 2147484000 and are cut to the ceiling. Zero and every negative
// value take the fallback of 15000.
TEST(SaverIntervals, SecondsBecomeMillisecondsWithTheFallbackAndTheCeiling) {
  const struct {
    int32_t seconds;
    uint32_t milliseconds;
  } cases[] = {
      {1, 1000},       {7, 7000},      {60, 60000},        {600, 600000},
      {0, 15000},      {-1, 15000},    {INT32_MIN, 15000}, {2147483, 2147483000u},
      {2147484, 0x7FFFFFFFu}, {INT32_MAX, 0x7FFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(IntervalMilliseconds(c.seconds), c.milliseconds);
  }
}

TEST_F(SchedulerTest, TimersForEachCombinationOfMuteMuteMusicAndSoundPossible) {
  struct Case {
    bool mute, muteMusic, soundPossible;
    Log timersSet;
  };
  // Sound (258) and tracks (260) need both Mute off and a possible sound device. Music (259)
  // depends on MuteMusic alone, so it runs even without a device, and the picture timer (257) is
  // set in every row. Timer 260 is set before 259, so the order does not follow the ids.
  const Case cases[] = {
      {false, false, true, {"set 257 7000", "set 258 3000", "set 260 1000", "set 259 1000"}},
      {false, false, false, {"set 257 7000", "set 259 1000"}},
      {false, true, true, {"set 257 7000", "set 258 3000", "set 260 1000"}},
      {false, true, false, {"set 257 7000"}},
      {true, false, true, {"set 257 7000", "set 259 1000"}},
      {true, false, false, {"set 257 7000", "set 259 1000"}},
      {true, true, true, {"set 257 7000"}},
      {true, true, false, {"set 257 7000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Mute " << c.mute << ", MuteMusic " << c.muteMusic
                                    << ", soundPossible " << c.soundPossible);
    // Each case has its own log, timers, players and scheduler, so no timer or handle carries over
    // from the row before.
    Log calls;
    StandInTimers caseTimers(calls);
    StandInPlayers casePlayers(calls);
    casePlayers.settingsInPackage.RedrawSpeed = 7;
    casePlayers.settingsInPackage.SoundSpeed = 3;
    // Any nonzero value is on.
    casePlayers.settingsInPackage.Mute = c.mute ? 2 : 0;
    casePlayers.settingsInPackage.MuteMusic = c.muteMusic ? -1 : 0;
    casePlayers.soundPossible = c.soundPossible;
    SaverScheduler caseScheduler(caseTimers, casePlayers);
    caseScheduler.create();

    // The package (and with it the settings) comes first, then the MIDI player, then
    // the timers in their order.
    Log expected = {"openPackage", "createMusicPlayer"};
    expected.insert(expected.end(), c.timersSet.begin(), c.timersSet.end());
    EXPECT_EQ(calls, expected);
    EXPECT_NE(caseScheduler.timerHandle(TIMER_PICTURE), 0u);
    EXPECT_EQ(caseScheduler.timerHandle(TIMER_SOUND) != 0, !c.mute && c.soundPossible);
    EXPECT_EQ(caseScheduler.timerHandle(TIMER_TRACK) != 0, !c.mute && c.soundPossible);
    EXPECT_EQ(caseScheduler.timerHandle(TIMER_MUSIC) != 0, !c.muteMusic);
  }
}

// The first number drawn after seeding msvcrt's generator with `seed`.
int FirstDrawAfterSeed(unsigned seed) {
  // The unsigned arithmetic wraps modulo 2^32 as the generator's state does, and the result is
  // bits 16 to 30. Seed 1 gives 2745024, which shifted right by 16 is 41.
  return static_cast<int>(((seed * 214013u + 2531011u) >> 16) & 0x7FFF);
}

TEST_F(SchedulerTest, TheGeneratorIsSeededWithTheTimeBeforeThePackageIsRead) {
  // A scripted source left installed would ignore the seed, so the built-in generator is put back
  // first.
  platform::SetRandomSource(nullptr);
  // With this known seed the draw would be 41 if create() did not seed again before opening the
  // package.
  platform::SeedRandom(1);
  const std::time_t before = std::time(nullptr);
  int drawnAtOpen = -1;
  players.whenOpening = [&] { drawnAtOpen = platform::NextRandom(); };
  scheduler.create();
  const std::time_t after = std::time(nullptr);

  bool seededWithTheTime = false;
  // The clock may pass a second boundary during create(), so every second from before to after
  // counts as a valid seed.
  for (std::time_t t = before; t <= after; ++t) {
    if (drawnAtOpen == FirstDrawAfterSeed(static_cast<unsigned>(t))) seededWithTheTime = true;
  }
  EXPECT_TRUE(seededWithTheTime) << "first draw " << drawnAtOpen;
}

TEST_F(SchedulerTest, IntervalsOfZeroOrBelowUseTheFallback) {
  players.settingsInPackage.RedrawSpeed = 0;
  players.settingsInPackage.SoundSpeed = -3;
  scheduler.create();
  EXPECT_EQ(timers.running[TIMER_PICTURE], 15000u);
  EXPECT_EQ(timers.running[TIMER_SOUND], 15000u);
}

// The first paint runs the same step as a picture tick: kill, show, set again. Later paints must
// leave the timer alone, or each repaint would restart its interval.
TEST_F(SchedulerTest, TheFirstPaintShowsOnePictureAndLaterPaintsNone) {
  scheduler.create();
  takeLog();
  EXPECT_FALSE(scheduler.firstPaintDone());

  scheduler.paint();
  EXPECT_TRUE(scheduler.firstPaintDone());
  EXPECT_EQ(takeLog(), (Log{"kill 257", "showNextPicture", "set 257 7000"}));

  scheduler.paint();
  scheduler.paint();
  EXPECT_TRUE(takeLog().empty());
  EXPECT_EQ(timers.running.count(TIMER_PICTURE), 1u);
}

// The timer is not running while the picture is shown, so the next interval counts from the end of
// the step and not from its start.
TEST_F(SchedulerTest, EachPictureTickStopsTheTimerForTheStepAndRearmsItAfter) {
  scheduler.create();
  scheduler.paint();
  takeLog();
  for (int i = 0; i < 3; ++i) scheduler.tick(TIMER_PICTURE);
  const Log step = {"kill 257", "showNextPicture", "set 257 7000"};
  Log expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), step.begin(), step.end());
  EXPECT_EQ(takeLog(), expected);
}

TEST_F(SchedulerTest, APictureTimerThatCouldNotBeSetShowsOnlyTheFirstPicture) {
  timers.failSet[TIMER_PICTURE] = true;
  scheduler.create();
  EXPECT_EQ(scheduler.timerHandle(TIMER_PICTURE), 0u);
  takeLog();

  scheduler.paint();
  // The kill fails, so the timer is not set again.
  EXPECT_EQ(takeLog(), (Log{"kill 257", "showNextPicture"}));
  EXPECT_EQ(timers.running.count(TIMER_PICTURE), 0u);

  // A stray tick (none should come) still does not bring the timer back.
  timers.failSet[TIMER_PICTURE] = false;
  // A set would succeed by now, so its absence from the log comes from the failed kill alone.
  scheduler.tick(TIMER_PICTURE);
  EXPECT_EQ(takeLog(), (Log{"kill 257", "showNextPicture"}));
  EXPECT_EQ(timers.running.count(TIMER_PICTURE), 0u);
}

TEST_F(SchedulerTest, AFailedKillLeavesThePictureTimerOff) {
  scheduler.create();
  // Erasing the entry directly writes no log line and leaves the scheduler holding a nonzero
  // handle, so only the result of the kill can tell it that the timer is gone.
  timers.running.erase(TIMER_PICTURE);  // the timer is gone behind the scheduler's back
  takeLog();
  scheduler.tick(TIMER_PICTURE);
  EXPECT_EQ(takeLog(), (Log{"kill 257", "showNextPicture"}));
  EXPECT_EQ(timers.running.count(TIMER_PICTURE), 0u);
}

// With two periods to a clip, record 0 starts at the first tick and blocks record 1, record 2
// blocks record 3, and record 0 starts again at the fifth tick and blocks record 1. Six ticks give
// six calls and three clips heard.
TEST_F(SchedulerTest, ClipsPlayInTurnAndAClipDueWhileOneSoundsLosesItsTurn) {
  addItems(SoundList, 4);
  players.clipTicks = 2;  // each clip lasts two sound periods
  scheduler.create();
  takeLog();

  std::vector<int> positions;
  for (int i = 0; i < 6; ++i) {
    scheduler.tick(TIMER_SOUND);
    positions.push_back(SoundList.position());
    players.soundPeriodEnds();
  }
  // The position moves on at every tick, heard or not.
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 0, 1}));
  ASSERT_EQ(players.heard.size(), 3u);
  EXPECT_EQ(players.heard[0], &records[0]);
  EXPECT_EQ(players.heard[1], &records[2]);
  EXPECT_EQ(players.heard[2], &records[0]);
  EXPECT_EQ(takeLog(), Log(6, "playClip"));
}

TEST_F(SchedulerTest, SoundTicksNeedClipsAndASoundDevice) {
  players.settingsInPackage.Mute = 0;
  scheduler.create();
  takeLog();

  // With no clips the timer runs (tracks may need it) but plays nothing.
  scheduler.tick(TIMER_SOUND);
  EXPECT_TRUE(takeLog().empty());

  addItems(SoundList, 2);
  gPackage.soundPossible = false;
  scheduler.tick(TIMER_SOUND);
  EXPECT_TRUE(takeLog().empty());
  // 5000 is no index into a list of two, so the refused tick has not chosen a clip.
  EXPECT_EQ(SoundList.position(), 5000);

  gPackage.soundPossible = true;
  scheduler.tick(TIMER_SOUND);
  EXPECT_EQ(takeLog(), (Log{"playClip"}));
}

// The empty record still uses up its tick: the position moves to 0 and nothing is played. The
// scheduler does not go on to the next clip until the following tick.
TEST_F(SchedulerTest, AClipWithoutPayloadIsPassedOver) {
  addItems(SoundList, 2);
  records[0].payload = nullptr;
  records[0].payloadLength = 0;
  scheduler.create();
  takeLog();

  scheduler.tick(TIMER_SOUND);
  EXPECT_EQ(SoundList.position(), 0);
  EXPECT_TRUE(takeLog().empty());
  scheduler.tick(TIMER_SOUND);
  EXPECT_EQ(takeLog(), (Log{"playClip"}));
  ASSERT_EQ(players.heard.size(), 1u);
  EXPECT_EQ(players.heard[0], &records[1]);
}

TEST_F(SchedulerTest, MusicStartsTheNextPieceInOrderWhenNoneIsPlaying) {
  addItems(MusicList, 3);
  // Shuffling is switched on both in the globals and in the package's settings, so it is on before
  // and after the package is opened.
  gSettings.Shuffle = gSettings.SoundShuffle = 1;  // music is never shuffled
  players.settingsInPackage.Shuffle = players.settingsInPackage.SoundShuffle = 1;
  scheduler.create();
  takeLog();

  // The first tick starts piece 0. The two ticks while music plays change nothing, and the last
  // three start pieces 1, 2 and then 0 again, as the list wraps around.
  scheduler.tick(TIMER_MUSIC);
  players.musicIsPlaying = true;
  scheduler.tick(TIMER_MUSIC);
  scheduler.tick(TIMER_MUSIC);
  EXPECT_EQ(MusicList.position(), 0);
  players.musicIsPlaying = false;
  for (int i = 0; i < 3; ++i) scheduler.tick(TIMER_MUSIC);
  EXPECT_EQ(takeLog(), (Log{"playMusicItem 0", "playMusicItem 1", "playMusicItem 2",
                            "playMusicItem 0"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MusicList.at(i), &records[i]);
}

// The two conditions are tried apart: first a player with an empty list, then a filled list
// without a player.
TEST_F(SchedulerTest, MusicNeedsAPlayerAndPieces) {
  scheduler.create();
  takeLog();
  scheduler.tick(TIMER_MUSIC);
  EXPECT_TRUE(takeLog().empty());

  Log calls;
  StandInTimers otherTimers(calls);
  StandInPlayers noPlayer(calls);
  noPlayer.musicPlayerAllocates = false;
  SaverScheduler withoutPlayer(otherTimers, noPlayer);
  withoutPlayer.create();
  // The music timer still runs when the player could not be had; it does nothing.
  EXPECT_NE(withoutPlayer.timerHandle(TIMER_MUSIC), 0u);
  // MusicList is global, so the second scheduler sees these pieces although they were added after
  // its create().
  addItems(MusicList, 2);
  calls.clear();
  withoutPlayer.tick(TIMER_MUSIC);
  EXPECT_TRUE(calls.empty());
  // The position is still before the first piece, so a tick without a player does not use up a
  // turn.
  EXPECT_EQ(MusicList.position(), -1);
}

// Each tick with tracks in the list asks first and starts one only on the answer 0. The second of
// the four ticks therefore logs the question alone, and the two tracks play as 0, 1, 0.
TEST_F(SchedulerTest, TracksStartWhenNoneIsPlaying) {
  scheduler.create();
  takeLog();
  scheduler.tick(TIMER_TRACK);
  EXPECT_TRUE(takeLog().empty());  // no tracks: not even asked

  addItems(TrackList, 2);
  scheduler.tick(TIMER_TRACK);
  players.trackPlaying = 1;
  scheduler.tick(TIMER_TRACK);
  players.trackPlaying = 0;
  scheduler.tick(TIMER_TRACK);
  scheduler.tick(TIMER_TRACK);
  EXPECT_EQ(takeLog(), (Log{"isTrackPlaying", "playTrackItem 0", "isTrackPlaying",
                            "isTrackPlaying", "playTrackItem 1", "isTrackPlaying",
                            "playTrackItem 0"}));
}

// 256 and 261 lie just outside the ids 257 to 260. All three lists have an item, so a tick sent to
// the wrong player would show in the log.
TEST_F(SchedulerTest, UnknownTimersDoNothing) {
  addItems(SoundList, 1);
  addItems(MusicList, 1);
  addItems(TrackList, 1);
  scheduler.create();
  takeLog();
  scheduler.tick(256);
  scheduler.tick(261);
  scheduler.tick(1);
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(SchedulerTest, DestroyReleasesEverythingInItsOrder) {
  // A playing track is what makes stopTrack part of the expected order. The file is deleted only
  // after the track is stopped.
  players.trackPlaying = 1;
  scheduler.create();
  scheduler.paint();
  takeLog();

  scheduler.destroy();
  // Clips sound from their payloads: they are purged before the package is released.
  EXPECT_EQ(takeLog(), (Log{"kill 257", "kill 258", "kill 259", "destroyMusicPlayer",
                            "deleteMusicFile", "isTrackPlaying", "stopTrack", "deleteTrackFile",
                            "purgeClips", "releasePackage", "closePackageFile"}));
  // The track timer ends with the window.
  EXPECT_EQ(timers.running.count(TIMER_TRACK), 1u);
}

TEST_F(SchedulerTest, DestroyLeavesOutWhatWasNeverThere) {
  struct Case {
    const char* name;
    bool mute, muteMusic, soundPossible, musicPlayer;
    int trackPlaying;
    bool pictureTimerFails;
    Log expected;
  };
  // Purging clips follows soundPossible and not Mute: the muted row still purges, the row without
  // a device does not. A timer is killed only if its set succeeded, and the player is destroyed
  // only if it was created, but the music and track files are deleted in every row.
  const Case cases[] = {
      {"no sound device", false, false, false, true, 0, false,
       {"kill 257", "kill 259", "destroyMusicPlayer", "deleteMusicFile", "isTrackPlaying",
        "deleteTrackFile", "releasePackage", "closePackageFile"}},
      {"muted, no MIDI player", true, false, true, false, 0, false,
       {"kill 257", "kill 259", "deleteMusicFile", "isTrackPlaying", "deleteTrackFile",
        "purgeClips", "releasePackage", "closePackageFile"}},
      {"all muted, picture timer never set", true, true, true, true, 0, true,
       {"destroyMusicPlayer", "deleteMusicFile", "isTrackPlaying", "deleteTrackFile",
        "purgeClips", "releasePackage", "closePackageFile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log calls;
    StandInTimers caseTimers(calls);
    StandInPlayers casePlayers(calls);
    casePlayers.settingsInPackage.Mute = c.mute;
    casePlayers.settingsInPackage.MuteMusic = c.muteMusic;
    casePlayers.soundPossible = c.soundPossible;
    casePlayers.musicPlayerAllocates = c.musicPlayer;
    casePlayers.trackPlaying = c.trackPlaying;
    // The failure has to be arranged before create(), because that is where the scheduler gets the
    // handle 0 that makes destroy() skip the kill.
    caseTimers.failSet[TIMER_PICTURE] = c.pictureTimerFails;
    SaverScheduler caseScheduler(caseTimers, casePlayers);
    caseScheduler.create();
    calls.clear();
    caseScheduler.destroy();
    EXPECT_EQ(calls, c.expected);
  }
}

TEST_F(SchedulerTest, APictureStepThatFailedToRearmIsNotKilledOnDestroy) {
  scheduler.create();
  scheduler.paint();
  // The failure is switched on only now, so create() and the first paint leave a running timer.
  // The tick can then kill it and fails at setting it again.
  timers.failSet[TIMER_PICTURE] = true;
  scheduler.tick(TIMER_PICTURE);  // killed, stepped, re-arm fails: handle 0
  EXPECT_EQ(scheduler.timerHandle(TIMER_PICTURE), 0u);
  takeLog();
  players.settingsInPackage = SaverSettings{};
  scheduler.destroy();
  const Log calls = takeLog();
  ASSERT_FALSE(calls.empty());
  // The sound timer's kill comes first only if the picture timer's was left out.
  EXPECT_EQ(calls.front(), "kill 258");
}

}  // namespace
}  // namespace kaleidra
