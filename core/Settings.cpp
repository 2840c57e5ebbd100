/*
 * Fills gSettings from the package's defaults and then from the registry, and writes it back. Both
 * directions walk kDefaultSettings, whose rows tie a setting to its default's index and its
 * registry name. The package must be read first, because gPackage supplies the defaults and the
 * key's name.
 */
#include "core/Settings.h"

#include <cstdio>
#include <cstring>

#include "core/Defaults.h"
#include "core/Package.h"

namespace kaleidra {

SaverSettings gSettings;

namespace {

platform::Registry::Key OpenSettingsKey(platform::Registry& registry) {
  // The root's 17 characters, a backslash, at most 127 of the name and the zero make 146 of these
  // 160 bytes.
  char path[kTextCapacity + 32];
  std::snprintf(path, sizeof path, "%s\\%s", kSettingsRoot, gPackage.saverName);
  return registry.createUserKey(path);
}

}  // namespace

void LoadSettings(platform::Registry& registry) {
  for (const DefaultSetting& slot : kDefaultSettings) gSettings.*slot.setting = gPackage.defaults[slot.index];

  platform::Registry::Key key = OpenSettingsKey(registry);
  // Without a key the package defaults set above stand.
  if (!key) return;
  for (const DefaultSetting& slot : kDefaultSettings) {
    uint8_t data[4];
    // Set anew for each value, because queryValue can change it.
    uint32_t size = sizeof data;
    // The stored type is not examined: up to four bytes land on the setting's first bytes.
    if (registry.queryValue(key, slot.registryName, data, &size) && size <= sizeof data)
      std::memcpy(&(gSettings.*slot.setting), data, size);
  }
  registry.closeKey(key);
}

void SaveSettings(platform::Registry& registry) {
  platform::Registry::Key key = OpenSettingsKey(registry);
  if (!key) return;
  for (const DefaultSetting& slot : kDefaultSettings)
    registry.setDword(key, slot.registryName, static_cast<uint32_t>(gSettings.*slot.setting));
  registry.closeKey(key);
}

}  // namespace kaleidra
