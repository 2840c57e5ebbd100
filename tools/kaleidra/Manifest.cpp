/*
 * Turns a TOML manifest into a Manifest and collects what is wrong with it as Problems with line
 * and column. ReadManifest loads the bytes, checks them for UTF-8 and for the parser's limits, and
 * only then lets toml11 parse them; a failure in these stages ends the reading. After that a
 * Reader takes the keys one by one, and a bad value is reported while the rest is still read, so
 * one run can show several mistakes. The Reader methods share the Problems list and the manifest's
 * folder, against which relative paths are resolved. The second ReadManifest reduces the list to
 * its first error.
 */
#include "tools/kaleidra/Manifest.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>

#include <toml.hpp>

#include "core/Defaults.h"
#include "core/Package.h"
#include "tools/kaleidra/FileBytes.h"
#include "tools/kaleidra/ManifestText.h"
#include "tools/kaleidra/MediaKinds.h"

namespace kaleidra::tools {

// A new top-level key must be added here as well as read in ReadManifest, or it is reported as
// unknown. The list also supplies the spelling suggestions and tells when a key has slipped below
// the [defaults] line.
const std::vector<std::string> kManifestKeys = {"name",   "title",   "about1",   "about2", "readme",
                                                "link",   "background", "fit",    "quality", "bitrate",
                                                "keep_metadata",
                                                "pictures", "sounds", "music",  "tracks",  "defaults"};

namespace {

namespace fs = std::filesystem;

// The TOML library (toml11): parsing, the type of a value, where a key or value stands.
// The rest of the reader sees tables, values and places through these. Tables keep their
// keys in name order, so that problems come in the same order every time.
using Value = toml::basic_value<toml::discard_comments, std::map, std::vector>;
using Table = Value::table_type;

// The pointer leads into the table itself, so it holds only as long as the table lives unchanged.
// Null means that the key is absent, which the callers treat as "keep the default".
const Value* Find(const Table& table, const char* key) {
  auto found = table.find(key);
  return found == table.end() ? nullptr : &found->second;
}

SourcePlace PlaceOf(const Value& value) {
  const toml::source_location where = value.location();
  return {static_cast<int>(where.line()), static_cast<int>(where.column())};
}

// The parser keeps no place for keys: the key is looked for on its value's line, before
// the value (a table's key in its [header]).
SourcePlace PlaceOf(const std::string& key, const Value& value) {
  // With quality = 90 the value stands at column 11, so the backward search starts at offset 10,
  // finds the key at offset 0 and gives column 1. Searching backwards picks the occurrence nearest
  // to the value. If the line does not hold the key as spelled, the value's own column stays.
  const toml::source_location where = value.location();
  SourcePlace place{static_cast<int>(where.line()), static_cast<int>(where.column())};
  const std::string& line = where.line_str();
  const size_t before = where.column() > 0 ? where.column() - 1 : 0;
  size_t at = line.rfind(key, before);
  if (at == std::string::npos) at = line.find(key);
  if (at != std::string::npos) place.column = static_cast<int>(at) + 1;
  return place;
}

// The phrases carry their article because the messages put them straight after "got".
std::string TypeName(const Value& value) {
  switch (value.type()) {
    case toml::value_t::string: return "a string";
    case toml::value_t::integer: return "an integer";
    case toml::value_t::floating: return "a number with a fraction";
    case toml::value_t::boolean: return "a boolean";
    case toml::value_t::table: return "a table";
    case toml::value_t::array: return "a list";
    default: return "a date or time";
  }
}

// Where a text stops being UTF-8: the offset of the first byte that is not, with its line
// and column (in characters, from 1). The TOML parser takes any byte above 0x7F inside
// strings and comments; the format does not.
bool FindInvalidUtf8(const Bytes& text, size_t& at, size_t& line, size_t& column) {
  static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};  // below: overlong
  line = 1;
  column = 1;
  for (at = 0; at < text.size();) {
    const uint8_t lead = text[at];
    // The lead byte's high bits give the length; 0 stands for a byte that cannot start a
    // character, such as a stray continuation byte. The next test also catches a sequence cut off
    // by the end of the text, before the loop reads past it.
    const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || length > text.size() - at) return true;
    // The mask keeps the payload bits of the lead byte. For 0xC3 0xA9 the length is 2, the mask
    // 0x1F and the start value 3; the second byte makes it 3 << 6 | 0x29 = 0xE9.
    uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((text[at + k] & 0xC0) != 0x80) return true;
      code = code << 6 | (text[at + k] & 0x3F);
    }
    // Well-formed bits can still be invalid: 0xC0 0x80 decodes to 0, below the 0x80 that needs two
    // bytes, and UTF-8 excludes surrogates and codes above 0x10FFFF.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return true;
    if (lead == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    at += length;
  }
  return false;
}

