/*
 * Collects one frame of samples at a time in an interleaved buffer and appends it to the file
 * behind a header that at first declares no samples. writeFrame counts the sample frames, and
 * finish turns that count into the header's sizes. A failed write is only remembered until finish
 * answers for it.
 */
#include "sound/WavFileOutput.h"

#include "platform/ByteOrder.h"
#include "sound/PcmWav.h"

namespace kaleidra {
WavFileOutput::WavFileOutput(const std::string& path, uint32_t channels, uint32_t sampleRate)
    : channels_(channels == 1 ? 1 : 2), sampleRate_(sampleRate) {
  if (channels_ == 1) offsets_[1] = kFrameCapacity * 2;  // a second channel has no place
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return;
  // Large writes: a frame is only a few kilobytes.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 18);
  uint8_t header[kPcmWavHeaderSize];
  FillPcmWavHeader(header, channels_, sampleRate_, 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) failed_ = true;
}

WavFileOutput::~WavFileOutput() { finish(); }

void WavFileOutput::writeFrame() {
  // Whole sample frames: a channel that fell short is padded with silence.
  uint32_t frames = (offsets_[0] + channels_ - 1) / channels_;
  if (channels_ == 2) {
    // Channel 1 starts at place 1, so halving drops the odd one: 1000 samples leave its offset at
    // 2001, which gives 1000.
    uint32_t frames1 = offsets_[1] / 2;
    if (frames1 > frames) frames = frames1;
    for (uint32_t at = offsets_[0]; at < 2 * frames; at += 2) frame_[at] = 0;
    for (uint32_t at = offsets_[1]; at < 2 * frames; at += 2) frame_[at] = 0;
  }
  if (file_ && frames > 0) {
    const size_t count = static_cast<size_t>(frames) * channels_;
    uint8_t bytes[kFrameCapacity * 4];
    for (size_t i = 0; i < count; ++i) {
      platform::StoreLe16(bytes + 2 * i, static_cast<uint16_t>(frame_[i]));
    }
    if (std::fwrite(bytes, 2, count, file_) != count) failed_ = true;
    framesWritten_ += frames;
  }
  offsets_[0] = 0;
  offsets_[1] = 1;
}

void WavFileOutput::discard() {
  offsets_[0] = 0;
  offsets_[1] = 1;
}

bool WavFileOutput::finish() {
  // A second call, such as the destructor's after an explicit finish, ends here.
  if (!file_) return false;
  uint64_t dataBytes = framesWritten_ * channels_ * 2;
  // The RIFF size, 36 more than the data bytes, must fit in 32 bits.
  if (dataBytes > 0xFFFFFFFFull - 36) failed_ = true;
  uint8_t header[kPcmWavHeaderSize];
  FillPcmWavHeader(header, channels_, sampleRate_, static_cast<uint32_t>(dataBytes));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header)
    failed_ = true;
  // Closing flushes what is still buffered, so a write can fail as late as here.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace kaleidra
