#include "tools/kaleidra/Manifest.h"

#include <glob.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>

#include <toml++/toml.h>

#include "core/Defaults.h"
#include "core/Package.h"
#include "tools/kaleidra/ManifestText.h"
#include "tools/kaleidra/MediaKinds.h"

namespace kaleidra::tools {

const std::vector<std::string> kManifestKeys = {"name",   "title",   "about1",   "about2", "readme",
                                                "link",   "background", "fit",    "quality", "bitrate",
                                                "pictures", "sounds", "music",  "tracks",  "defaults"};

namespace {

namespace fs = std::filesystem;

// The TOML library: parsing, the type of a value, where a key or value stands. The rest
// of the reader sees tables, values and places through these.

SourcePlace PlaceOf(const toml::source_region& region) {
  return {static_cast<int>(region.begin.line), static_cast<int>(region.begin.column)};
}
SourcePlace PlaceOf(const toml::node& node) { return PlaceOf(node.source()); }
SourcePlace PlaceOf(const toml::key& key) { return PlaceOf(key.source()); }

std::string TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number with a fraction";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "a list";
    default: return "a date or time";
  }
}

std::vector<std::string> DefaultKeys() {
  std::vector<std::string> keys;
  for (const DefaultSetting& row : kDefaultSettings) keys.push_back(row.manifestKey);
  return keys;
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  std::string nearest = NearestWord(word, candidates);
  return nearest.empty() ? std::string() : "did you mean '" + nearest + "'?";
}

// Why a pattern found nothing, from what its folder holds.
std::string NoMatchFix(const std::string& key, const fs::path& full) {
  fs::path folder = full.parent_path();
  if (folder.empty()) folder = ".";
  std::string shown = folder.string() + "/";
  if (folder.string().find_first_of("*?[") != std::string::npos) return {};
  std::error_code error;
  if (!fs::is_directory(folder, error)) return "there is no folder " + shown;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && entry.path().filename().string()[0] != '.')
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) return std::string("put ") + InfoForKey(key)->filesNoun + " into " + shown + " (it is empty)";
  std::string listed;
  for (size_t i = 0; i < names.size() && i < 3; ++i) listed += (i ? ", " : "") + names[i];
  if (names.size() > 3) listed += " and " + std::to_string(names.size() - 3) + " more";
  return shown + " holds " + listed + ": change the pattern to match them";
}

struct Reader {
  const std::string& file;
  Problems& problems;
  fs::path base;

  void error(const std::string& key, SourcePlace place, const std::string& reason, const std::string& fix = {}) {
    problems.add({false, file, place, key, reason, fix});
  }

  // The string at `key`, when there is one and it is valid; `limited`: a text of the
  // player's fixed 128-byte fields.
  bool text(const toml::table& table, const char* key, std::string& out, bool limited) {
    const toml::node* node = table.get(key);
    if (!node) return false;
    auto value = node->value<std::string>();
    if (!value) {
      error(key, PlaceOf(*node), "expected a string, got " + TypeName(*node), "put the text in double quotes");
      return false;
    }
    if (limited && value->size() > kTextCapacity - 1) {
      error(key, PlaceOf(*node),
            "longer than " + std::to_string(kTextCapacity - 1) + " characters (" + std::to_string(value->size()) +
                " bytes)",
            "shorten it");
      return false;
    }
    if (value->find('\0') != std::string::npos) {
      error(key, PlaceOf(*node), "contains a zero character", "remove the \\u0000");
      return false;
    }
    out = *value;
    return true;
  }

  void setting(const toml::table& table, const DefaultSetting& row, int32_t& out) {
    const toml::node* node = table.get(row.manifestKey);
    if (!node) return;
    const std::string key = std::string("defaults.") + row.manifestKey;
    if (auto flag = node->value_exact<bool>()) {
      out = *flag ? 1 : 0;
      return;
    }
    auto number = node->value_exact<int64_t>();
    if (!number) {
      error(key, PlaceOf(*node), "expected an integer or a boolean, got " + TypeName(*node),
            NoteFor(row.index).isSwitch ? "write true or false" : "write a whole number of seconds, e.g. 15");
      return;
    }
    if (*number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max()) {
      error(key, PlaceOf(*node), "out of the 32-bit range");
      return;
    }
    out = static_cast<int32_t>(*number);
  }