// Limits that keep the TOML parser (toml11 3.7) within bounds, checked before it runs. It
// recurses once per level of nested arrays and inline tables and once per part of a dotted
// key (a thousand levels overflow the stack under the sanitizers); and for every value it
// looks over the value's whole line for comments, so its time grows with the values on a
// line times the line's length (40 000 values on one 80 KB line take seconds). A manifest
// needs two levels, no dotted keys and a few kilobytes; a list of 2048 file names on one
// line costs a third of the budget.
constexpr size_t kLargestManifest = 256 * 1024;
// Both limits are inclusive: the 32nd level or dot passes and the 33rd is refused.
constexpr int kDeepestNesting = 32;
constexpr int kMostDotsOnALine = 32;
// The unit is values times bytes, summed over the lines: 134 217 728 in all. A line of 10 000
// bytes with one equals sign and 1000 commas counts as 1002 values and costs 10 020 000.
constexpr uint64_t kLineScanBudget = uint64_t{1} << 27;
// The parser adds up a binary integer's digits in a signed 64-bit number that doubles for
// each digit; at the 63rd it overflows (undefined behaviour; found by fuzzing).
constexpr int kMostBinaryDigits = 62;

// Why the text breaks a limit, and the first place where it does; empty when it keeps
// them all. Brackets, braces, dots and separators count outside strings and comments, as
// TOML reads them.
std::string FindBrokenLimit(const Bytes& text, SourcePlace& place) {
  // The place is left as the caller set it, since a size has no line of its own.
  if (text.size() > kLargestManifest)
    return "larger than " + std::to_string(kLargestManifest / 1024) + " KiB, more than any manifest needs";
  // This is a small scanner beside the real parser: it follows only strings, comments and nesting.
  // Malformed text that keeps the limits passes through, and the parser reports it.
  enum class In { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Code;
  auto at = [&text](size_t i, const char* word) {
    return text.size() - i >= std::strlen(word) && std::memcmp(&text[i], word, std::strlen(word)) == 0;
  };
  // Sets the place and returns an empty string, so that a return statement can fix the place and
  // append its reason in one expression.
  auto where = [&place](size_t line, size_t column) {
    place = {static_cast<int>(line), static_cast<int>(column)};
    return std::string();
  };
  size_t line = 1, lineStart = 0;
  int depth = 0, dots = 0;
  // Starts at 1 so that a line without separators still costs its own length.
  uint64_t values = 1, scanned = 0;
  // The loop runs one step past the last byte so that a final line without a newline is charged
  // too; the branch below handles that step and continues before text[i] is read.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      scanned += values * (i - lineStart);
      if (scanned > kLineScanBudget)
        return where(line, 1) + "too many values on too long lines for the TOML parser (write long lists over several lines)";
      ++line;
      lineStart = i + 1;
      values = 1;
      dots = 0;
      // One-line strings and comments end with the line, so an unclosed quote cannot hide the
      // following lines from the limits. The multi-line states carry on, and so does `depth`,
      // since an array may span lines.
      if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Code;
      continue;
    }
    const char c = static_cast<char>(text[i]);
    switch (in) {
      case In::Code:
        if (c == '#') {
          in = In::Comment;
        } else if (c == '"') {
          in = at(i, "\"\"\"") ? In::MultiBasic : In::Basic;
          // Steps over the other two opening quotes; otherwise they would be looked at again as
          // part of the string's content and could be taken for its end.
          if (in == In::MultiBasic) i += 2;
        } else if (c == '\'') {
          in = at(i, "'''") ? In::MultiLiteral : In::Literal;
          if (in == In::MultiLiteral) i += 2;
        } else if (c == '[' || c == '{') {
          // A [table] header counts as well, but its closing bracket takes the level back at once.
          // A closing bracket at depth 0 is ignored and left to the parser.
          if (++depth > kDeepestNesting)
            return where(line, i - lineStart + 1) + "arrays and tables nested more than " +
                   std::to_string(kDeepestNesting) + " deep";
        } else if ((c == ']' || c == '}') && depth > 0) {
          --depth;
        } else if (c == ',' || c == '=') {
          ++values;
        } else if (c == '0' && i + 1 < text.size() && text[i + 1] == 'b' &&
                   (i == 0 || !(std::isalnum(text[i - 1]) || text[i - 1] == '_' || text[i - 1] == '-'))) {
          int digits = 0;
          for (size_t k = i + 2; k < text.size() && (text[k] == '0' || text[k] == '1' || text[k] == '_'); ++k)
            if (text[k] != '_' && ++digits > kMostBinaryDigits)
              return where(line, i - lineStart + 1) + "a binary integer of more than " +
                     std::to_string(kMostBinaryDigits) + " digits";
        } else if (c == '.' && ++dots > kMostDotsOnALine) {
          return where(line, i - lineStart + 1) + "more than " + std::to_string(kMostDotsOnALine) +
                 " dots outside strings on one line (a dotted key of that many parts)";
        }
        break;
      case In::Comment: break;
      case In::Basic:
        // Skips the escaped character so that \" does not close the string. A newline after the
        // backslash is not skipped, because the top of the loop must see it to keep the line count
        // and the scan cost right.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
        else if (c == '"') in = In::Code;
        break;
      case In::Literal:
        if (c == '\'') in = In::Code;
        break;
      case In::MultiBasic:
        // Here a backslash before a newline is ordinary TOML that joins lines; the newline is
        // still left for the top of the loop to count.
        if (c == '\\' && i + 1 < text.size()) {
          if (text[i + 1] != '\n') ++i;
        } else if (at(i, "\"\"\"")) {
          in = In::Code;
          i += 2;
        }
        break;
      case In::MultiLiteral:
        if (at(i, "'''")) {
          in = In::Code;
          i += 2;
        }
        break;
    }
  }
  return {};
}

