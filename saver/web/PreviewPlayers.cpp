#include "saver/web/PreviewPlayers.h"

#include "core/Package.h"
#include "core/Settings.h"
#include "pictures/web/CanvasSlideScreen.h"

namespace kaleidra {

FILE* PreviewPlayers::openPackage() {
  LoadSettings(settings_);
  gPackage.soundPossible = ComputeSoundPossible(0);
  return gPackage.file;
}

void PreviewPlayers::showNextPicture() { ShowNextPictureOnCanvas(window_); }

void PreviewPlayers::playClip(const PackageRecord&) {}
void PreviewPlayers::purgeClips() {}
bool PreviewPlayers::createMusicPlayer() { return false; }
bool PreviewPlayers::musicPlaying() { return false; }
void PreviewPlayers::playMusicItem(int) {}
void PreviewPlayers::destroyMusicPlayer() {}
void PreviewPlayers::deleteMusicFile() {}
int PreviewPlayers::isTrackPlaying() { return 0; }
void PreviewPlayers::playTrackItem(int) {}
void PreviewPlayers::stopTrack() {}
void PreviewPlayers::deleteTrackFile() {}

}  // namespace kaleidra
