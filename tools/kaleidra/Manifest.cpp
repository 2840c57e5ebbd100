#include "tools/kaleidra/Manifest.h"

#include <glob.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <limits>
#include <set>

#include <toml++/toml.h>

#include "core/Defaults.h"
#include "core/Package.h"

namespace kaleidra::tools {
namespace {

namespace fs = std::filesystem;

struct Reader {
  const std::string& file;
  std::string& error;

  bool fail(const std::string& key, const std::string& why) {
    error = file + ": " + (key.empty() ? "" : "key '" + key + "': ") + why;
    return false;
  }

  bool text(const toml::table& table, const char* key, std::string& out, bool limited) {
    const toml::node* node = table.get(key);
    if (!node) return true;
    auto value = node->value<std::string>();
    if (!value) return fail(key, "expected a string");
    if (limited && value->size() > kTextCapacity - 1)
      return fail(key, "longer than " + std::to_string(kTextCapacity - 1) + " characters");
    if (value->find('\0') != std::string::npos) return fail(key, "contains a zero character");
    out = *value;
    return true;
  }

  bool setting(const toml::table& table, const char* key, int32_t& out) {
    const toml::node* node = table.get(key);
    if (!node) return true;
    if (auto flag = node->value_exact<bool>()) {
      out = *flag ? 1 : 0;
      return true;
    }
    auto number = node->value_exact<int64_t>();
    if (!number) return fail(std::string("defaults.") + key, "expected an integer or a boolean");
    if (*number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max())
      return fail(std::string("defaults.") + key, "out of the 32-bit range");
    out = static_cast<int32_t>(*number);
    return true;
  }

  bool colour(const toml::table& table, const char* key, uint32_t& out) {
    std::string text;
    if (!this->text(table, key, text, false)) return false;
    if (text.empty()) return true;
    bool valid = text.size() == 7 && text[0] == '#' &&
                 std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!valid) return fail(key, "expected a colour as \"#RRGGBB\", got \"" + text + "\"");
    uint32_t rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    // COLORREF: 0x00BBGGRR
    out = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    return true;
  }

  bool number(const toml::table& table, const char* key, int low, int high, int& out) {
    const toml::node* node = table.get(key);
    if (!node) return true;
    auto value = node->value_exact<int64_t>();
    if (!value || *value < low || *value > high)
      return fail(key, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
    out = static_cast<int>(*value);
    return true;
  }

  // "WIDTHxHEIGHT" or "none".
  bool fit(const toml::table& table, int& width, int& height) {
    std::string text;
    if (!this->text(table, "fit", text, false)) return false;
    if (!table.contains("fit")) return true;
    if (text == "none") {
      width = height = 0;
      return true;
    }
    unsigned w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%5ux%5u%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 65535 || h > 65535 ||
        text.find_first_not_of("0123456789x") != std::string::npos)
      return fail("fit", "expected \"WIDTHxHEIGHT\" (such as \"1920x1080\") or \"none\", got \"" + text + "\"");
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
  }

  bool bitrate(const toml::table& table, int& out) {
    int value = out;
    if (!number(table, "bitrate", 32, 320, value)) return false;
    if (std::find(std::begin(kMp3Bitrates), std::end(kMp3Bitrates), value) == std::end(kMp3Bitrates))
      return fail("bitrate", "expected an MP3 bit rate in kbit/s (32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320)");
    out = value;
    return true;
  }

