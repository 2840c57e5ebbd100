/*
 * Turns the bytes of a package's texts into UTF-8. The package's records are searched for a code
 * page first. With none, bytes that already form valid UTF-8 pass through unchanged; everything
 * else goes through the platform's code page conversion.
 */
#include "core/PackageTexts.h"

#include <cstdint>

#include "core/Package.h"
#include "platform/CodePage.h"

namespace kaleidra {
namespace {

// Strict check: besides the bit patterns it refuses overlong forms, surrogates and values past
// 0x10FFFF. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9, accepted; C0 80 gives 0, below 0x80,
// refused.
bool IsUtf8(const std::string& text) {
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};  // below: overlong
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size() - at) return false;
    uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

}  // namespace

int PackageCodePage() {
  int codePage = 0;
  for (int i = 0; const PackageRecord* record = RecordAt(i); ++i)
    if (record->kind == KIND_CODE_PAGE) codePage = record->value;  // the last one counts, as for every kind
  return codePage;
}

std::string PackageTextUtf8(const std::string& bytes, bool* exact) {
  int codePage = PackageCodePage();
  // `exact` is not written on this path, so it keeps whatever the caller put there.
  if (codePage == 0 && IsUtf8(bytes)) return bytes;
  if (codePage != 0 && !platform::CanConvertCodePage(codePage)) {
    if (exact) *exact = false;  // a code page this side cannot read: its bytes as 1252's
    codePage = 0;
  }
  return platform::CodePageToUtf8(codePage == 0 ? kDefaultCodePage : codePage, bytes, exact);
}

std::string PackageTextUtf8(const char* text, bool* exact) { return PackageTextUtf8(std::string(text ? text : ""), exact); }

}  // namespace kaleidra
