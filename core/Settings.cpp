#include "core/Settings.h"

#include <cstdio>
#include <cstring>

#include "core/Package.h"

namespace kaleidra {

SaverSettings gSettings;

namespace {

struct SettingSlot {
  const char* name;
  int32_t SaverSettings::*field;
  DefaultIndex packageDefault;
};

// The registry values, in the order they are read and written.
constexpr SettingSlot kSlots[] = {
    {"RedrawSpeed", &SaverSettings::RedrawSpeed, DEFAULT_REDRAW_SPEED},
    {"SoundSpeed", &SaverSettings::SoundSpeed, DEFAULT_SOUND_PAUSE},
    {"Resize", &SaverSettings::Resize, DEFAULT_RESIZE},
    {"Shuffle", &SaverSettings::Shuffle, DEFAULT_SHUFFLE},
    {"Mute", &SaverSettings::Mute, DEFAULT_MUTE},
    {"MuteMusic", &SaverSettings::MuteMusic, DEFAULT_MUTE_MUSIC},
    {"SoundShuffle", &SaverSettings::SoundShuffle, DEFAULT_SOUND_SHUFFLE},
    {"UseEff", &SaverSettings::UseEff, DEFAULT_USE_EFFECTS},
};

platform::Registry::Key OpenSettingsKey(platform::Registry& registry) {
  char path[kTextCapacity + 32];
  std::snprintf(path, sizeof path, "%s\\%s", kSettingsRoot, gPackage.saverName);
  return registry.createUserKey(path);
}

}  // namespace

void LoadSettings(platform::Registry& registry) {
  for (const SettingSlot& slot : kSlots) gSettings.*slot.field = gPackage.defaults[slot.packageDefault];

  platform::Registry::Key key = OpenSettingsKey(registry);
  if (!key) return;
  for (const SettingSlot& slot : kSlots) {
    uint8_t data[4];
    uint32_t size = sizeof data;
    // The stored type is not examined: up to four bytes land on the setting's first bytes.
    if (registry.queryValue(key, slot.name, data, &size) && size <= sizeof data)
      std::memcpy(&(gSettings.*slot.field), data, size);
  }
  registry.closeKey(key);
}

void SaveSettings(platform::Registry& registry) {
  platform::Registry::Key key = OpenSettingsKey(registry);
  if (!key) return;
  for (const SettingSlot& slot : kSlots)
    registry.setDword(key, slot.name, static_cast<uint32_t>(gSettings.*slot.field));
  registry.closeKey(key);
}

}  // namespace kaleidra
