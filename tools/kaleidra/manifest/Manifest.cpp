/*
 * Reads a TOML manifest into a Manifest: the package's texts, colours and defaults, the media
 * options, and the paths its file patterns match. ReadManifest() parses the file, and a Reader
 * then takes the keys in turn, adding problems rather than stopping, so that one run can report
 * several. Package texts go in two stages: packageText() stores the UTF-8 and remembers where it
 * lies, and convertTexts() later turns them together into the code page. The order matters,
 * because the link and name checks look at the UTF-8 while an absent title takes the converted
 * name.
 */
#include "tools/kaleidra/manifest/Manifest.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>

#include "core/Defaults.h"
#include "core/Package.h"
#include "core/SaverFileName.h"
#include "core/TomlText.h"
#include "core/WebAddress.h"
#include "platform/CodePage.h"
#include "tools/kaleidra/common/FileBytes.h"
#include "tools/kaleidra/manifest/CodePageTexts.h"
#include "tools/kaleidra/manifest/ManifestText.h"
#include "tools/kaleidra/media/MediaKinds.h"

namespace kaleidra::tools {

// The keys allowed above [defaults], also the candidates for spelling hints. A key that
// ReadManifest() reads but that is not listed here would be reported as unknown.
const std::vector<std::string> kManifestKeys = {"name",   "title",   "about1",   "about2",   "readme",
                                                "link",   "codepage", "background", "fit",  "quality",
                                                "bitrate", "keep_metadata", "pictures", "sounds",  "music",
                                                "tracks", "defaults"};

namespace {

namespace fs = std::filesystem;

// The TOML library's tables and values, and where they stand, as the reader sees them.
using Value = TomlValue;
using Table = TomlTable;
const Value* Find(const Table& table, const char* key) { return FindToml(table, key); }
SourcePlace Place(TomlPlace place) { return {place.line, place.column}; }
SourcePlace PlaceOf(const Value& value) { return Place(kaleidra::PlaceOf(value)); }
SourcePlace PlaceOf(const std::string& key, const Value& value) { return Place(kaleidra::PlaceOf(key, value)); }
std::string TypeName(const Value& value) { return TomlTypeName(value); }

std::vector<std::string> DefaultKeys() {
  std::vector<std::string> keys;
  for (const DefaultSetting& row : kDefaultSettings) keys.push_back(row.manifestKey);
  return keys;
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Gives an empty fix when no candidate is near enough, so the problem stands without a hint.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  std::string nearest = NearestWord(word, candidates);
  return nearest.empty() ? std::string() : "did you mean '" + nearest + "'?";
}

// Why a pattern found nothing, from what its folder holds.
std::string NoMatchFix(const std::string& key, const fs::path& full) {
  fs::path folder = full.parent_path();
  // A bare pattern read against an empty base has no parent folder; "." lets the checks below look
  // in the working folder.
  if (folder.empty()) folder = ".";
  std::string shown = folder.string() + "/";
  // With a wildcard in the folder part there is no single folder to list, so no fix is offered.
  if (folder.string().find_first_of("*?[") != std::string::npos) return {};
  std::error_code error;
  if (!fs::is_directory(folder, error)) return "there is no folder " + shown;
  std::vector<std::string> names;
  // Hidden files are left out, as a leading * in a pattern does not match them either. A folder
  // that holds only hidden files or subfolders is therefore called empty.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && entry.path().filename().string()[0] != '.')
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) return std::string("put ") + InfoForKey(key)->filesNoun + " into " + shown + " (it is empty)";
  std::string listed;
  // Names at most three files: five files a to e give "a, b, c and 2 more".
  for (size_t i = 0; i < names.size() && i < 3; ++i) listed += (i ? ", " : "") + names[i];
  if (names.size() > 3) listed += " and " + std::to_string(names.size() - 3) + " more";
  return shown + " holds " + listed + ": change the pattern to match them";
}

// Reads single keys of a parsed table and records what is wrong with them. The methods for one
// value leave their output untouched when the key is absent or its value is refused, so the value
// already in the Manifest stays as the default. The file name and the problem list are held by
// reference and must outlive the Reader.
struct Reader {
  const std::string& file;
  Problems& problems;
  fs::path base;

