#pragma once
// Sound clips on the mixer, as the Windows player plays them with PlaySoundA from memory
// without stopping: a clip due while another still sounds is dropped; purge stops the one
// that sounds. A clip is converted to the mixer's format in pieces on the audio thread
// (ClipStream), so starting one costs the window thread no more than reading its header
// (and decoding it, for encodings other than plain PCM).

#include <atomic>
#include <cstdint>
#include <memory>

#include "sound/sdl/AudioMixer.h"
#include "sound/sdl/ClipStream.h"

namespace kaleidra {

class ClipPlayer final : public MixerSource {
 public:
  explicit ClipPlayer(AudioMixer& mixer);
  ~ClipPlayer() override;

  // Starts the WAV file image (`length` bytes, which must stay until the clip has ended
  // or was purged) unless a clip sounds; false when it was dropped or is no clip the
  // player plays.
  bool play(const uint8_t* wav, uint32_t length);
  void purge();
  bool sounding() const { return sounding_.load(); }

  void mixInto(int32_t* sum, uint32_t frames) override;

 private:
  AudioMixer& mixer_;
  // Replaced by the window thread with the mixer locked; the audio thread reads it
  // only while `sounding_` is set.
  std::unique_ptr<ClipStream> clip_;
  std::atomic<bool> sounding_{false};
};

}  // namespace kaleidra