// A syntax error of the TOML parser as its place and reason. The parser's message is a
// heading ("[error] toml::parse_array: missing array separator") and the source lines it
// concerns, each with a marker line under it ("   |     ^--- should be `,`"); the last
// marker is where the parser stopped, and its note completes the heading.
std::string SyntaxError(const toml::syntax_error& failure, SourcePlace& place) {
  // For the heading quoted above, the prefix and function name go and "missing array separator"
  // remains; with the note "should be `,`" the reason becomes "missing array separator: should be
  // `,`".
  std::istringstream lines(failure.what());
  std::string heading, line;
  std::getline(lines, heading);
  for (const char* prefix : {"[error]", " "})
    if (heading.compare(0, std::strlen(prefix), prefix) == 0) heading.erase(0, std::strlen(prefix));
  // The parser's function name goes; a heading that is nothing else leaves the note alone.
  if (heading.compare(0, 6, "toml::") == 0) {
    // The search starts at offset 6, behind the "toml::" whose own colons would match first.
    size_t colon = heading.find(':', 6);
    heading.erase(0, colon == std::string::npos ? heading.size() : colon + 1);
  }
  while (!heading.empty() && (heading.front() == ' ')) heading.erase(0, 1);
  while (!heading.empty() && (heading.back() == ' ' || heading.back() == '.')) heading.pop_back();

  // The exception's own location serves when the message holds no marker line that can be read.
  uint64_t lineNumber = failure.location().line(), column = failure.location().column();
  uint64_t sourceLine = 0;
  std::string note;
  while (std::getline(lines, line)) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    if (std::isdigit(static_cast<unsigned char>(line[at]))) {
      // " 12 | the source line"
      uint64_t number = 0;
      // The bound on `number` ends the loop long before the 64-bit value could overflow. Digits
      // left over then fail the " | " test, and the line is not taken as a source line.
      while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && number < 1000000000)
        number = number * 10 + static_cast<uint64_t>(line[at++] - '0');
      if (line.compare(at, 3, " | ") == 0) sourceLine = number;
    } else if (line.compare(at, 2, "| ") == 0 && sourceLine != 0) {
      // "    |    ^--- note" or "    |    ~~~~ note"
      size_t mark = line.find_first_not_of(' ', at + 2);
      if (mark == std::string::npos || (line[mark] != '^' && line[mark] != '~')) continue;
      // Each marker overwrites the one before, which is how the last one wins. The source text
      // starts two characters after the bar: with the bar at offset 3 and the caret at 9, the
      // column is 9 - 5 + 1 = 5.
      lineNumber = sourceLine;
      column = mark - (at + 2) + 1;
      size_t text = line.find_first_not_of("^~-", mark);
      note = text == std::string::npos ? "" : line.substr(text);
      while (!note.empty() && note.front() == ' ') note.erase(0, 1);
      while (!note.empty() && (note.back() == ' ' || note.back() == '.')) note.pop_back();
    }
  }
  // The bare note "here" only points at the marker, which the reported place already does.
  if (note == "here") note.clear();
  std::string reason = heading.empty() ? note : note.empty() ? heading : heading + ": " + note;
  if (reason.empty()) reason = "not a TOML file";
  place = {static_cast<int>(lineNumber), static_cast<int>(column)};
  return reason;
}

