/*
 * Accepts a track once two adjacent bytes hold the eleven set sync bits and a nonzero layer field,
 * as FF FB does, wherever they stand.
 */
#include "tools/kaleidra/MediaChecks.h"

namespace kaleidra::tools {

std::string CheckTrack(const std::string&, const Bytes& bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0 && (bytes[i + 1] & 0x06) != 0) return {};
  }
  return "no MPEG audio frame header";
}

Bytes StripTrackTags(const Bytes& bytes, std::string& note) {
  note.clear();
  return bytes;
}

}  // namespace kaleidra::tools
