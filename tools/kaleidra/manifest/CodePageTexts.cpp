/*
 * Converts texts from UTF-8 to a Windows code page and words the complaint when characters do not
 * fit. ToCodePage() gives the bytes together with the UTF-8 offsets of what is missing;
 * MissingReason() turns the first offset into a named character, and MissingFix() searches the
 * platform's table for a code page that would do. ReadmeToCodePage() takes a whole file through
 * the same steps, after adapting its line ends and checking its UTF-8.
 */
#include "tools/kaleidra/manifest/CodePageTexts.h"

#include <algorithm>
#include <cstdio>

#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace kaleidra::tools {
namespace {

// True for an empty list too, so callers pass the texts that matter.
bool HasEvery(int codePage, const std::vector<std::string>& texts) {
  for (const std::string& text : texts)
    if (!ToCodePage(codePage, text).ok()) return false;
  return true;
}

}  // namespace

CodePageText ToCodePage(int codePage, const std::string& utf8) {
  CodePageText converted;
  platform::Utf8ToCodePage(codePage, utf8, converted.bytes, converted.missing);
  return converted;
}

std::string CodePageName(int codePage) {
  const platform::WindowsCodePage* page = platform::FindWindowsCodePage(codePage);
  return "code page " + std::to_string(codePage) + (page ? std::string(" (") + page->script + ")" : std::string());
}

std::string CodePageList() {
  std::string list;
  for (const platform::WindowsCodePage& page : platform::kWindowsCodePages)
    if (platform::CanConvertCodePage(page.number))
      list += (list.empty() ? "" : ", ") + std::to_string(page.number) + " (" + page.script + ")";
  return list;
}

std::string CharacterAt(const std::string& utf8, size_t offset) {
  uint32_t code = 0;
  const size_t length = platform::Utf8SequenceAt(utf8, offset, &code);
  if (length == 0) {
    char byte[16];
    // Malformed UTF-8 is shown as its single byte; an offset at or past the end shows as 0x00.
    std::snprintf(byte, sizeof byte, "byte 0x%02X", offset < utf8.size() ? static_cast<unsigned char>(utf8[offset]) : 0);
    return byte;
  }
  char number[16];
  std::snprintf(number, sizeof number, "U+%04X", code);
  // Control characters (below 0x20, 0x7F, and 0x80 to 0x9F) are named by number alone, so they do
  // not reach the message raw.
  const bool printable = code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0);
  return printable ? "'" + utf8.substr(offset, length) + "' (" + number + ")" : std::string(number);
}

size_t CharacterNumber(const std::string& utf8, size_t offset) {
  size_t number = 1;
  // Steps by whole sequences, a malformed byte counting as one character. In "a–b" the dash takes
  // three bytes, so offset 4 is character 3.
  for (size_t at = 0; at < offset && at < utf8.size(); ++number) {
    const size_t length = platform::Utf8SequenceAt(utf8, at);
    at += length ? length : 1;
  }
  return number;
}

std::string MissingReason(int codePage, const CodePageText& converted, const std::string& text,
                          const std::string& where) {
  // Needs at least one missing character: on an empty list the subtraction would wrap and front()
  // would be undefined.
  const size_t more = converted.missing.size() - 1;
  const std::string character = CharacterAt(text, converted.missing.front());
  if (where.empty())
    return character + (more ? " and " + std::to_string(more) + " more characters are" : std::string(" is")) +
           " not in " + CodePageName(codePage);
  return where + ", " + character + (more ? ", and " + std::to_string(more) + " more are" : std::string(", is")) +
         " not in " + CodePageName(codePage);
}

bool ReadmeToCodePage(int codePage, const std::string& path, const std::string& file,
                      const std::vector<std::string>& texts, std::string& out, Problems& problems) {
  std::string text = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? file.substr(3) : file;
  // Line ends as Windows writes them: an LF becomes CR LF, a CR LF stays; a lone CR stays
  // as it is, as the player's own readme file keeps it.
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  auto placeOf = [&lines](size_t offset) {
    const size_t lineStart = offset == 0 ? 0 : lines.rfind('\n', offset - 1);
    const size_t from = lineStart == std::string::npos || offset == 0 ? 0 : lineStart + 1;
    const int line = 1 + static_cast<int>(std::count(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from), '\n'));
    return SourcePlace{line, static_cast<int>(CharacterNumber(lines.substr(from), offset - from))};
  };
  // Malformed text stops here with its place, so the conversion below has only lacking characters
  // to report.
  for (size_t at = 0; at < lines.size();) {
    const size_t length = platform::Utf8SequenceAt(lines, at);
    if (length == 0) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(lines[at]));
      problems.add({false, path, placeOf(at), {}, std::string("not UTF-8 text (byte ") + byte + ")",
                    "save the readme as UTF-8"});
      return false;
    }
    at += length;
  }
  CodePageText converted = ToCodePage(codePage, lines);
  if (!converted.ok()) {
    // The readme joins the saver's other texts, so that a code page proposed for everything also
    // suits them.
    std::vector<std::string> all = texts;
    all.push_back(lines);
    problems.add({false, path, placeOf(converted.missing.front()), "readme",
                  MissingReason(codePage, converted, lines, ""), MissingFix(lines, converted, all)});
    return false;
  }
  out = std::move(converted.bytes);
  return true;
}

std::string MissingFix(const std::string& text, const CodePageText& converted, const std::vector<std::string>& texts) {
  // The first page in table order that has every text wins. Only when there is none does the
  // second search settle for the characters this text lacks, which may leave another text
  // unsuited; hence the offer to leave them out.
  for (const platform::WindowsCodePage& page : platform::kWindowsCodePages)
    if (platform::CanConvertCodePage(page.number) && HasEvery(page.number, texts))
      return CodePageName(page.number) + " has every character of the texts: write codepage = " +
             std::to_string(page.number) + " (Windows shows them right where that is its code page)";
  std::vector<std::string> lacking;
  // At least one byte is taken, even where no valid sequence starts.
  for (size_t offset : converted.missing)
    lacking.push_back(text.substr(offset, std::max<size_t>(1, platform::Utf8SequenceAt(text, offset))));
  for (const platform::WindowsCodePage& page : platform::kWindowsCodePages)
    if (platform::CanConvertCodePage(page.number) && HasEvery(page.number, lacking))
      return CodePageName(page.number) + " has " + (lacking.size() > 1 ? "them" : "it") + ": write codepage = " +
             std::to_string(page.number) + ", or leave " + (lacking.size() > 1 ? "them" : "it") + " out";
  return std::string("no Windows code page has ") + (lacking.size() > 1 ? "them all" : "it") + ": leave " +
         (lacking.size() > 1 ? "them" : "it") + " out or write " + (lacking.size() > 1 ? "them" : "it") +
         " another way";
}

}  // namespace kaleidra::tools
