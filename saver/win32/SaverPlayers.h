#pragma once
// The saver window's timers and players on Windows: window timers, the slide step,
// PlaySoundA for the clips, the MIDI player and the MP3 player's front calls.

#include <windows.h>

#include "core/Scheduler.h"

namespace kaleidra {

class WindowTimers final : public SaverTimers {
 public:
  void attach(HWND window) { window_ = window; }
  uintptr_t set(unsigned id, uint32_t milliseconds) override;
  bool kill(unsigned id) override;

 private:
  HWND window_ = nullptr;
};

class WindowPlayers final : public SaverPlayers {
 public:
  // The saver window, and the wave device the MP3 tracks play on.
  void attach(HWND window);

  FILE* openPackage() override;
  void releasePackage() override;
  void closePackageFile(FILE* file) override;
  void showNextPicture() override;
  void playClip(const PackageRecord& clip) override;
  void purgeClips() override;
  bool createMusicPlayer() override;
  bool musicPlaying() override;
  void playMusicItem(int index) override;
  void destroyMusicPlayer() override;
  void deleteMusicFile() override;
  int isTrackPlaying() override;
  void playTrackItem(int index) override;
  void stopTrack() override;
  void deleteTrackFile() override;

 private:
  HWND window_ = nullptr;
};

}  // namespace kaleidra