  void colour(const toml::table& table, const char* key, uint32_t& out) {
    std::string text;
    if (!this->text(table, key, text, false)) return;
    bool valid = text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c));
                 });
    if (!valid) {
      error(key, PlaceOf(*table.get(key)), "expected a colour as \"#RRGGBB\", got \"" + text + "\"",
            "write it as # and six hexadecimal digits, e.g. \"#000000\" for black, \"#FFFFFF\" for white");
      return;
    }
    uint32_t rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    // COLORREF: 0x00BBGGRR
    out = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  }

  void number(const toml::table& table, const char* key, int low, int high, int& out) {
    const toml::node* node = table.get(key);
    if (!node) return;
    auto value = node->value_exact<int64_t>();
    if (!value || *value < low || *value > high)
      error(key, PlaceOf(*node), "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
    else
      out = static_cast<int>(*value);
  }

  // "WIDTHxHEIGHT" or "none".
  void fit(const toml::table& table, int& width, int& height) {
    std::string text;
    if (!this->text(table, "fit", text, false)) return;
    if (text == "none") {
      width = height = 0;
      return;
    }
    unsigned w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%5ux%5u%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 65535 || h > 65535 ||
        text.find_first_not_of("0123456789x") != std::string::npos) {
      error("fit", PlaceOf(*table.get("fit")),
            "expected \"WIDTHxHEIGHT\" (such as \"1920x1080\") or \"none\", got \"" + text + "\"");
      return;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
  }

  void bitrate(const toml::table& table, int& out) {
    int value = out;
    number(table, "bitrate", 32, 320, value);
    if (value == out) return;
    if (std::find(std::begin(kMp3Bitrates), std::end(kMp3Bitrates), value) == std::end(kMp3Bitrates))
      error("bitrate", PlaceOf(*table.get("bitrate")),
            "expected an MP3 bit rate in kbit/s (32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320)");
    else
      out = value;
  }

  void files(const toml::table& table, const char* key, std::vector<std::string>& out) {
    const toml::node* node = table.get(key);
    if (!node) return;
    const toml::array* list = node->as_array();
    if (!list) {
      error(key, PlaceOf(*node), "expected a list of file names or patterns, got " + TypeName(*node),
            std::string("write it in brackets, e.g. ") + key + " = [\"" + key + "/*\"]");
      return;
    }
    for (const toml::node& item : *list) {
      auto pattern = item.value<std::string>();
      if (!pattern) {
        error(key, PlaceOf(item), "expected a list of strings, got " + TypeName(item) + " in it",
              "put each file name or pattern in double quotes");
        continue;
      }
      fs::path full = fs::path(*pattern).is_absolute() ? fs::path(*pattern) : base / *pattern;
      glob_t found{};
      int result = ::glob(full.string().c_str(), GLOB_NOSORT, nullptr, &found);
      std::vector<std::string> matches(found.gl_pathv, found.gl_pathv + found.gl_pathc);
      globfree(&found);
      if (result == GLOB_NOMATCH || (result == 0 && matches.empty())) {
        bool isPattern = pattern->find_first_of("*?[") != std::string::npos;
        if (isPattern)
          error(key, PlaceOf(item), "'" + *pattern + "' matches no file", NoMatchFix(key, full));
        else
          error(key, PlaceOf(item), full.string() + ": no such file",
                "paths are relative to the manifest's folder" +
                    (base.empty() ? std::string() : ", " + base.string() + "/"));
        continue;
      }
      if (result != 0) {
        error(key, PlaceOf(item), "cannot read the folders of '" + *pattern + "'");
        continue;
      }
      std::sort(matches.begin(), matches.end());
      out.insert(out.end(), matches.begin(), matches.end());
    }
  }

  void unknownKey(const std::string& table, const std::string& key, SourcePlace place) {
    const std::vector<std::string> defaults = DefaultKeys();
    std::string fix;
    if (table.empty() && Contains(defaults, key))
      fix = "it belongs in the [defaults] table: move it below the [defaults] line";
    else if (!table.empty() && Contains(kManifestKeys, key))
      fix = "'" + key + "' belongs above the [defaults] line: every key after a [table] line belongs to that table";
    else
      fix = DidYouMean(key, table.empty() ? kManifestKeys : defaults);
    error(table.empty() ? key : table + "." + key, place, "unknown key", fix);
  }
};

}  // namespace

