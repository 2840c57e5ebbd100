#pragma once
// A PcmOutput that writes a 16-bit PCM WAV file: each frame's samples are interleaved and
// appended when the frame is complete; the header's sizes are filled in by finish().

#include <cstdint>
#include <cstdio>
#include <string>

#include "mpegaudio/PcmOutput.h"
#include "mpegaudio/PolyphaseFilter.h"

namespace kaleidra {

class WavFileOutput final : public PcmOutput {
 public:
  WavFileOutput(const std::string& path, uint32_t channels, uint32_t sampleRate);
  ~WavFileOutput() override;

  // Samples go straight to their interleaved place in the frame buffer. The offset is
  // stored on every call, so that a loop of calls the compiler sees inlined keeps it in a
  // register instead of waiting for each call's store to reach the next call's load.
  void appendSample(uint32_t channel, int16_t sample) override {
    uint32_t& at = offsets_[channel & 1];
    const uint32_t here = at;
    const bool fits = here < kFrameCapacity * 2;
    if (fits) frame_[here] = sample;
    at = fits ? here + channels_ : here;
  }
  // The filter hands its samples straight to appendSample above (see PcmOutput::takeSlots).
  void takeSlots(PolyphaseFilter& filter, const double* in, uint32_t stride, uint32_t count) override {
    filter.emitSlots(in, stride, count, *this);
  }
  void writeFrame() override;
  void discard() override;
  void requestStop() override {}
  bool openFailed() override { return file_ == nullptr; }

  // Completes the header and closes the file; false when any write failed.
  bool finish();
  uint64_t samplesWritten() const { return framesWritten_; }

 private:
  static constexpr uint32_t kFrameCapacity = 1152;

  FILE* file_ = nullptr;
  bool failed_ = false;
  uint32_t channels_;
  uint32_t sampleRate_;
  uint32_t offsets_[2] = {0, 1};  // next place of channel 0 and channel 1 in frame_
  int16_t frame_[kFrameCapacity * 2];
  uint64_t framesWritten_ = 0;
};

}  // namespace kaleidra
