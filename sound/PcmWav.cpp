/*
 * Lays out the WAV header field by field in little-endian order, and builds a whole image by
 * storing the samples right behind that header.
 */
#include "sound/PcmWav.h"

#include <cstring>

#include "platform/ByteOrder.h"
#include "sound/WaveChunks.h"

namespace kaleidra {

void FillPcmWavHeader(uint8_t* header, uint32_t channels, uint32_t sampleRate, uint32_t dataBytes) {
  const uint32_t blockAlign = channels * 2;
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes, its own field included: 1000 bytes of samples give
  // 1036.
  platform::StoreLe32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  platform::StoreLe32(header + 16, 16);
  platform::StoreLe16(header + 20, kWaveFormatPcm);
  platform::StoreLe16(header + 22, channels);
  platform::StoreLe32(header + 24, sampleRate);
  // Two channels at 44100 Hz take 4 bytes per sample frame, so 176400 bytes per second.
  platform::StoreLe32(header + 28, sampleRate * blockAlign);
  platform::StoreLe16(header + 32, blockAlign);
  platform::StoreLe16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  platform::StoreLe32(header + 40, dataBytes);
}

std::vector<uint8_t> MakePcmWav(const std::vector<int16_t>& samples, uint32_t channels, uint32_t sampleRate) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out(kPcmWavHeaderSize + dataBytes);
  FillPcmWavHeader(out.data(), channels, sampleRate, dataBytes);
  uint8_t* at = out.data() + kPcmWavHeaderSize;
  for (int16_t sample : samples) {
    platform::StoreLe16(at, static_cast<uint16_t>(sample));
    at += 2;
  }
  return out;
}

}  // namespace kaleidra
