/*
 * Carries out the scheduler's requests by passing them to the window, mixer, clip player and MIDI
 * device it was given, or to free functions for the package and MP3 tracks. Its one piece of
 * changing state of its own is music_, which is null until createMusicPlayer succeeds and again
 * after destroyMusicPlayer.
 */
#include "saver/sdl/PlayPlayers.h"

#include "core/Package.h"
#include "core/Settings.h"
#include "pictures/sdl/PlaySlideScreen.h"
#include "sound/MidiPlayer.h"
#include "sound/Mp3Player.h"

namespace kaleidra {

// The session has read the package already (its errors are printed before any window
// opens); what remains is what the Windows player does after reading it.
FILE* PlayPlayers::openPackage() {
  LoadSettings(settings_);
  // An open mixer counts as one wave device, a closed one as none.
  gPackage.soundPossible = ComputeSoundPossible(mixer_.isOpen() ? 1 : 0);
  return gPackage.file;
}

void PlayPlayers::releasePackage() { ReleasePackage(); }

void PlayPlayers::closePackageFile(FILE* file) {
  if (file == nullptr) return;
  std::fclose(file);
  // Cleared only when it names the file just closed, so no dangling handle stays behind.
  if (gPackage.file == file) gPackage.file = nullptr;
}

void PlayPlayers::showNextPicture() { ShowNextPictureOn(window_); }

void PlayPlayers::playClip(const PackageRecord& clip) {
  clips_.play(clip.payload, static_cast<uint32_t>(clip.payloadLength));
}

void PlayPlayers::purgeClips() { clips_.purge(); }

bool PlayPlayers::createMusicPlayer() {
  music_ = CreateSaverMidiPlayer(&midi_, &window_);
  return music_ != nullptr;
}

bool PlayPlayers::musicPlaying() {
  return music_ != nullptr && music_->state.load() == MidiPlayerState::Playing;
}

void PlayPlayers::playMusicItem(int index) {
  if (music_ != nullptr) PlayMusicItem(music_, index);
}

void PlayPlayers::destroyMusicPlayer() {
  DestroySaverMidiPlayer(music_);
  // From here musicPlaying answers false and playMusicItem does nothing.
  music_ = nullptr;
}

void PlayPlayers::deleteMusicFile() { DeleteMidiTempFile(); }

int PlayPlayers::isTrackPlaying() { return IsTrackPlaying(); }
void PlayPlayers::playTrackItem(int index) { PlayTrackItem(index); }
void PlayPlayers::stopTrack() { StopTrack(); }
void PlayPlayers::deleteTrackFile() { DeleteTrackTempFile(); }

}  // namespace kaleidra