// Taken from the settings table at each call, so a row added there is known to the suggestions
// without a second list.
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
  // A folder part with wildcards stands for several folders, so there is no single one to look
  // into.
  if (folder.string().find_first_of("*?[") != std::string::npos) return {};
  std::error_code error;
  if (!fs::is_directory(folder, error)) return "there is no folder " + shown;
  std::vector<std::string> names;
  // Names with a leading dot are left out because a plain * in a glob does not match them either.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && entry.path().filename().string()[0] != '.')
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) return std::string("put ") + InfoForKey(key)->filesNoun + " into " + shown + " (it is empty)";
  std::string listed;
  // Names at most three files, in sorted order: for five files a, b, c, d and e the text is "a, b,
  // c and 2 more".
  for (size_t i = 0; i < names.size() && i < 3; ++i) listed += (i ? ", " : "") + names[i];
  if (names.size() > 3) listed += " and " + std::to_string(names.size() - 3) + " more";
  return shown + " holds " + listed + ": change the pattern to match them";
}

// Reads one key per call. A missing key is no error, and a missing or bad value leaves the output
// as it was, so the defaults set in the structs survive. `file` and `problems` are references and
// must outlive the Reader.
struct Reader {
  const std::string& file;
  Problems& problems;
  fs::path base;

  void error(const std::string& key, SourcePlace place, const std::string& reason, const std::string& fix = {}) {
    problems.add({false, file, place, key, reason, fix});
  }

