/*
 * Finds a saver's settings file and loads it into the map inherited from SettingValues. load()
 * reads the bytes, has ParseToml() turn them into a table, then checks each entry against the
 * known defaults, gathering good values and problems apart. Values reach the map only when no
 * entry has a problem, so a failed load leaves it empty.
 */
#include "core/SettingsFile.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <utility>
#include <vector>

#include "core/Defaults.h"
#include "core/SaverFileName.h"
#include "core/TomlText.h"

namespace kaleidra {

std::string SettingsFilePath(const char* saverName) {
  // The name comes from the package: one that would lead out of the folder gives no path.
  if (CheckSaverName(saverName) != SAVER_NAME_USABLE) return {};
  std::string base;
  // A variable that is set but empty counts as unset; with neither of the two, the path is
  // relative to the working directory.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    base = config;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.config";
  else
    base = ".config";
  return base + "/kaleidra/" + saverName + ".toml";
}

namespace {

// "FILE:LINE:COLUMN: key 'K': reason; fix", as the builder reports a manifest's problems.
std::string ProblemLine(const std::string& path, TomlPlace place, const std::string& key, const std::string& reason,
                        const std::string& fix = {}) {
  std::string line = path;
  if (place.line > 0) line += ":" + std::to_string(place.line) + (place.column > 0 ? ":" + std::to_string(place.column) : "");
  line += ": ";
  if (!key.empty()) line += "key '" + key + "': ";
  line += reason;
  if (!fix.empty()) line += "; " + fix;
  return line;
}

std::string SettingKeys() {
  std::string keys;
  for (const DefaultSetting& row : kDefaultSettings) keys += (keys.empty() ? "" : ", ") + std::string(row.manifestKey);
  return keys;
}

}  // namespace

bool SettingsFileRegistry::load(const std::string& path, std::string& why) {
  clear();
  why.clear();
  std::ifstream file(path, std::ios::binary);
  if (!file.good()) return true;
  // One byte more than the reader takes, so that a larger file is told as such.
  constexpr size_t kLargestRead = 256 * 1024 + 1;
  std::vector<uint8_t> text(kLargestRead);
  file.read(reinterpret_cast<char*>(text.data()), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with the eof and fail bits set, but not bad:
  // gcount() gives its true length, and only bad() means that reading failed.
  text.resize(static_cast<size_t>(file.gcount()));
  if (file.bad()) {
    why = ProblemLine(path, {}, {}, "cannot be read");
    return false;
  }
  TomlTable table;
  TomlFailure failure;
  if (!ParseToml(text, path, "settings file", table, failure)) {
    why = ProblemLine(path, failure.place, {}, failure.reason, failure.fix);
    return false;
  }
  std::vector<std::pair<const char*, int32_t>> values;  // by manifest key, taken when all are good
  std::vector<std::string> problems;
  for (const auto& [key, node] : table) {
    const DefaultSetting* row = DefaultForManifestKey(key.c_str());
    // Tested before the key lookup's result, so that a [NAME] heading gets this advice whether or
    // not NAME is a setting.
    if (node.is_table()) {
      problems.push_back(ProblemLine(path, PlaceOf(key, node), key, "a table; the settings stand on their own",
                                     "write them at the top of the file, without a [" + key + "] line"));
    } else if (!row) {
      problems.push_back(ProblemLine(path, PlaceOf(key, node), key, "unknown setting", "the settings are " + SettingKeys()));
    } else if (node.is_boolean()) {
      values.emplace_back(row->manifestKey, node.as_boolean() ? 1 : 0);
    } else if (!node.is_integer()) {
      problems.push_back(ProblemLine(path, PlaceOf(node), key, "expected an integer or a boolean, got " + TomlTypeName(node)));
    } else if (node.as_integer() < std::numeric_limits<int32_t>::min() ||
               node.as_integer() > std::numeric_limits<int32_t>::max()) {
      problems.push_back(ProblemLine(path, PlaceOf(node), key, "out of the 32-bit range"));
    } else {
      // The range check above keeps this cast exact: 2147483647 passes, 2147483648 is reported.
      values.emplace_back(row->manifestKey, static_cast<int32_t>(node.as_integer()));
    }
  }
  if (!problems.empty()) {
    // The problems stand in the order of the key names, not of the file's lines, because the table
    // is a sorted map.
    for (const std::string& problem : problems) why += (why.empty() ? "" : "\n") + problem;
    return false;
  }
  for (const auto& [manifestKey, value] : values) set(manifestKey, value);
  return true;
}

}  // namespace kaleidra
