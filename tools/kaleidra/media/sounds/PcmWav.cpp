/*
 * Builds a WAV in memory: a fixed 44-byte header, then the samples, with every number written low
 * byte first whatever the machine's byte order.
 */
#include "tools/kaleidra/media/sounds/PcmWav.h"

#include "sound/WaveChunks.h"

namespace kaleidra::tools {
namespace {

void PutLe16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutLe32(Bytes& out, uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

}  // namespace

Bytes MakePcmWav(const std::vector<int16_t>& samples, int channels, int rate) {
  const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
  // Bytes per frame: stereo gives 4, so at 44100 Hz the byte rate below is 176400.
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
  Bytes out;
  out.reserve(44 + dataSize);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
  // data chunk's header make 36.
  PutLe32(out, 36 + dataSize);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe32(out, 16);
  PutLe16(out, kWaveFormatPcm);
  PutLe16(out, static_cast<uint32_t>(channels));
  PutLe32(out, static_cast<uint32_t>(rate));
  PutLe32(out, static_cast<uint32_t>(rate) * blockAlign);
  PutLe16(out, blockAlign);
  PutLe16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe32(out, dataSize);
  for (int16_t sample : samples) PutLe16(out, static_cast<uint16_t>(sample));
  return out;
}

}  // namespace kaleidra::tools
