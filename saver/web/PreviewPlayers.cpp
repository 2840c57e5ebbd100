/*
 * Carries out the scheduler's player calls in the page: pictures go to the canvas window, clips to
 * the clip voice, tracks to the MP3 player's free functions. The MIDI player is the one player
 * made and destroyed here, through a pointer that is null whenever none exists. The calls that
 * read or play through it test for that first.
 */
#include "saver/web/PreviewPlayers.h"

#include "core/Package.h"
#include "core/Settings.h"
#include "pictures/FrameSlideScreen.h"
#include "sound/MidiPlayer.h"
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

// Without a MIDI output the preview skips the pieces, as a saver without a MIDI device
// does; the page says where they play.
bool PreviewPlayers::createMusicPlayer() {
  if (midi_ == nullptr) return false;
  music_ = CreateSaverMidiPlayer(midi_, nullptr);
  return music_ != nullptr;
}

bool PreviewPlayers::musicPlaying() {
  return music_ != nullptr && music_->state.load() == MidiPlayerState::Playing;
}

void PreviewPlayers::playMusicItem(int index) {
  if (music_ != nullptr) PlayMusicItem(music_, index);
}

void PreviewPlayers::destroyMusicPlayer() {
  DestroySaverMidiPlayer(music_);
  // With the pointer null, musicPlaying answers false and playMusicItem does nothing until a
  // player is created again.
  music_ = nullptr;
}

void PreviewPlayers::deleteMusicFile() { DeleteMidiTempFile(); }

int PreviewPlayers::isTrackPlaying() { return IsTrackPlaying(); }
void PreviewPlayers::playTrackItem(int index) { PlayTrackItem(index); }
void PreviewPlayers::stopTrack() { StopTrack(); }
void PreviewPlayers::deleteTrackFile() { DeleteTrackTempFile(); }

}  // namespace kaleidra
