#include "tools/studio/core/ContentHash.h"

#include <cstdio>

// The whole library inline: its hashes compile into this file alone.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kaleidra::studio {

std::string ContentHash(const uint8_t* data, size_t size) {
  const XXH128_hash_t digest = XXH3_128bits(data, size);
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(digest.high64),
                static_cast<unsigned long long>(digest.low64));
  return text;
}

}  // namespace kaleidra::studio
