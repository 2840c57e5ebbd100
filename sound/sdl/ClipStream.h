#pragma once
// One sound clip converted to the mixer's format (44.1 kHz, 16-bit stereo) in pieces, as
// the mixer asks for its samples: the clip is never held converted, so a clip of a low
// rate costs no more memory than any other. Plain PCM of 8 or 16 bits is read straight
// from the WAV image, which must outlive the stream; other encodings are decoded by SDL
// first (at the clip's own rate). Clips that the players do not play (see ClipRules.h)
// are refused from their header, before SDL sees them.

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaleidra {

class ClipStream {
 public:
  ClipStream() = default;
  ~ClipStream();
  ClipStream(const ClipStream&) = delete;
  ClipStream& operator=(const ClipStream&) = delete;

  // Reads the WAV file image (`length` bytes); false when it is no clip the player plays.
  bool open(const uint8_t* wav, uint32_t length);

  // The clip's length at the mixer's rate, as its header tells it.
  uint64_t convertedFrames() const { return convertedFrames_; }

  // Adds up to `frames` stereo frames of the clip into `sum`; the frames it added, fewer
  // than asked only at the clip's end. Runs on the audio thread; converts as it goes.
  uint32_t mixInto(int32_t* sum, uint32_t frames);

 private:
  // Feeds the converter until it holds `bytes` bytes of output or the clip is all in.
  void feed(size_t bytes);

  SDL_AudioStream* stream_ = nullptr;
  Uint8* decoded_ = nullptr;           // SDL's decoding of the clip, when it needed one
  const uint8_t* source_ = nullptr;    // the samples at the clip's own rate
  size_t sourceBytes_ = 0, fed_ = 0;   // their size, and how much of it the converter has
  size_t frameBytes_ = 0;              // bytes of one frame at the clip's own rate
  uint32_t rate_ = 0;
  bool flushed_ = false;
  uint64_t convertedFrames_ = 0;
  std::vector<int16_t> piece_;         // one request's samples, kept between requests
};

}  // namespace kaleidra
