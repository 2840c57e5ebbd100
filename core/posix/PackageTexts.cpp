#include "core/PackageTexts.h"

#include "core/Package.h"
#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace kaleidra {
namespace {

bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = platform::Utf8SequenceAt(text, at);
    if (length == 0) return false;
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
