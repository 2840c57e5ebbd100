// settings_probe SAVER [--set NAME=VALUE ...] [--save]
//
// Reads the package of the saver file SAVER with the player's own package code, loads
// the settings from the system registry as the player does, applies the --set values,
// saves them with SaveSettings when --save is given, and prints the eight settings as
// one JSON line. Exit status: 0 done, 2 bad command line, 3 the package was refused
// (its message on the standard error stream).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Package.h"
#include "core/Settings.h"
#include "platform/Registry.h"

namespace {

using kaleidra::SaverSettings;

struct Named {
  const char* name;
  int32_t SaverSettings::*field;
};

const Named kSettings[] = {
    {"RedrawSpeed", &SaverSettings::RedrawSpeed}, {"SoundSpeed", &SaverSettings::SoundSpeed},
    {"Resize", &SaverSettings::Resize},           {"Shuffle", &SaverSettings::Shuffle},
    {"Mute", &SaverSettings::Mute},               {"MuteMusic", &SaverSettings::MuteMusic},
    {"SoundShuffle", &SaverSettings::SoundShuffle}, {"UseEff", &SaverSettings::UseEff},
};

bool Set(const char* assignment) {
  const char* equals = std::strchr(assignment, '=');
  if (!equals) return false;
  for (const Named& setting : kSettings) {
    if (std::strncmp(assignment, setting.name, equals - assignment) == 0 &&
        setting.name[equals - assignment] == '\0') {
      char* end = nullptr;
      long value = std::strtol(equals + 1, &end, 0);
      if (!end || *end) return false;
      kaleidra::gSettings.*setting.field = (int32_t)value;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: settings_probe SAVER [--set NAME=VALUE ...] [--save]\n");
    return 2;
  }
  kaleidra::PackageStatus status = kaleidra::ReadPackageFile(argv[1]);
  if (status != kaleidra::PackageStatus::Ok) {
    std::fprintf(stderr, "%s\n", kaleidra::PackageStatusMessage(status));
    return 3;
  }
  kaleidra::platform::Registry& registry = kaleidra::platform::SystemRegistry();
  kaleidra::LoadSettings(registry);
  bool save = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--save") == 0) {
      save = true;
    } else if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc && Set(argv[i + 1])) {
      ++i;
    } else {
      std::fprintf(stderr, "settings_probe: bad argument '%s'\n", argv[i]);
      return 2;
    }
  }
  if (save) kaleidra::SaveSettings(registry);
  std::printf("{\"name\":\"%s\"", kaleidra::gPackage.saverName);
  for (const Named& setting : kSettings)
    std::printf(",\"%s\":%ld", setting.name, (long)(kaleidra::gSettings.*setting.field));
  std::printf("}\n");
  std::fclose(kaleidra::gPackage.file);
  kaleidra::gPackage.file = nullptr;
  kaleidra::ReleasePackage();
  return 0;
}
