#include "core/Defaults.h"

#include <cstring>

namespace kaleidra {

// Each row's index is its own position, which the package reader and the settings rely on.
static_assert([] {
  for (int i = 0; i < kDefaultCount; ++i)
    if (kDefaultSettings[i].index != i) return false;
  return true;
}());

const DefaultSetting* DefaultForManifestKey(const char* key) {
  for (const DefaultSetting& row : kDefaultSettings)
    if (std::strcmp(row.manifestKey, key) == 0) return &row;
  return nullptr;
}

}  // namespace kaleidra
