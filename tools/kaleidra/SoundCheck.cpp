/*
 * Walks the chunks of a WAV image, in one function to see that the needed chunks are there and in
 * the other to read the format fields. Both start behind the 12-byte RIFF/WAVE header, which
 * IsPlainPcmWav does not test itself, so CheckSound has to pass the bytes first.
 */
#include <cstring>

#include "platform/ByteOrder.h"
#include "tools/kaleidra/MediaChecks.h"

namespace kaleidra::tools {

// A clip plays from memory as a complete WAV image: RIFF/WAVE with "fmt " and "data".
std::string CheckSound(const std::string&, const Bytes& bytes) {
  auto tagAt = [&](size_t offset, const char* tag) { return std::memcmp(bytes.data() + offset, tag, 4) == 0; };
  if (bytes.size() < 12 || !tagAt(0, "RIFF") || !tagAt(8, "WAVE")) return "not a RIFF/WAVE file";
  bool format = false, data = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = platform::LoadLe32(bytes.data() + at + 4);
    if (tagAt(at, "fmt ")) format = true;
    if (tagAt(at, "data")) data = true;
    // A chunk that claims more bytes than are left has already been counted, so a clip cut inside
    // its samples still passes.
    if (size > bytes.size() - at - 8) break;
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  if (!format) return "WAVE file without a \"fmt \" chunk";
  if (!data) return "WAVE file without a \"data\" chunk";
  return {};
}

bool IsPlainPcmWav(const Bytes& bytes) {
  constexpr uint16_t kWavePcm = 1;  // WAVE_FORMAT_PCM
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = platform::LoadLe32(bytes.data() + at + 4);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      if (size < 16 || size > bytes.size() - at - 8) return false;
      const uint8_t* format = bytes.data() + at + 8;
      const uint16_t tag = platform::LoadLe16(format), channels = platform::LoadLe16(format + 2);
      const uint16_t blockAlign = platform::LoadLe16(format + 12), bits = platform::LoadLe16(format + 14);
      // The block must match the other fields: 16-bit stereo needs 2 * 16 / 8 = 4 bytes.
      return tag == kWavePcm && (channels == 1 || channels == 2) && (bits == 8 || bits == 16) &&
             blockAlign == channels * bits / 8;
    }
    if (size > bytes.size() - at - 8) return false;
    at += 8 + size + (size & 1);
  }
  return false;
}

}  // namespace kaleidra::tools
