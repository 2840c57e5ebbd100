#pragma once
// The eight user settings of a saver: package defaults, overridden by the values stored
// under HKEY_CURRENT_USER\Software\Kaleidra\<saverName>.

#include <cstdint>

#include "platform/Registry.h"

namespace kaleidra {

struct SaverSettings {
  int32_t RedrawSpeed = 0;   // seconds between pictures
  int32_t SoundSpeed = 0;    // seconds between sound clips
  int32_t Resize = 0;
  int32_t Shuffle = 0;
  int32_t Mute = 0;          // no sound clips and no MP3 tracks
  int32_t MuteMusic = 0;     // no MIDI music
  int32_t SoundShuffle = 0;
  int32_t UseEff = 0;
};

extern SaverSettings gSettings;

// The registry key of the settings of the saver `saverName`.
constexpr const char* kSettingsRoot = "Software\\Kaleidra";

// Package defaults first, then the stored values that exist (data of up to 4 bytes is
// copied over the first bytes of the setting).
void LoadSettings(platform::Registry& registry);

// Writes all eight settings as REG_DWORD values.
void SaveSettings(platform::Registry& registry);

}  // namespace kaleidra
