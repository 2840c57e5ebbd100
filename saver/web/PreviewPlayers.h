#pragma once
// The scheduler's players in the studio's preview: the slide step on the canvas, clips
// and tracks (the player's own MP3 player and decoding thread) through Web Audio, MIDI
// pieces (the player's own MIDI player) through Web MIDI. The session owns the
// package: it reads it before the scheduler starts and keeps it (and the item lists'
// places) while a changed setting starts the scheduler again.

#include "core/Scheduler.h"
#include "pictures/web/CanvasWindow.h"
#include "core/SettingValues.h"
#include "sound/web/VoiceClipPlayer.h"

namespace kaleidra {

struct MidiPlayer;
class MidiStreamDevice;

class PreviewPlayers final : public SaverPlayers {
 public:
  // `sound`: the page has an audio output (the clips' voice and the tracks' device);
  // `midi`: the MIDI device over the page's MIDI output, none when it has none.
  PreviewPlayers(CanvasWindow& window, SettingValues& settings, VoiceClipPlayer& clips, bool sound,
                 MidiStreamDevice* midi)
      : window_(window), settings_(settings), clips_(clips), sound_(sound), midi_(midi) {}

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
  SettingValues& settings_;
  VoiceClipPlayer& clips_;
  bool sound_;
  MidiStreamDevice* midi_;
  MidiPlayer* music_ = nullptr;
};

}  // namespace kaleidra
