#pragma once
// The scheduler's players on the Linux player: the package read by the session, the slide
// step on the SDL window, clips and the MIDI synthesizer on the mixer, MP3 tracks through
// the player's own MP3 player and decoding thread into the mixer's wave device.

#include "core/Scheduler.h"
#include "core/SettingsFile.h"
#include "pictures/sdl/PlayWindow.h"
#include "sound/sdl/AudioMixer.h"
#include "sound/sdl/ClipPlayer.h"
#include "sound/sdl/FluidMidiDevice.h"

namespace kaleidra {

struct MidiPlayer;

class PlayPlayers final : public SaverPlayers {
 public:
  PlayPlayers(PlayWindow& window, AudioMixer& mixer, ClipPlayer& clips, FluidMidiDevice& midi,
              SettingsFileRegistry& settings)
      : window_(window), mixer_(mixer), clips_(clips), midi_(midi), settings_(settings) {}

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
  PlayWindow& window_;
  AudioMixer& mixer_;
  ClipPlayer& clips_;
  FluidMidiDevice& midi_;
  SettingsFileRegistry& settings_;
  MidiPlayer* music_ = nullptr;
};

}  // namespace kaleidra
