#pragma once
// One voice of the studio preview's audio output (an AudioWorklet in the page, fed with
// 16-bit samples): buffers play one after the other, and each one played is reported
// back by its id, from the worker's event loop, through the voice's owner.

#include <cstdint>

namespace kaleidra {

class AudioVoice {
 public:
  virtual ~AudioVoice() = default;
  // False when the page has no audio output (no AudioContext, or it was refused).
  virtual bool available() = 0;
  // Queues `frames` frames of interleaved samples (copied at once).
  virtual void play(uint32_t id, const int16_t* samples, uint32_t frames, int channels, uint32_t rate) = 0;
  // Drops what is queued and not yet played; no report comes for it.
  virtual void stop() = 0;
};

}  // namespace kaleidra