  void error(const std::string& key, SourcePlace place, const std::string& reason, const std::string& fix = {}) {
    problems.add({false, file, place, key, reason, fix});
  }

  // A text that goes into the package, read as UTF-8 and converted into the code page
  // once every text is read.
  struct PackageText {
    const char* key;
    SourcePlace place;
    // Written again by convertTexts(), so the string must stay where it is until then;
    // ReadManifest() points these into its own manifest.
    std::string* out;
    bool limited;  // one of the player's fixed 128-byte fields
  };
  std::vector<PackageText> packageTexts;

  // The string at `key`, when there is one and it is valid.
  bool text(const Table& table, const char* key, std::string& out) {
    const Value* node = Find(table, key);
    if (!node) return false;
    const std::string* value = node->is_string() ? &node->as_string().str : nullptr;
    if (!value) {
      error(key, PlaceOf(*node), "expected a string, got " + TypeName(*node), "put the text in double quotes");
      return false;
    }
    if (value->find('\0') != std::string::npos) {
      error(key, PlaceOf(*node), "contains a zero character", "remove the \\u0000");
      return false;
    }
    out = *value;
    return true;
  }

  // A text for the package: read now, converted by convertTexts().
  bool packageText(const Table& table, const char* key, std::string& out, bool limited) {
    if (!text(table, key, out)) return false;
    // Remembered only when the text is valid, so convertTexts() meets no absent or refused key.
    packageTexts.push_back({key, PlaceOf(*Find(table, key)), &out, limited});
    return true;
  }

  // The Windows code page of the texts; false when the key is there and not one.
  bool codePage(const Table& table, int& out) {
    const Value* node = Find(table, "codepage");
    // An absent key is no error: the code page already in out is kept and counts as known.
    if (!node) return true;
    const int64_t* number = node->is_integer() ? &node->as_integer() : nullptr;
    if (!number) {
      error("codepage", PlaceOf(*node), "expected the number of a Windows code page, got " + TypeName(*node),
            "write the number without quotes, e.g. codepage = 1250");
      return false;
    }
    // The range is checked before the casts to int: 4294968548 is 2^32 + 1252 and could otherwise
    // narrow to 1252 and pass.
    if (*number < 0 || *number > 65535 || !platform::FindWindowsCodePage(static_cast<int>(*number)) ||
        !platform::CanConvertCodePage(static_cast<int>(*number))) {
      error("codepage", PlaceOf(*node), std::to_string(*number) + " is not a single-byte Windows code page the builder converts to",
            "one of " + CodePageList());
      return false;
    }
    out = static_cast<int>(*number);
    return true;
  }

  // Every package text into the code page, each checked against the player's fields.
  void convertTexts(int codePage, std::vector<std::string>& utf8Texts) {
    // A loop of its own, because the next one overwrites the texts in place: MissingFix() needs
    // the UTF-8 of them all, also when the first one fails.
    for (const PackageText& text : packageTexts) utf8Texts.push_back(*text.out);
    for (const PackageText& text : packageTexts) {
      // A copy, since the missing offsets count bytes of the UTF-8 and the original is replaced
      // below.
      const std::string utf8 = *text.out;
      CodePageText converted = ToCodePage(codePage, utf8);
      *text.out = converted.bytes;
      if (!converted.ok()) {
        const std::string where = "character " + std::to_string(CharacterNumber(utf8, converted.missing.front()));
        error(text.key, text.place, MissingReason(codePage, converted, utf8, where),
              MissingFix(utf8, converted, utf8Texts));
      } else if (text.limited && converted.bytes.size() > kTextCapacity - 1) {
        // The size is that of the converted bytes: 60 letters of two UTF-8 bytes each count as 60
        // here, not 120. A text with missing characters is not measured, as its converted form is
        // incomplete.
        error(text.key, text.place,
              "longer than " + std::to_string(kTextCapacity - 1) + " characters (" +
                  std::to_string(converted.bytes.size()) + " bytes)",
              "shorten it");
      }
    }
  }

