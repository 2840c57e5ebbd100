#pragma once
// The scheduler of the saver window: which timers run, what each tick hands to which
// player, the first picture at the first paint, and the order in which the window lets go
// of everything. It works over two small interfaces, the window's timers and the players,
// so that the Windows window procedure only translates messages and tests can drive it
// with stand-ins.

#include <cstdint>
#include <cstdio>

#include "core/Package.h"

namespace kaleidra {

// Timer ids of the saver window.
enum SaverTimerId : unsigned {
  TIMER_PICTURE = 257,  // every RedrawSpeed seconds, re-armed after each picture
  TIMER_SOUND = 258,    // every SoundSpeed seconds: the next sound clip
  TIMER_MUSIC = 259,    // every second: the next MIDI piece when none plays
  TIMER_TRACK = 260,    // every second: the next MP3 track when none plays
};

constexpr uint32_t kPollMilliseconds = 1000;

// A picture or sound interval of 0 seconds or below is taken as this many seconds (the
// settings dialog's default), so the saver never spins on the shortest timer.
constexpr int32_t kFallbackIntervalSeconds = 15;

// Seconds as a timer interval: the fallback for 0 or below, and no more than the longest
// interval a window timer takes (about 24.8 days) instead of an overflow.
uint32_t IntervalMilliseconds(int32_t seconds);

// The saver window's timers (SetTimer and KillTimer on the window).
class SaverTimers {
 public:
  virtual ~SaverTimers() = default;
  // The timer's handle, 0 when it could not be set.
  virtual uintptr_t set(unsigned id, uint32_t milliseconds) = 0;
  // True when the timer was running and is stopped now.
  virtual bool kill(unsigned id) = 0;
};

// Everything the scheduler hands work to: the package, the slide step, the system's sound
// player for clips, the MIDI player and the MP3 player.
class SaverPlayers {
 public:
  virtual ~SaverPlayers() = default;

  // Reads the package, the item lists and the settings and sets soundPossible; does not
  // return when the package is damaged (or in exe mode).
  virtual FILE* openPackage() = 0;
  // Unloads the payloads and the directory.
  virtual void releasePackage() = 0;
  virtual void closePackageFile(FILE* file) = 0;

  // The slide step: the next picture on the window.
  virtual void showNextPicture() = 0;

  // Plays a sound clip unless one already sounds (asynchronous, from memory, no stop).
  virtual void playClip(const PackageRecord& clip) = 0;
  // Stops any clip still sounding.
  virtual void purgeClips() = 0;

  // Allocates the MIDI player (buffer count 4, size 1024, its stream buffers, the window
  // as its notify window); false when there is none.
  virtual bool createMusicPlayer() = 0;
  // The player's state is Playing.
  virtual bool musicPlaying() = 0;
  virtual void playMusicItem(int index) = 0;
  // StopPlayback, ClosePiece, FreeStreamBuffers, then the player is freed.
  virtual void destroyMusicPlayer() = 0;
  // Deletes the MIDI temporary file if its name has been made.
  virtual void deleteMusicFile() = 0;

  // 1 while a track's decoding thread runs, else 0 (waits at most 10 ms).
  virtual int isTrackPlaying() = 0;
  virtual void playTrackItem(int index) = 0;
  virtual void stopTrack() = 0;
  // Deletes the MP3 temporary file if its name has been made.
  virtual void deleteTrackFile() = 0;
};

class SaverScheduler {
 public:
  SaverScheduler(SaverTimers& timers, SaverPlayers& players);

  // WM_CREATE: seed the random numbers, open the package, make the MIDI player, set the
  // timers that the settings and the sound devices allow.
  void create();

  // WM_PAINT: the first one shows the first picture; later ones do nothing here.
  void paint();

  // WM_TIMER with the timer's id.
  void tick(unsigned id);

  // WM_DESTROY: stop and release everything, in reverse order of need.
  void destroy();

  bool firstPaintDone() const { return firstPaintDone_; }
  uintptr_t timerHandle(unsigned id) const;

 private:
  void pictureStep();
  void soundTick();
  void musicTick();
  void trackTick();

  SaverTimers& timers_;
  SaverPlayers& players_;
  FILE* packageFile_ = nullptr;
  bool musicPlayer_ = false;
  bool firstPaintDone_ = false;
  uint32_t pictureInterval_ = 0;
  uintptr_t pictureTimer_ = 0;
  uintptr_t soundTimer_ = 0;
  uintptr_t musicTimer_ = 0;
  uintptr_t trackTimer_ = 0;
};

}  // namespace kaleidra