  // The string at `key`, when there is one and it is valid; `limited`: a text of the
  // player's fixed 128-byte fields.
  bool text(const Table& table, const char* key, std::string& out, bool limited) {
    const Value* node = Find(table, key);
    if (!node) return false;
    const std::string* value = node->is_string() ? &node->as_string().str : nullptr;
    if (!value) {
      error(key, PlaceOf(*node), "expected a string, got " + TypeName(*node), "put the text in double quotes");
      return false;
    }
    // The size is in UTF-8 bytes, so a text with accented letters reaches the limit with fewer
    // characters.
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

  // Booleans and integers are both taken for any row, true as 1 and false as 0; the row decides
  // only which advice goes with a wrong type.
  void setting(const Table& table, const DefaultSetting& row, int32_t& out) {
    const Value* node = Find(table, row.manifestKey);
    if (!node) return;
    const std::string key = std::string("defaults.") + row.manifestKey;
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
    // TOML integers have 64 bits, so the range is tested before the cast: 3000000000 is refused
    // instead of wrapping to a negative number.
    if (*number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max()) {
      error(key, PlaceOf(*node), "out of the 32-bit range");
      return;
    }
    out = static_cast<int32_t>(*number);
  }

  void colour(const Table& table, const char* key, uint32_t& out) {
    std::string text;
    if (!this->text(table, key, text, false)) return;
    // After this test the six digits are known to be hexadecimal, so std::stoul below can neither
    // throw nor stop early.
    bool valid = text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c));
                 });
    if (!valid) {
      error(key, PlaceOf(*Find(table, key)), "expected a colour as \"#RRGGBB\", got \"" + text + "\"",
            "write it as # and six hexadecimal digits, e.g. \"#000000\" for black, \"#FFFFFF\" for white");
      return;
    }
    // "#1A2B3C" gives rgb 0x1A2B3C; red moves to the low byte and blue to the high one, green
    // stays, and the result is 0x3C2B1A.
    uint32_t rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    // COLORREF: 0x00BBGGRR
    out = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  }

  // Both bounds are allowed values. A wrong type and a number out of range share one message,
  // which names the range.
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
    if (!this->text(table, "fit", text, false)) return;
    if (text == "none") {
      width = height = 0;
      return;
    }
    unsigned w = 0, h = 0;
    char tail = 0;
    // `tail` catches trailing text: "1920x1080p" yields three fields, not two. Five digits per
    // number rule out overflow, and a sixth digit breaks the match. The character test is needed
    // as well, because %u would accept spaces and signs, as in "-5x10".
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
    // Starting from the current value makes "unchanged" cover a missing key and a value that
    // number() has already reported, so 20 gives one message, not two. 100 passes the range but is
    // not in the table, and is reported here.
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
    // A bad item is reported and skipped, and the others are still resolved. The results follow
    // the order of the items in the manifest, and a file matched by two items appears twice.
    for (const Value& item : node->as_array()) {
      const std::string* pattern = item.is_string() ? &item.as_string().str : nullptr;
      if (!pattern) {
        error(key, PlaceOf(item), "expected a list of strings, got " + TypeName(item) + " in it",
              "put each file name or pattern in double quotes");
        continue;
      }
      fs::path full = fs::path(*pattern).is_absolute() ? fs::path(*pattern) : base / *pattern;
      glob_t found{};
      int result = ::glob(full.string().c_str(), GLOB_NOSORT, nullptr, &found);
      // The paths are copied because globfree releases the array they stand in. `found` starts
      // zeroed, so a call without matches gives an empty range.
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
      // GLOB_NOSORT above leaves the order to this sort, which compares bytes and so does not
      // depend on the user's locale as glob's own sorting would. Each item's matches are sorted on
      // their own.
      std::sort(matches.begin(), matches.end());
      out.insert(out.end(), matches.begin(), matches.end());
    }
  }

  // An empty `table` means the top level. A key that is valid in the other table gets advice to
  // move it before any spelling is guessed: quality below [defaults] is told to go above that
  // line.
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

