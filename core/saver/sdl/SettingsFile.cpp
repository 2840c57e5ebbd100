/*
 * Reads the settings file with toml++ and answers registry queries from the values it found. Each
 * key is translated from its manifest name to its registry name, under which queryValue() looks it
 * up. Loading stops at the first problem, and `why` then describes that one alone.
 */
#include "core/saver/sdl/SettingsFile.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include <toml++/toml.h>

#include "core/Defaults.h"
#include "core/SaverFileName.h"

namespace kaleidra {

std::string SettingsFilePath(const char* saverName) {
  // The name comes from the package: one that would lead out of the folder gives no path.
  if (CheckSaverName(saverName) != SAVER_NAME_USABLE) return {};
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    base = config;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.config";
  else
    base = ".config";
  return base + "/kaleidra/" + saverName + ".toml";
}

bool SettingsFileRegistry::load(const std::string& path, std::string& why) {
  values_.clear();
  // The stream only tests whether the file opens. Without this a missing file would make
  // parse_file throw and be reported as an error, while here it means no settings.
  if (!std::ifstream(path).good()) return true;
  toml::table table;
  try {
    table = toml::parse_file(path);
  } catch (const toml::parse_error& failure) {
    why = path + ":" + std::to_string(failure.source().begin.line) + ": " + std::string(failure.description());
    return false;
  }
  // Filled aside and moved into values_ at the end, so a bad key halfway through leaves no partial
  // set.
  std::map<std::string, int32_t> values;
  for (const auto& [key, node] : table) {
    const DefaultSetting* row = DefaultForManifestKey(std::string(key.str()).c_str());
    if (!row) {
      why = path + ": unknown setting '" + std::string(key.str()) + "'";
      return false;
    }
    // value_exact converts nothing: 1.0 or "1" is neither a boolean nor an integer and ends in the
    // error below, as does a table under a known name. true is stored as 1.
    if (auto flag = node.value_exact<bool>()) {
      values[row->registryName] = *flag ? 1 : 0;
    } else if (auto number = node.value_exact<int64_t>();
               number && *number >= std::numeric_limits<int32_t>::min() &&
               *number <= std::numeric_limits<int32_t>::max()) {
      values[row->registryName] = static_cast<int32_t>(*number);
    } else {
      why = path + ": setting '" + row->manifestKey + "' must be a 32-bit integer or a boolean";
      return false;
    }
  }
  values_ = std::move(values);
  return true;
}

platform::Registry::Key SettingsFileRegistry::createUserKey(const char*) {
  return reinterpret_cast<Key>(this);
}

bool SettingsFileRegistry::queryValue(Key, const char* name, void* data, uint32_t* size) {
  auto found = values_.find(name);
  // An unknown name and a buffer under 4 bytes give the same false, with `data` and `size`
  // unchanged.
  if (found == values_.end() || *size < 4) return false;
  std::memcpy(data, &found->second, 4);
  *size = 4;
  return true;
}

// Nothing is stored, and the false tells the caller so.
bool SettingsFileRegistry::setDword(Key, const char*, uint32_t) { return false; }

void SettingsFileRegistry::closeKey(Key) {}

}  // namespace kaleidra
