#include "saver/web/PreviewPlayers.h"

#include "core/Package.h"
#include "core/Settings.h"
#include "pictures/FrameSlideScreen.h"
#include "sound/Mp3Player.h"

namespace kaleidra {

FILE* PreviewPlayers::openPackage() {
  LoadSettings(settings_);
  gPackage.soundPossible = ComputeSoundPossible(sound_ ? 1 : 0);
  return gPackage.file;
}

void PreviewPlayers::showNextPicture() { ShowNextPictureIn(window_); }

void PreviewPlayers::playClip(const PackageRecord& clip) {
  clips_.play(clip.payload, static_cast<uint32_t>(clip.payloadLength));
}

void PreviewPlayers::purgeClips() { clips_.purge(); }

// MIDI pieces play on Windows and in `kaleidra play`; the preview has no synthesizer, as
// a saver without a MIDI device has none, and skips them.
bool PreviewPlayers::createMusicPlayer() { return false; }
bool PreviewPlayers::musicPlaying() { return false; }
void PreviewPlayers::playMusicItem(int) {}
void PreviewPlayers::destroyMusicPlayer() {}
void PreviewPlayers::deleteMusicFile() {}

int PreviewPlayers::isTrackPlaying() { return IsTrackPlaying(); }
void PreviewPlayers::playTrackItem(int index) { PlayTrackItem(index); }
void PreviewPlayers::stopTrack() { StopTrack(); }
void PreviewPlayers::deleteTrackFile() { DeleteTrackTempFile(); }

}  // namespace kaleidra
