/*
 * Keeps settings in a map that set() fills by manifest key and queryValue() reads by registry
 * value name, the row from DefaultForManifestKey() linking the two.
 */
#include "core/SettingValues.h"

#include <cstring>

#include "core/Defaults.h"

namespace kaleidra {

bool SettingValues::set(const char* manifestKey, int32_t value) {
  const DefaultSetting* row = DefaultForManifestKey(manifestKey);
  if (row == nullptr) return false;
  values_[row->registryName] = value;
  return true;
}

platform::Registry::Key SettingValues::createUserKey(const char*) { return reinterpret_cast<Key>(this); }

bool SettingValues::queryValue(Key, const char* name, void* data, uint32_t* size) {
  auto found = values_.find(name);
  // A buffer of less than 4 bytes gets nothing, rather than part of a value.
  if (found == values_.end() || *size < 4) return false;
  std::memcpy(data, &found->second, 4);
  *size = 4;
  return true;
}

bool SettingValues::setDword(Key, const char*, uint32_t) { return false; }

void SettingValues::closeKey(Key) {}

}  // namespace kaleidra