std::optional<Manifest> ReadManifest(const std::string& path, Problems& problems) {
  std::error_code error;
  if (!fs::exists(path, error)) {
    problems.error(path, "no such file", "kaleidra init FOLDER writes a starter manifest, FOLDER/saver.toml");
    return std::nullopt;
  }
  if (fs::is_directory(path, error)) {
    problems.error(path, "is a folder, not a manifest", "name the manifest file, e.g. " + path + "/saver.toml");
    return std::nullopt;
  }

  toml::table table;
  try {
    table = toml::parse_file(path);
  } catch (const toml::parse_error& failure) {
    problems.add(
        {false, path, PlaceOf(failure.source()), {}, "not valid TOML: " + std::string(failure.description()), {}});
    return std::nullopt;
  }

  Manifest manifest;
  manifest.path = path;
  // Empty for a manifest in the current folder, so that its files are named as written.
  const fs::path base = fs::path(path).parent_path();
  Reader read{path, problems, base};

  for (const auto& [key, node] : table)
    if (!Contains(kManifestKeys, std::string(key.str()))) read.unknownKey({}, std::string(key.str()), PlaceOf(key));

  PackageInput& texts = manifest.texts;
  read.text(table, "title", texts.title, true);
  read.text(table, "about1", texts.about1, true);
  read.text(table, "about2", texts.about2, true);
  std::string readme;
  if (read.text(table, "readme", readme, false) && !readme.empty()) {
    manifest.readmePath = (fs::path(readme).is_absolute() ? fs::path(readme) : base / readme).string();
    manifest.readmePlace = PlaceOf(*table.get("readme"));
  }
  texts.hasLink = read.text(table, "link", texts.link, false);
  read.colour(table, "background", texts.background);
  read.fit(table, manifest.media.fitWidth, manifest.media.fitHeight);
  read.number(table, "quality", 1, 100, manifest.media.quality);
  read.bitrate(table, manifest.media.bitrate);
  manifest.media.background = texts.background;

  const toml::node* nameNode = table.get("name");
  if (read.text(table, "name", texts.name, true)) {
    if (texts.name.empty()) {
      read.error("name", PlaceOf(*nameNode), "is empty", "write the saver's name between the quotes");
    } else if (texts.name.find_first_of("\\/:*?\"<>|") != std::string::npos) {
      // The name becomes a registry key and the installed file's name.
      read.error("name", PlaceOf(*nameNode), "may not contain any of \\ / : * ? \" < > |",
                 "it names the installed file and the settings' registry key: leave them out");
    }
  } else if (!nameNode) {
    read.error("name", {}, "is missing: every saver needs a name", "add a line such as name = \"Meadow\" at the top");
  }
  if (texts.title.empty()) texts.title = texts.name;

  if (const toml::node* node = table.get("defaults")) {
    if (const toml::table* defaults = node->as_table()) {
      for (const auto& [key, value] : *defaults)
        if (!DefaultForManifestKey(std::string(key.str()).c_str()))
          read.unknownKey("defaults", std::string(key.str()), PlaceOf(key));
      for (const DefaultSetting& row : kDefaultSettings) read.setting(*defaults, row, texts.defaults[row.index]);
    } else {
      read.error("defaults", PlaceOf(*node), "expected a table, got " + TypeName(*node),
                 "write the defaults below a line [defaults]");
    }
  }

  read.files(table, "pictures", manifest.pictures);
  read.files(table, "sounds", manifest.sounds);
  read.files(table, "music", manifest.music);
  read.files(table, "tracks", manifest.tracks);
  return manifest;
}

std::optional<Manifest> ReadManifest(const std::string& path, std::string& error) {
  Problems problems;
  std::optional<Manifest> manifest = ReadManifest(path, problems);
  for (const Problem& problem : problems.list())
    if (!problem.warning) {
      error = FormatProblem(problem);
      return std::nullopt;
    }
  return manifest;
}

}  // namespace kaleidra::tools
