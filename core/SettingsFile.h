#pragma once
// The Linux player's settings: the package's defaults, overridden by the values in
// ~/.config/kaleidra/NAME.toml (the manifest's key names, integers or booleans). The file
// stands in for the registry key, so the settings load through the same code as on
// Windows.

#include <string>

#include "core/SettingValues.h"

namespace kaleidra {

// $XDG_CONFIG_HOME/kaleidra/NAME.toml, or ~/.config/kaleidra/NAME.toml; empty when the
// name rule (core/SaverFileName.h) refuses the saver's name.
std::string SettingsFilePath(const char* saverName);

class SettingsFileRegistry final : public SettingValues {
 public:
  // Reads the file; a missing file holds no values. False with `why` for a file that
  // exists and is not valid (not TOML, unknown key, wrong type): every problem on a line
  // of its own, as the builder reports a manifest's; no values are taken from it then.
  bool load(const std::string& path, std::string& why);
};

}  // namespace kaleidra
