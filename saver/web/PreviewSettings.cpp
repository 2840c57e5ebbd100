/*
 * Answers registry reads from a map of values, so a name that was never set reads as missing.
 */
#include "saver/web/PreviewSettings.h"

#include <cstring>

#include "core/Defaults.h"

namespace kaleidra {

bool PreviewSettings::set(const char* manifestKey, int32_t value) {
  const DefaultSetting* row = DefaultForManifestKey(manifestKey);
  if (row == nullptr) return false;
  // Stored under the row's registry name, because queryValue searches by that and not by the
  // manifest key.
  values_[row->registryName] = value;
  return true;
}

platform::Registry::Key PreviewSettings::createUserKey(const char*) { return reinterpret_cast<Key>(this); }

bool PreviewSettings::queryValue(Key, const char* name, void* data, uint32_t* size) {
  auto found = values_.find(name);
  // A buffer under 4 bytes fails like a missing name, with data and size untouched.
  if (found == values_.end() || *size < 4) return false;
  std::memcpy(data, &found->second, 4);
  *size = 4;
  return true;
}

// The saver's own dialog is not part of the preview: nothing writes settings back.
bool PreviewSettings::setDword(Key, const char*, uint32_t) { return false; }

void PreviewSettings::closeKey(Key) {}

}  // namespace kaleidra
