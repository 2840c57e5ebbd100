#pragma once
// Texts between UTF-8 and the single-byte Windows ANSI code pages (1252 and its kin). The
// builder stores a saver's texts in one of them, for the player's "A" functions; the
// host side (the builder's inspect and the Linux player) reads them back as UTF-8. Host
// only: iconv does the work.

#include <cstddef>
#include <string>
#include <vector>

namespace kaleidra::platform {

struct WindowsCodePage {
  int number;
  const char* script;  // what it writes, as Windows names its languages' group
};

// The single-byte ANSI code pages of Windows, the most widely used first.
extern const std::vector<WindowsCodePage> kWindowsCodePages;

// The code page's entry, or none when `number` is not one of them.
const WindowsCodePage* FindWindowsCodePage(int number);

// Whether the system's converter knows the code page.
bool CanConvertCodePage(int number);

// `utf8` in code page `number`. A character the code page lacks is left out, and its byte
// offset in `utf8` is added to `missing` (as is that of a byte that is not UTF-8). False
// when anything was left out or the converter cannot be had.
bool Utf8ToCodePage(int number, const std::string& utf8, std::string& out, std::vector<size_t>& missing);

// `bytes` of code page `number` as UTF-8; a byte the code page leaves undefined becomes
// U+FFFD and turns `exact` false.
std::string CodePageToUtf8(int number, const std::string& bytes, bool* exact = nullptr);

}  // namespace kaleidra::platform
