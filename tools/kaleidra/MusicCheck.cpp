/*
 * Accepts music by its leading tags alone, MThd or RIFF with RMID at offset 8; input too short for
 * a tag is refused.
 */
#include "tools/kaleidra/MediaChecks.h"

#include <cstring>

namespace kaleidra::tools {

std::string CheckMusic(const std::string&, const Bytes& bytes) {
  auto at = [&](size_t offset, const char* tag) {
    return bytes.size() >= offset + 4 && std::memcmp(bytes.data() + offset, tag, 4) == 0;
  };
  if (at(0, "MThd")) return {};
  if (at(0, "RIFF") && at(8, "RMID")) return {};
  return "neither a standard MIDI file nor an RMID file";
}

}  // namespace kaleidra::tools
