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
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return;
  uint8_t header[44];
  FillHeader(header, channels_, sampleRate_, 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) failed_ = true;
}

WavFileOutput::~WavFileOutput() { finish(); }

void WavFileOutput::appendSample(uint32_t channel, int16_t sample) {
  if (channel >= channels_) return;
  uint32_t& n = counts_[channel];
  if (n < kFrameCapacity) samples_[channel][n++] = sample;
}

void WavFileOutput::writeFrame() {
  uint32_t frames = counts_[0];
  if (channels_ == 2 && counts_[1] > frames) frames = counts_[1];
  if (file_ && frames > 0) {
    uint8_t bytes[kFrameCapacity * 4];
    uint8_t* p = bytes;
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < channels_; ++c) {
        uint16_t v = i < counts_[c] ? static_cast<uint16_t>(samples_[c][i]) : 0;
        *p++ = static_cast<uint8_t>(v);
        *p++ = static_cast<uint8_t>(v >> 8);
      }
    }
    size_t size = static_cast<size_t>(p - bytes);
    if (std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
    framesWritten_ += frames;
  }
  counts_[0] = counts_[1] = 0;
}

void WavFileOutput::discard() { counts_[0] = counts_[1] = 0; }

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