  void setting(const Table& table, const DefaultSetting& row, int32_t& out) {
    const Value* node = Find(table, row.manifestKey);
    if (!node) return;
    const std::string key = std::string("defaults.") + row.manifestKey;
    // true is stored as 1 and false as 0. Both booleans and integers are taken for any row;
    // isSwitch chooses only the wording of the fix.
    if (node->is_boolean()) {
      out = node->as_boolean() ? 1 : 0;
      return;
    }
    const int64_t* number = node->is_integer() ? &node->as_integer() : nullptr;
    if (!number) {
      error(key, PlaceOf(*node), "expected an integer or a boolean, got " + TypeName(*node),
            NoteFor(row.index).isSwitch ? "write true or false" : "write a whole number of seconds, e.g. 15");
      return;
    }
    // Checked in 64 bits before the cast, which would turn 4294967296 into 0.
    if (*number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max()) {
      error(key, PlaceOf(*node), "out of the 32-bit range");
      return;
    }
    out = static_cast<int32_t>(*number);
  }

  void colour(const Table& table, const char* key, uint32_t& out) {
    std::string text;
    if (!this->text(table, key, text)) return;
    // The length test comes first, so text[0] exists, and six hexadecimal digits are sure to be
    // within what stoul accepts without throwing.
    bool valid = text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c));
                 });
    if (!valid) {
      error(key, PlaceOf(*Find(table, key)), "expected a colour as \"#RRGGBB\", got \"" + text + "\"",
            "write it as # and six hexadecimal digits, e.g. \"#000000\" for black, \"#FFFFFF\" for white");
      return;
    }
    // "#FF8000" is read as 0xFF8000; swapping the red and blue bytes gives 0x000080FF.
    uint32_t rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    // COLORREF: 0x00BBGGRR
    out = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  }

  // Both limits are allowed. The comparison is made in 64 bits, so a huge number is refused before
  // it could be narrowed.
  void number(const Table& table, const char* key, int low, int high, int& out) {
    const Value* node = Find(table, key);
    if (!node) return;
    const int64_t* value = node->is_integer() ? &node->as_integer() : nullptr;
    if (!value || *value < low || *value > high)
      error(key, PlaceOf(*node), "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
    else
      out = static_cast<int>(*value);
  }

  void flag(const Table& table, const char* key, bool& out) {
    const Value* node = Find(table, key);
    if (!node) return;
    if (node->is_boolean())
      out = node->as_boolean();
    else
      error(key, PlaceOf(*node), "expected true or false, got " + TypeName(*node), "write true or false");
  }

  // "WIDTHxHEIGHT" or "none".
  void fit(const Table& table, int& width, int& height) {
    std::string text;
    if (!this->text(table, "fit", text)) return;
    if (text == "none") {
      // Zero by zero stands for no fitting; it cannot come from a written size, whose sides must
      // be at least 1.
      width = height = 0;
      return;
    }
    unsigned w = 0, h = 0;
    char tail = 0;
    // The %c catches a tail: "1920x1080p" converts three items, not two. Five digits at most keep
    // the numbers from overflowing, so "123456x10" stops at the 6. As %u also accepts blanks and
    // signs, the last test refuses whatever is not a digit or x.
    if (std::sscanf(text.c_str(), "%5ux%5u%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 65535 || h > 65535 ||
        text.find_first_not_of("0123456789x") != std::string::npos) {
      error("fit", PlaceOf(*Find(table, "fit")),
            "expected \"WIDTHxHEIGHT\" (such as \"1920x1080\") or \"none\", got \"" + text + "\"");
      return;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
  }

  void bitrate(const Table& table, int& out) {
    // Starts as the present value, so an absent key, or one number() has already reported, ends at
    // the comparison below without a second problem. 100 is within 32 to 320 but not an MP3 rate,
    // and is refused by the table.
    int value = out;
    number(table, "bitrate", 32, 320, value);
    if (value == out) return;
    if (std::find(std::begin(kMp3Bitrates), std::end(kMp3Bitrates), value) == std::end(kMp3Bitrates))
      error("bitrate", PlaceOf(*Find(table, "bitrate")),
            "expected an MP3 bit rate in kbit/s (32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320)");
    else
      out = value;
  }

  void files(const Table& table, const char* key, std::vector<std::string>& out) {
    const Value* node = Find(table, key);
    if (!node) return;
    if (!node->is_array()) {
      error(key, PlaceOf(*node), "expected a list of file names or patterns, got " + TypeName(*node),
            std::string("write it in brackets, e.g. ") + key + " = [\"" + key + "/*\"]");
      return;
    }
    for (const Value& item : node->as_array()) {
      const std::string* pattern = item.is_string() ? &item.as_string().str : nullptr;
      if (!pattern) {
        error(key, PlaceOf(item), "expected a list of strings, got " + TypeName(item) + " in it",
              "put each file name or pattern in double quotes");
        // A bad item is skipped and the rest still read, so each gets its own problem and the good
        // ones are kept.
        continue;
      }
      // Relative patterns start from the manifest's folder, not the working folder.
      fs::path full = fs::path(*pattern).is_absolute() ? fs::path(*pattern) : base / *pattern;
      glob_t found{};
      int result = ::glob(full.string().c_str(), GLOB_NOSORT, nullptr, &found);
      // Copied before globfree() releases the names. The zeroed glob_t makes this an empty list
      // when nothing matched.
      std::vector<std::string> matches(found.gl_pathv, found.gl_pathv + found.gl_pathc);
      globfree(&found);
      if (result == GLOB_NOMATCH || (result == 0 && matches.empty())) {
        // Plain names go through glob too, so a missing file also ends here; it is told apart by
        // having none of *, ? and [.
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
      // Sorted by byte value within one item, so "p10.jpg" comes before "p2.jpg". The items keep
      // their order in the manifest, and a file matched by two of them is listed twice.
      std::sort(matches.begin(), matches.end());
      out.insert(out.end(), matches.begin(), matches.end());
    }
  }

  // An empty table name means the top level. A key that is right but in the wrong table is looked
  // for before a misspelling: title under [defaults] is reported as "defaults.title" with advice
  // to move it, while "titel" would go to the spelling hint.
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

// Gives nothing only when the file cannot be read or parsed. After any later problem it still
// returns a Manifest, with the refused values left out, so a caller must look through problems
// before using it.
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

  Bytes bytes;
  std::string why;
  if (!ReadWholeFile(path, bytes, why)) {
    problems.error(path, why);
    return std::nullopt;
  }
  Table table;
  TomlFailure failure;
  if (!ParseToml(bytes, path, "manifest", table, failure)) {
    problems.add({false, path, Place(failure.place), {}, failure.reason, failure.fix});
    return std::nullopt;
  }

  Manifest manifest;
  manifest.path = path;
  // Empty for a manifest in the current folder, so that its files are named as written.
  const fs::path base = fs::path(path).parent_path();
  // The empty list is packageTexts, filled as the texts are read.
  Reader read{path, problems, base, {}};

  for (const auto& [key, node] : table)
    if (!Contains(kManifestKeys, key)) read.unknownKey({}, key, PlaceOf(key, node));

  PackageInput& package = manifest.package;
  // Read before the texts, though used only after them: convertTexts() needs it, and an invalid
  // one is remembered so as to skip the conversion.
  const bool codePageKnown = read.codePage(table, package.codePage);
  const bool hasTitle = read.packageText(table, "title", package.title, true);
  read.packageText(table, "about1", package.about1, true);
  read.packageText(table, "about2", package.about2, true);
  std::string readme;
  // An empty readme counts as none. Only its path and place are kept here; the file itself is not
  // opened.
  if (read.text(table, "readme", readme) && !readme.empty()) {
    manifest.readmePath = (fs::path(readme).is_absolute() ? fs::path(readme) : base / readme).string();
    manifest.readmePlace = PlaceOf(*Find(table, "readme"));
  }
  package.hasLink = read.packageText(table, "link", package.link, false);
  // An empty link stands for the builder's home page; any other is opened by the shell,
  // which runs programs and opens files as readily as web pages.
  if (package.hasLink && !package.link.empty()) {
    // Looks at the UTF-8 as written, since the conversion comes later.
    switch (CheckWebAddress(package.link.c_str())) {
      case WebAddressVerdict::Web: break;
      case WebAddressVerdict::OtherScheme:
        read.error("link", PlaceOf(*Find(table, "link")), "only http and https addresses are opened",
                   "write the web page's whole address, e.g. \"https://example.org/\"");
        break;
      case WebAddressVerdict::BadCharacter:
        read.error("link", PlaceOf(*Find(table, "link")),
                   "contains a blank, a double quote or a control character, which no web address holds",
                   "write them as %20, %22, ... as in the browser's address bar");
        break;
    }
  }
  read.colour(table, "background", package.background);
  read.fit(table, manifest.media.fitWidth, manifest.media.fitHeight);
  read.number(table, "quality", kLowestQuality, kHighestQuality, manifest.media.quality);
  read.bitrate(table, manifest.media.bitrate);
  read.flag(table, "keep_metadata", manifest.media.keepMetadata);
  // Must follow the reading of the colour, so that the media get the same background as the
  // package.
  manifest.media.background = package.background;

  // Kept to tell an absent name from a refused one, which text() has already reported: "is
  // missing" is added only when there is no node.
  const Value* nameNode = Find(table, "name");
  if (read.packageText(table, "name", package.name, true)) {
    if (package.name.empty()) {
      read.error("name", PlaceOf(*nameNode), "is empty", "write the saver's name between the quotes");
    } else if (const SaverNameVerdict verdict = CheckSaverName(package.name.c_str()); verdict != SAVER_NAME_USABLE) {
      // The same rule as the installer's, the uninstaller's and the Linux player's: a name
      // they refuse would give a saver that cannot be installed.
      read.error("name", PlaceOf(*nameNode), SaverNameVerdictText(verdict),
                 "the name becomes the installed file NAME.scr in the Windows directory, its uninstall entry and "
                 "the settings' key: choose one Windows can use as a file name");
    }
  } else if (!nameNode) {
    read.error("name", {}, "is missing: every saver needs a name", "add a line such as name = \"Meadow\" at the top");
  }
  // Comes after the last packageText(), or a text would stay in UTF-8. With an unknown code page
  // the texts are left alone, as complaints about missing characters would rest on a code page the
  // manifest did not ask for.
  if (codePageKnown) read.convertTexts(package.codePage, manifest.textsUtf8);
  // After the conversion, so that the title takes over the name's converted bytes; an empty title
  // counts as none.
  if (!hasTitle || package.title.empty()) package.title = package.name;

  if (const Value* node = Find(table, "defaults")) {
    if (const Table* defaults = node->is_table() ? &node->as_table() : nullptr) {
      // The first loop goes through the file's keys to find unknown ones, the second through the
      // known rows to read their values; row.index says which slot of the package's defaults each
      // one fills.
      for (const auto& [key, value] : *defaults)
        if (!DefaultForManifestKey(key.c_str())) read.unknownKey("defaults", key, PlaceOf(key, value));
      for (const DefaultSetting& row : kDefaultSettings) read.setting(*defaults, row, package.defaults[row.index]);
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

// For callers that want a single message: the first problem that is not a warning is formatted
// into error and the manifest withheld. Warnings alone are dropped, and error is then left
// untouched.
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
