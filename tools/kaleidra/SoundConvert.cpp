/*
 * Turns a sound file into the clip to package. A plain PCM WAV is stored byte for byte; other
 * sounds are read through AudioSource as 16-bit samples and written behind a new 44-byte header. A
 * WAV that AudioSource cannot open is stored as it is if CheckSound passed it, and a failure is
 * told in the result's `error`.
 */
#include "tools/kaleidra/SoundConvert.h"

#include <cstring>

#include "platform/ByteOrder.h"
#include "tools/kaleidra/AudioSource.h"
#include "tools/kaleidra/MediaChecks.h"

namespace kaleidra::tools {
namespace {

constexpr uint16_t kWavePcm = 1;  // WAVE_FORMAT_PCM

void PutLe16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutLe32(Bytes& out, uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

}  // namespace

// The samples of all channels lie in one interleaved list. The sizes are cast to 32 bits, so the
// caller must bound the length first, as PrepareSound does.
Bytes MakePcmWav(const std::vector<int16_t>& samples, int channels, int rate) {
  const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
  Bytes out;
  out.reserve(44 + dataSize);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 4 samples make 8 data bytes, so 36 + 8 = 44 in
  // a file of 52.
  PutLe32(out, 36 + dataSize);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe32(out, 16);
  PutLe16(out, kWavePcm);
  PutLe16(out, static_cast<uint32_t>(channels));
  PutLe32(out, static_cast<uint32_t>(rate));
  // Bytes per second: 44100 Hz in stereo gives 44100 * 4 = 176400.
  PutLe32(out, static_cast<uint32_t>(rate) * blockAlign);
  PutLe16(out, blockAlign);
  PutLe16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe32(out, dataSize);
  for (int16_t sample : samples) PutLe16(out, static_cast<uint16_t>(sample));
  return out;
}

PreparedFile PrepareSound(const std::string& path, const Bytes& bytes) {
  PreparedFile result;
  result.path = path;
  result.sizeBefore = bytes.size();
  const std::string wavReason = CheckSound(path, bytes);
  if (wavReason.empty() && IsPlainPcmWav(bytes)) {
    result.store(bytes, "stored");
    return result;
  }
  AudioSource source(bytes);
  if (!source.ok()) {
    if (wavReason.empty()) {
      // A WAVE encoding libsndfile does not know may still have a codec on Windows.
      result.store(bytes, "stored (a WAVE encoding the builder cannot convert)");
      return result;
    }
    // The WAV reason is added for RIFF files alone; for another format it would say nothing
    // useful.
    result.error = (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 ? wavReason + "; " : std::string()) +
                   "not a sound the builder reads (libsndfile: " + source.error() + ")";
    return result;
  }
  std::vector<int16_t> samples;
  std::string why;
  if (!ReadAllSamples(source, samples, why)) {
    result.error = "cannot read the sound: " + why;
    return result;
  }
  // Two bytes per sample plus the header must fit a 32-bit size, or the fields MakePcmWav writes
  // would wrap.
  if (samples.size() * 2 > 0xFFFFFFFFull - 44) {
    result.error = "too long for a WAV clip";
    return result;
  }
  std::string action = "converted from " + source.description() + " to 16-bit PCM WAV";
  if (source.sourceChannels() > 2)
    action += ", " + std::to_string(source.sourceChannels()) + " channels mixed down to stereo";
  result.store(MakePcmWav(samples, source.channels(), source.rate()), action);
  const std::string check = CheckSound(path, result.bytes);
  if (!check.empty()) {
    // The refused clip was already stored in the result, so its bytes are dropped again.
    result.bytes.clear();
    result.error = "the converted clip is refused: " + check;
  }
  return result;
}

}  // namespace kaleidra::tools
