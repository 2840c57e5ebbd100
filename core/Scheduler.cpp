#include "core/Scheduler.h"

#include <ctime>

#include "core/ItemList.h"
#include "core/Settings.h"
#include "platform/Random.h"

namespace kaleidra {

namespace {

// The longest interval a window timer takes (USER_TIMER_MAXIMUM).
constexpr int64_t kLongestIntervalMilliseconds = 0x7FFFFFFF;

}  // namespace

uint32_t IntervalMilliseconds(int32_t seconds) {
  if (seconds <= 0) seconds = kFallbackIntervalSeconds;
  int64_t milliseconds = static_cast<int64_t>(seconds) * 1000;
  if (milliseconds > kLongestIntervalMilliseconds) milliseconds = kLongestIntervalMilliseconds;
  return static_cast<uint32_t>(milliseconds);
}

SaverScheduler::SaverScheduler(SaverTimers& timers, SaverPlayers& players)
    : timers_(timers), players_(players) {}

uintptr_t SaverScheduler::timerHandle(unsigned id) const {
  switch (id) {
    case TIMER_PICTURE: return pictureTimer_;
    case TIMER_SOUND: return soundTimer_;
    case TIMER_MUSIC: return musicTimer_;
    case TIMER_TRACK: return trackTimer_;
    default: return 0;
  }
}

void SaverScheduler::create() {
  platform::SeedRandom(static_cast<unsigned>(std::time(nullptr)));
  packageFile_ = players_.openPackage();
  musicPlayer_ = players_.createMusicPlayer();

  // The settings are read once; the intervals stay as they are while the saver runs.
  pictureInterval_ = IntervalMilliseconds(gSettings.RedrawSpeed);
  pictureTimer_ = timers_.set(TIMER_PICTURE, pictureInterval_);
  if (!gSettings.Mute && gPackage.soundPossible) {
    soundTimer_ = timers_.set(TIMER_SOUND, IntervalMilliseconds(gSettings.SoundSpeed));
    trackTimer_ = timers_.set(TIMER_TRACK, kPollMilliseconds);
  }
  if (!gSettings.MuteMusic) musicTimer_ = timers_.set(TIMER_MUSIC, kPollMilliseconds);
}

void SaverScheduler::paint() {
  if (firstPaintDone_) return;
  firstPaintDone_ = true;
  pictureStep();
}

void SaverScheduler::tick(unsigned id) {
  switch (id) {
    case TIMER_PICTURE: pictureStep(); break;
    case TIMER_SOUND: soundTick(); break;
    case TIMER_MUSIC: musicTick(); break;
    case TIMER_TRACK: trackTick(); break;
    default: break;
  }
}

// The timer is off while the step runs, and comes back only when it was running: the
// next picture is due one full interval after this one is finished, and a timer that
// could never be set stays off.
void SaverScheduler::pictureStep() {
  const bool killed = timers_.kill(TIMER_PICTURE);
  players_.showNextPicture();
  if (killed) pictureTimer_ = timers_.set(TIMER_PICTURE, pictureInterval_);
}

// The position moves on even when the clip cannot sound now (another clip still plays):
// that clip's turn is lost.
void SaverScheduler::soundTick() {
  if (!gPackage.soundPossible || SoundList.count() <= 0) return;
  const PackageRecord* clip = SoundList.advance();
  // A clip record without payload bytes has nothing to play; handing the system an empty
  // sound would stop the clip that sounds instead.
  if (clip != nullptr && clip->payload != nullptr && clip->payloadLength > 0) {
    players_.playClip(*clip);
  }
}

void SaverScheduler::musicTick() {
  if (!musicPlayer_ || MusicList.count() <= 0 || players_.musicPlaying()) return;
  MusicList.advance();
  players_.playMusicItem(MusicList.position());
}

void SaverScheduler::trackTick() {
  if (TrackList.count() <= 0 || players_.isTrackPlaying() != 0) return;
  TrackList.advance();
  players_.playTrackItem(TrackList.position());
}

void SaverScheduler::destroy() {
  // The track timer ends with the window.
  if (pictureTimer_ != 0) timers_.kill(TIMER_PICTURE);
  if (soundTimer_ != 0) timers_.kill(TIMER_SOUND);
  if (musicTimer_ != 0) timers_.kill(TIMER_MUSIC);
  pictureTimer_ = soundTimer_ = musicTimer_ = 0;

  if (musicPlayer_) {
    players_.destroyMusicPlayer();
    musicPlayer_ = false;
  }
  players_.deleteMusicFile();

  if (players_.isTrackPlaying() == 1) players_.stopTrack();
  players_.deleteTrackFile();

  // A clip plays asynchronously straight from its payload: it must be silenced before
  // the payloads are freed, or it would go on playing from freed memory.
  if (gPackage.soundPossible) players_.purgeClips();

  players_.releasePackage();
  players_.closePackageFile(packageFile_);
  packageFile_ = nullptr;
}

}  // namespace kaleidra
