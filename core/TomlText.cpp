#include "core/TomlText.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <sstream>

#include "platform/Utf8.h"

namespace kaleidra {
namespace {

// Where a text stops being UTF-8: the offset of the first byte that is not, with its line
// and column (in characters, from 1). The TOML parser takes any byte above 0x7F inside
// strings and comments; the format does not.
bool FindInvalidUtf8(const std::vector<uint8_t>& text, size_t& at, size_t& line, size_t& column) {
  line = 1;
  column = 1;
  for (at = 0; at < text.size();) {
    const size_t length = platform::Utf8SequenceAt(text.data(), text.size(), at);
    if (length == 0) return true;
    if (text[at] == '\n') {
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
constexpr int kDeepestNesting = 32;
constexpr int kMostDotsOnALine = 32;
constexpr uint64_t kLineScanBudget = uint64_t{1} << 27;
// The parser adds up a binary integer's digits in a signed 64-bit number that doubles for
// each digit; at the 63rd it overflows (undefined behaviour; found by fuzzing).
constexpr int kMostBinaryDigits = 62;

// Why the text breaks a limit, and the first place where it does; empty when it keeps
// them all. Brackets, braces, dots and separators count outside strings and comments, as
// TOML reads them.
std::string FindBrokenLimit(const std::vector<uint8_t>& text, const std::string& noun, TomlPlace& place) {
  if (text.size() > kLargestManifest)
    return "larger than " + std::to_string(kLargestManifest / 1024) + " KiB, more than any " + noun + " needs";
  enum class In { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Code;
  auto at = [&text](size_t i, const char* word) {
    return text.size() - i >= std::strlen(word) && std::memcmp(&text[i], word, std::strlen(word)) == 0;
  };
  auto where = [&place](size_t line, size_t column) {
    place = {static_cast<int>(line), static_cast<int>(column)};
    return std::string();
  };
  size_t line = 1, lineStart = 0;
  int depth = 0, dots = 0;
  uint64_t values = 1, scanned = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      scanned += values * (i - lineStart);
      if (scanned > kLineScanBudget)
        return where(line, 1) + "too many values on too long lines for the TOML parser (write long lists over several lines)";
      ++line;
      lineStart = i + 1;
      values = 1;
      dots = 0;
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
          if (in == In::MultiBasic) i += 2;
        } else if (c == '\'') {
          in = at(i, "'''") ? In::MultiLiteral : In::Literal;
          if (in == In::MultiLiteral) i += 2;
        } else if (c == '[' || c == '{') {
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
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
        else if (c == '"') in = In::Code;
        break;
      case In::Literal:
        if (c == '\'') in = In::Code;
        break;
      case In::MultiBasic:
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
std::string SyntaxError(const toml::syntax_error& failure, TomlPlace& place) {
  std::istringstream lines(failure.what());
  std::string heading, line;
  std::getline(lines, heading);
  for (const char* prefix : {"[error]", " "})
    if (heading.compare(0, std::strlen(prefix), prefix) == 0) heading.erase(0, std::strlen(prefix));
  // The parser's function name goes; a heading that is nothing else leaves the note alone.
  if (heading.compare(0, 6, "toml::") == 0) {
    size_t colon = heading.find(':', 6);
    heading.erase(0, colon == std::string::npos ? heading.size() : colon + 1);
  }
  while (!heading.empty() && (heading.front() == ' ')) heading.erase(0, 1);
  while (!heading.empty() && (heading.back() == ' ' || heading.back() == '.')) heading.pop_back();

  uint64_t lineNumber = failure.location().line(), column = failure.location().column();
  uint64_t sourceLine = 0;
  std::string note;
  while (std::getline(lines, line)) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    if (std::isdigit(static_cast<unsigned char>(line[at]))) {
      // " 12 | the source line"
      uint64_t number = 0;
      while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && number < 1000000000)
        number = number * 10 + static_cast<uint64_t>(line[at++] - '0');
      if (line.compare(at, 3, " | ") == 0) sourceLine = number;
    } else if (line.compare(at, 2, "| ") == 0 && sourceLine != 0) {
      // "    |    ^--- note" or "    |    ~~~~ note"
      size_t mark = line.find_first_not_of(' ', at + 2);
      if (mark == std::string::npos || (line[mark] != '^' && line[mark] != '~')) continue;
      lineNumber = sourceLine;
      column = mark - (at + 2) + 1;
      size_t text = line.find_first_not_of("^~-", mark);
      note = text == std::string::npos ? "" : line.substr(text);
      while (!note.empty() && note.front() == ' ') note.erase(0, 1);
      while (!note.empty() && (note.back() == ' ' || note.back() == '.')) note.pop_back();
    }
  }
  if (note == "here") note.clear();
  std::string reason = heading.empty() ? note : note.empty() ? heading : heading + ": " + note;
  if (reason.empty()) reason = "not a TOML file";
  place = {static_cast<int>(lineNumber), static_cast<int>(column)};
  return reason;
}

}  // namespace

bool ParseToml(const std::vector<uint8_t>& text, const std::string& path, const std::string& noun, TomlTable& table,
               TomlFailure& failure) {
  size_t bad = 0, badLine = 0, badColumn = 0;
  if (FindInvalidUtf8(text, bad, badLine, badColumn)) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", text[bad]);
    failure = {{static_cast<int>(badLine), static_cast<int>(badColumn)},
               std::string("not UTF-8 text (byte ") + byte + ")", "save the " + noun + " as UTF-8"};
    return false;
  }
  failure.place = {1, 1};
  failure.reason = FindBrokenLimit(text, noun, failure.place);
  if (!failure.reason.empty()) return false;
  try {
    std::istringstream stream(std::string(text.begin(), text.end()));
    TomlValue root = toml::parse<toml::discard_comments, std::map, std::vector>(stream, path);
    table = std::move(root.as_table());
  } catch (const toml::syntax_error& error) {
    failure.reason = "not valid TOML: " + SyntaxError(error, failure.place);
    return false;
  } catch (const std::exception& error) {
    failure = {{}, std::string("not valid TOML (") + error.what() + ")", {}};
    return false;
  }
  return true;
}

const TomlValue* FindToml(const TomlTable& table, const char* key) {
  auto found = table.find(key);
  return found == table.end() ? nullptr : &found->second;
}

TomlPlace PlaceOf(const TomlValue& value) {
  const toml::source_location where = value.location();
  return {static_cast<int>(where.line()), static_cast<int>(where.column())};
}

TomlPlace PlaceOf(const std::string& key, const TomlValue& value) {
  const toml::source_location where = value.location();
  TomlPlace place{static_cast<int>(where.line()), static_cast<int>(where.column())};
  const std::string& line = where.line_str();
  const size_t before = where.column() > 0 ? where.column() - 1 : 0;
  size_t at = line.rfind(key, before);
  if (at == std::string::npos) at = line.find(key);
  if (at != std::string::npos) place.column = static_cast<int>(at) + 1;
  return place;
}

std::string TomlTypeName(const TomlValue& value) {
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

}  // namespace kaleidra
