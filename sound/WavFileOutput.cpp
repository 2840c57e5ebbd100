#include "sound/WavFileOutput.h"

#include <cstring>

namespace kaleidra {
namespace {

void PutLe(uint8_t* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void FillHeader(uint8_t* h, uint32_t channels, uint32_t rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  PutLe(h + 4, 36 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);
  PutLe(h + 22, channels, 2);
  PutLe(h + 24, rate, 4);
  PutLe(h + 28, rate * channels * 2, 4);
  PutLe(h + 32, channels * 2, 2);
  PutLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, dataBytes, 4);
}

}  // namespace

WavFileOutput::WavFileOutput(const std::string& path, uint32_t channels, uint32_t sampleRate)
    : channels_(channels == 1 ? 1 : 2), sampleRate_(sampleRate) {
  if (channels_ == 1) offsets_[1] = kFrameCapacity * 2;  // a second channel has no place
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return;
  // Large writes: a frame is only a few kilobytes.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 18);
  uint8_t header[44];
  FillHeader(header, channels_, sampleRate_, 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) failed_ = true;
}

WavFileOutput::~WavFileOutput() { finish(); }

void WavFileOutput::writeFrame() {
  // Whole sample frames: a channel that fell short is padded with silence.
  uint32_t frames = (offsets_[0] + channels_ - 1) / channels_;
  if (channels_ == 2) {
    uint32_t frames1 = offsets_[1] / 2;
    if (frames1 > frames) frames = frames1;
    for (uint32_t at = offsets_[0]; at < 2 * frames; at += 2) frame_[at] = 0;
    for (uint32_t at = offsets_[1]; at < 2 * frames; at += 2) frame_[at] = 0;
  }
  if (file_ && frames > 0) {
    const size_t count = static_cast<size_t>(frames) * channels_;
    uint8_t bytes[kFrameCapacity * 4];
    for (size_t i = 0; i < count; ++i) {
      uint16_t v = static_cast<uint16_t>(frame_[i]);
      bytes[2 * i] = static_cast<uint8_t>(v);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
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
  if (!file_) return false;
  uint64_t dataBytes = framesWritten_ * channels_ * 2;
  if (dataBytes > 0xFFFFFFFFull - 36) failed_ = true;
  uint8_t header[44];
  FillHeader(header, channels_, sampleRate_, static_cast<uint32_t>(dataBytes));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header)
    failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace kaleidra
