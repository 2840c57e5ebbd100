#pragma once
// Helpers of the MPEG audio tests: scratch files, running the Debian tools that make and
// check streams, decoding a file with the player's loop into memory, comparing PCM.

#include <cstdint>
#include <string>
#include <vector>

#include "mpegaudio/PcmOutput.h"
#include "sound/TrackDecodeLoop.h"

namespace kaleidra::test {

// A PcmOutput that keeps every frame's samples, interleaved, and counts the frames.
// Packs values most significant bit first, as MPEG audio streams are written.
class BitWriter {
 public:
  void put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
      if (used_ % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  std::vector<uint8_t> bytes;

 private:
  uint32_t used_ = 0;
};

class MemoryOutput final : public PcmOutput {
 public:
  explicit MemoryOutput(uint32_t channels) : channels_(channels) {}
  void appendSample(uint32_t channel, int16_t sample) override;
  void writeFrame() override;
  void discard() override { pending_[0].clear(), pending_[1].clear(); }
  void requestStop() override { stopRequested = true; }
  bool openFailed() override { return false; }

  std::vector<int16_t> samples;  // interleaved
  uint32_t frames = 0;
  bool stopRequested = false;

 private:
  uint32_t channels_;
  std::vector<int16_t> pending_[2];
};

struct Decoded {
  bool opened = false;  // first header read
  uint32_t layer = 0, rate = 0, channels = 0;
  TrackLoopStats stats;
  std::vector<int16_t> samples;
  uint32_t outputFrames = 0;
};

// Decodes a file the way the player's thread does.
Decoded DecodeFile(const std::string& path);

// A scratch directory for this test program, made once.
std::string ScratchDir();
std::string ScratchPath(const std::string& name);

// Runs a shell command; true when it exits with status 0.
bool RunCommand(const std::string& command);
bool HaveTool(const char* name);

std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<int16_t> ReadPcm16(const std::string& path);  // raw little-endian

struct Difference {
  size_t compared = 0;
  double rms = 0.0;
  int maxAbs = 0;
};
// Compares ours against reference from reference sample `referenceOffset` on, over the
// common length.
Difference Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference,
                   size_t referenceOffset = 0);

// A short test signal made by sox (cached in the scratch folder): noise and a sweep, mixed
// for one channel, so that most parts of the coders are exercised; the same on every run.
std::string Signal(uint32_t rate, uint32_t channels, double seconds = 1.5);

// Runs `command` with the path of the scratch file `name` appended; answers that path.
std::string Encode(const std::string& name, const std::string& command);

// Byte offsets of the frames of a file without tags.
std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& bytes);

// A frame header word and a frame of the given body length, for hand-made streams.
std::vector<uint8_t> HeaderBytes(uint32_t word);

}  // namespace kaleidra::test
