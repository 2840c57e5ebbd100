#pragma once
// The eight settings a package carries defaults for, one row each: where the package
// reader stores the record of its kind, which registry value overrides it, which
// manifest key the builder reads it from and what the builder writes when the key is
// left out. Every reader and writer of the defaults goes through this table.

#include <cstdint>

#include "core/Package.h"
#include "core/Settings.h"

namespace kaleidra {

struct DefaultSetting {
  DefaultIndex index;              // slot in gPackage.defaults
  RecordKind recordKind;           // KIND_DEFAULT_*
  const char* registryName;        // value under the saver's settings key
  int32_t SaverSettings::*setting; // the field of gSettings it seeds
  const char* manifestKey;         // key of the manifest's [defaults] table
  int32_t builderDefault;          // written when the manifest leaves the key out
};

// In the order of the settings, which is the order they are read and written.
inline constexpr DefaultSetting kDefaultSettings[kDefaultCount] = {
    {DEFAULT_REDRAW_SPEED, KIND_DEFAULT_REDRAW_SPEED, "RedrawSpeed", &SaverSettings::RedrawSpeed, "redraw_speed", 15},
    {DEFAULT_SOUND_PAUSE, KIND_DEFAULT_SOUND_PAUSE, "SoundSpeed", &SaverSettings::SoundSpeed, "sound_pause", 15},
    {DEFAULT_RESIZE, KIND_DEFAULT_RESIZE, "Resize", &SaverSettings::Resize, "resize", 1},
    {DEFAULT_SHUFFLE, KIND_DEFAULT_SHUFFLE, "Shuffle", &SaverSettings::Shuffle, "shuffle", 0},
    {DEFAULT_MUTE, KIND_DEFAULT_MUTE, "Mute", &SaverSettings::Mute, "mute", 0},
    {DEFAULT_MUTE_MUSIC, KIND_DEFAULT_MUTE_MUSIC, "MuteMusic", &SaverSettings::MuteMusic, "mute_music", 0},
    {DEFAULT_SOUND_SHUFFLE, KIND_DEFAULT_SOUND_SHUFFLE, "SoundShuffle", &SaverSettings::SoundShuffle, "sound_shuffle", 0},
    {DEFAULT_USE_EFFECTS, KIND_DEFAULT_USE_EFFECTS, "UseEff", &SaverSettings::UseEff, "use_effects", 1},
};

// The row of a default's record kind, or none for any other kind.
constexpr const DefaultSetting* DefaultForRecordKind(uint8_t kind) {
  for (const DefaultSetting& row : kDefaultSettings)
    if (row.recordKind == kind) return &row;
  return nullptr;
}

// The row of a manifest key, or none.
const DefaultSetting* DefaultForManifestKey(const char* key);

}  // namespace kaleidra
