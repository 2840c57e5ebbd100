#pragma once
// The scheduler's players in the studio's preview: the slide step on the canvas, clips
// and tracks through Web Audio, MIDI pieces through Web MIDI. The session owns the
// package: it reads it before the scheduler starts and keeps it (and the item lists'
// places) while a changed setting starts the scheduler again.

#include "core/Scheduler.h"
#include "pictures/web/CanvasWindow.h"
#include "saver/web/PreviewSettings.h"

namespace kaleidra {

class PreviewPlayers final : public SaverPlayers {
 public:
  PreviewPlayers(CanvasWindow& window, PreviewSettings& settings) : window_(window), settings_(settings) {}

  FILE* openPackage() override;
  void releasePackage() override {}
  void closePackageFile(FILE*) override {}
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
  CanvasWindow& window_;
  PreviewSettings& settings_;
};

}  // namespace kaleidra