// Returns nothing only when the file could not be read and parsed. Once there is a table, a
// Manifest comes back even if keys were refused, so the caller must look at `problems` before
// using it.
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
  // The order of these checks matters: the limits must hold before toml::parse runs, since they
  // keep its recursion and running time in bounds.
  size_t bad = 0, badLine = 0, badColumn = 0;
  if (FindInvalidUtf8(bytes, bad, badLine, badColumn)) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", bytes[bad]);
    problems.add({false, path, {static_cast<int>(badLine), static_cast<int>(badColumn)}, {},
                  std::string("not UTF-8 text (byte ") + byte + ")", "save the manifest as UTF-8"});
    return std::nullopt;
  }
  SourcePlace limitPlace{1, 1};
  const std::string broken = FindBrokenLimit(bytes, limitPlace);
  if (!broken.empty()) {
    problems.add({false, path, limitPlace, {}, broken, {}});
    return std::nullopt;
  }
  Table table;
  // The syntax error must be caught before std::exception, its base class, or its place in the
  // file would be lost.
  try {
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    Value root = toml::parse<toml::discard_comments, std::map, std::vector>(text, path);
    table = std::move(root.as_table());
  } catch (const toml::syntax_error& failure) {
    SourcePlace place;
    const std::string reason = SyntaxError(failure, place);
    problems.add({false, path, place, {}, "not valid TOML: " + reason, {}});
    return std::nullopt;
  } catch (const std::exception& failure) {
    problems.error(path, std::string("not valid TOML (") + failure.what() + ")");
    return std::nullopt;
  }

  Manifest manifest;
  manifest.path = path;
  // Empty for a manifest in the current folder, so that its files are named as written.
  const fs::path base = fs::path(path).parent_path();
  Reader read{path, problems, base};

  // Unknown keys do not stop the reading; the known ones are still checked below.
  for (const auto& [key, node] : table)
    if (!Contains(kManifestKeys, key)) read.unknownKey({}, key, PlaceOf(key, node));

  PackageInput& texts = manifest.texts;
  read.text(table, "title", texts.title, true);
  read.text(table, "about1", texts.about1, true);
  read.text(table, "about2", texts.about2, true);
  std::string readme;
  // An empty readme string counts as no readme. Here only the path is resolved; the file is not
  // opened.
  if (read.text(table, "readme", readme, false) && !readme.empty()) {
    manifest.readmePath = (fs::path(readme).is_absolute() ? fs::path(readme) : base / readme).string();
    manifest.readmePlace = PlaceOf(*Find(table, "readme"));
  }
  texts.hasLink = read.text(table, "link", texts.link, false);
  read.colour(table, "background", texts.background);
  read.fit(table, manifest.media.fitWidth, manifest.media.fitHeight);
  read.number(table, "quality", 1, 100, manifest.media.quality);
  read.bitrate(table, manifest.media.bitrate);
  read.flag(table, "keep_metadata", manifest.media.keepMetadata);
  // Must follow the colour() call above, so that the media options get the manifest's colour and
  // not the initial one.
  manifest.media.background = texts.background;

  // Tells a missing name from a refused one, as text() returns false for both; without it a name
  // of the wrong type would be reported as missing too.
  const Value* nameNode = Find(table, "name");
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
  // Has to come after the name is read; an absent, refused or empty title then falls back to it.
  if (texts.title.empty()) texts.title = texts.name;

  if (const Value* node = Find(table, "defaults")) {
    if (const Table* defaults = node->is_table() ? &node->as_table() : nullptr) {
      // The first loop goes over what the manifest holds, to find unknown keys; the second goes
      // over the known settings, to read those that are present.
      for (const auto& [key, value] : *defaults)
        if (!DefaultForManifestKey(key.c_str())) read.unknownKey("defaults", key, PlaceOf(key, value));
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

// Warnings are passed over, and `error` is left alone on success. This relies on the other
// overload adding an error whenever it returns nothing; otherwise the caller would get a failure
// without a reason.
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
