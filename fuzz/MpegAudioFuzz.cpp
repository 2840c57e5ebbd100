// The MPEG audio decoder on any bytes as a track, through the decoding set-up the MP3
// player uses: OpenTrack (the first header, as the window thread reads it), then
// DecodeTrack (filters, output and the frame loop with its layer III decoder and subband
// units, as the decoding thread runs it) into an output that checks what it is given: only
// the stream's channels, the same number of samples for each, exactly one frame's worth
// (of the layer being decoded) before each writeFrame, and no more frames than the bytes
// can hold.

#include <array>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "sound/TrackDecodeLoop.h"

using namespace kaleidra;

namespace {

class CheckingOutput final : public PcmOutput {
 public:
  CheckingOutput(uint32_t channels, const FrameHeader& header) : channels_(channels), header_(header) {}
  void appendSample(uint32_t channel, int16_t) override {
    FUZZ_CHECK(channel < channels_);
    FUZZ_CHECK(++counts_[channel] <= 1152);
  }
  void writeFrame() override {
    FUZZ_CHECK(counts_[0] == header_.samplesPerFrame());
    if (channels_ == 2) FUZZ_CHECK(counts_[1] == counts_[0]);
    counts_ = {0, 0};
    ++frames;
  }
  void discard() override { counts_ = {0, 0}; }
  void requestStop() override {}
  bool openFailed() override { return false; }
  bool betweenFrames() const { return counts_[0] == 0 && counts_[1] == 0; }

  uint32_t frames = 0;

 private:
  uint32_t channels_;
  const FrameHeader& header_;
  std::array<uint32_t, 2> counts_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string track = fuzz::ScratchPath("track.mp3");
  fuzz::WriteFile(track, data, size);

  FrameStream stream;
  FrameHeader header;
  FrameCrc* crc = nullptr;
  const TrackOpen opened = OpenTrack(track.c_str(), stream, header, crc);
  FUZZ_CHECK(opened != TrackOpen::CannotOpen);
  if (opened != TrackOpen::Ok) return 0;

  const uint32_t channels = header.mode == 3 ? 1 : 2;
  CheckingOutput* output = nullptr;
  TrackDecodeObjects objects;
  TrackLoopControl control;
  TrackLoopStats stats;
  const TrackLoopEnd end = DecodeTrack(
      stream, header, crc, objects,
      [&](const FrameHeader&) {
        auto made = std::make_unique<CheckingOutput>(channels, header);
        output = made.get();
        return std::unique_ptr<PcmOutput>(std::move(made));
      },
      control, &stats);
  FUZZ_CHECK(end == TrackLoopEnd::EndOfFile);
  FUZZ_CHECK(output != nullptr && (objects.filter1 != nullptr) == (channels == 2));
  FUZZ_CHECK(output->betweenFrames());
  FUZZ_CHECK(output->frames == stats.framesDecoded);
  FUZZ_CHECK(stats.framesDecoded + stats.checksumSkips + stats.reservoirSkips == stats.frames);
  // The shortest frame (MPEG-2 layer III at 8 kbit/s and 24 kHz) has 24 bytes.
  FUZZ_CHECK(stats.frames <= size / 24);
  return 0;
}
