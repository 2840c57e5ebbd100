#pragma once
// A PcmOutput that writes a 16-bit PCM WAV file: each frame's samples are interleaved and
// appended when the frame is complete; the header's sizes are filled in by finish().

#include <cstdint>
#include <cstdio>
#include <string>

#include "sound/PcmOutput.h"

namespace kaleidra {

class WavFileOutput final : public PcmOutput {
 public:
  WavFileOutput(const std::string& path, uint32_t channels, uint32_t sampleRate);
  ~WavFileOutput() override;

  void appendSample(uint32_t channel, int16_t sample) override;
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
  uint32_t counts_[2] = {0, 0};
  int16_t samples_[2][kFrameCapacity];
  uint64_t framesWritten_ = 0;
};

}  // namespace kaleidra