  bool files(const toml::table& table, const char* key, const fs::path& base, std::vector<std::string>& out) {
    const toml::node* node = table.get(key);
    if (!node) return true;
    const toml::array* list = node->as_array();
    if (!list) return fail(key, "expected a list of file names or patterns");
    for (const toml::node& item : *list) {
      auto pattern = item.value<std::string>();
      if (!pattern) return fail(key, "expected a list of strings");
      fs::path full = fs::path(*pattern).is_absolute() ? fs::path(*pattern) : base / *pattern;
      glob_t found{};
      int result = ::glob(full.string().c_str(), GLOB_NOSORT, nullptr, &found);
      std::vector<std::string> matches(found.gl_pathv, found.gl_pathv + found.gl_pathc);
      globfree(&found);
      if (result == GLOB_NOMATCH || matches.empty()) {
        bool isPattern = pattern->find_first_of("*?[") != std::string::npos;
        return fail(key, isPattern ? "'" + *pattern + "' matches no file" : full.string() + ": no such file");
      }
      if (result != 0) return fail(key, "cannot read the folders of '" + *pattern + "'");
      std::sort(matches.begin(), matches.end());
      out.insert(out.end(), matches.begin(), matches.end());
    }
    return true;
  }
};

const std::set<std::string> kTopKeys = {"name", "title", "about1", "about2", "readme", "link",
                                         "background", "pictures", "sounds", "music", "tracks", "defaults",
                                         "fit", "quality", "bitrate"};

}  // namespace

std::optional<Manifest> ReadManifest(const std::string& path, std::string& error) {
  toml::table table;
  try {
    table = toml::parse_file(path);
  } catch (const toml::parse_error& failure) {
    const auto& where = failure.source().begin;
    error = path + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": " +
            std::string(failure.description());
    return std::nullopt;
  }

  Reader read{path, error};
  for (const auto& [key, node] : table)
    if (!kTopKeys.count(std::string(key.str()))) {
      read.fail(std::string(key.str()), "unknown key");
      return std::nullopt;
    }

  Manifest manifest;
  manifest.path = path;
  PackageInput& texts = manifest.texts;
  fs::path base = fs::path(path).parent_path();
  if (base.empty()) base = ".";

  std::string readme, link;
  bool ok = read.text(table, "name", texts.name, true) && read.text(table, "title", texts.title, true) &&
            read.text(table, "about1", texts.about1, true) && read.text(table, "about2", texts.about2, true) &&
            read.text(table, "readme", readme, false) && read.text(table, "link", link, false) &&
            read.colour(table, "background", texts.background) &&
            read.fit(table, manifest.media.fitWidth, manifest.media.fitHeight) &&
            read.number(table, "quality", 1, 100, manifest.media.quality) && read.bitrate(table, manifest.media.bitrate);
  if (!ok) return std::nullopt;
  manifest.media.background = texts.background;

  if (texts.name.empty()) {
    read.fail("name", table.contains("name") ? "is empty" : "is missing: every saver needs a name");
    return std::nullopt;
  }
  // The name becomes a registry key and the installed file's name.
  if (texts.name.find_first_of("\\/:*?\"<>|") != std::string::npos) {
    read.fail("name", "may not contain any of \\ / : * ? \" < > |");
    return std::nullopt;
  }
  if (texts.title.empty()) texts.title = texts.name;
  if (!readme.empty()) manifest.readmePath = (fs::path(readme).is_absolute() ? fs::path(readme) : base / readme).string();
  texts.hasLink = table.contains("link");
  texts.link = link;

  if (const toml::node* node = table.get("defaults")) {
    const toml::table* defaults = node->as_table();
    if (!defaults) {
      read.fail("defaults", "expected a table");
      return std::nullopt;
    }
    for (const auto& [key, value] : *defaults)
      if (!DefaultForManifestKey(std::string(key.str()).c_str())) {
        read.fail("defaults." + std::string(key.str()), "unknown key");
        return std::nullopt;
      }
    for (const DefaultSetting& row : kDefaultSettings)
      if (!read.setting(*defaults, row.manifestKey, texts.defaults[row.index])) return std::nullopt;
  }

  ok = read.files(table, "pictures", base, manifest.pictures) && read.files(table, "sounds", base, manifest.sounds) &&
       read.files(table, "music", base, manifest.music) && read.files(table, "tracks", base, manifest.tracks);
  if (!ok) return std::nullopt;
  return manifest;
}

}  // namespace kaleidra::tools
