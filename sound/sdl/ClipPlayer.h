#pragma once
// Sound clips on the mixer, as the Windows player plays them with PlaySoundA from memory
// without stopping: a clip due while another still sounds is dropped; purge stops the one
// that sounds.

#include <atomic>
#include <cstdint>
#include <vector>

#include "sound/sdl/AudioMixer.h"

namespace kaleidra {

class ClipPlayer final : public MixerSource {
 public:
  explicit ClipPlayer(AudioMixer& mixer);
  ~ClipPlayer() override;

  // Starts the WAV file image (`length` bytes) unless a clip sounds; false when it was
  // dropped or is not a WAV file SDL can read.
  bool play(const uint8_t* wav, uint32_t length);
  void purge();
  bool sounding() const { return sounding_.load(); }

  void mixInto(int32_t* sum, uint32_t frames) override;

 private:
  AudioMixer& mixer_;
  std::vector<int16_t> samples_;  // the clip at the mixer's rate, interleaved stereo
  size_t next_ = 0;               // the audio thread's read position
  std::atomic<bool> sounding_{false};
};

}  // namespace kaleidra
