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
    if (size > bytes.size() - at - 8) break;
    at += 8 + size + (size & 1);
  }
  if (!format) return "WAVE file without a \"fmt \" chunk";
  if (!data) return "WAVE file without a \"data\" chunk";
  return {};
}

}  // namespace kaleidra::tools
