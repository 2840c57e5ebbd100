#pragma once
// One SDL audio device (44.1 kHz, 16-bit stereo) that every sound of the Linux player
// goes through: clips, MP3 tracks and the MIDI synthesizer are sources whose samples the
// device's callback adds up, clipped to 16 bits.

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace kaleidra {

// A source of samples. mixInto runs on SDL's audio thread, with the device locked.
class MixerSource {
 public:
  virtual ~MixerSource() = default;
  // Adds `frames` stereo frames (interleaved left, right) at the mixer's rate into `sum`.
  virtual void mixInto(int32_t* sum, uint32_t frames) = 0;
};

class AudioMixer {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kChannels = 2;

  AudioMixer() = default;
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;
  ~AudioMixer() { close(); }

  // Opens the default device and starts it; false (and no sound) when there is none.
  bool open();
  void close();
  bool isOpen() const { return device_ != 0; }

  // Sources are added and removed with the device locked, so none is removed mid-mix.
  void add(MixerSource* source);
  void remove(MixerSource* source);

 private:
  static void Callback(void* self, Uint8* stream, int bytes);
  void mix(int16_t* out, uint32_t frames);

  SDL_AudioDeviceID device_ = 0;
  std::vector<MixerSource*> sources_;  // touched under the device lock only
  std::vector<int32_t> sum_;           // the audio thread's scratch
};

}  // namespace kaleidra
