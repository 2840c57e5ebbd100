#pragma once
// Sound clips in the studio's preview, as the system's sound player takes them from
// memory without stopping one that sounds: one clip at a time, on an audio voice. The
// clips the Linux player drops are dropped here too (a rate outside what Windows plays,
// longer than a clip may be); plain 8- and 16-bit PCM plays, as the builder stores and
// converts every clip; any other encoding is skipped.

#include <cstdint>
#include <vector>

#include "sound/web/AudioVoice.h"

namespace kaleidra {

class VoiceClipPlayer {
 public:
  explicit VoiceClipPlayer(AudioVoice& voice) : voice_(voice) {}

  // False when a clip still sounds, there is no output, or the clip is not played.
  bool play(const uint8_t* wav, uint32_t length);
  void purge();
  bool sounding() const { return sounding_; }
  // The voice has played buffer `id`.
  void played(uint32_t id);

 private:
  AudioVoice& voice_;
  bool sounding_ = false;
  uint32_t id_ = 0;
  std::vector<int16_t> samples_;
};

}  // namespace kaleidra
