#pragma once
// A package's texts as UTF-8, for the host's readers of savers (the builder's inspect
// and extract, the Linux player). The package stores them in the Windows code page its
// KIND_CODE_PAGE record names; packages of earlier builders have no such record and
// hold the manifest's UTF-8 bytes as they were. Host only.

#include <string>

namespace kaleidra {

// The code page of the texts before a package names its own.
constexpr int kDefaultCodePage = 1252;

// The code page that the package read last (gPackage) names, or 0 when it names none.
int PackageCodePage();

// A text of the package read last, as UTF-8. Without a code page record, text that is
// valid UTF-8 is taken as it is (an earlier builder's) and any other as code page 1252.
// `exact` turns false when a byte stands for no character of the code page.
std::string PackageTextUtf8(const std::string& bytes, bool* exact = nullptr);
std::string PackageTextUtf8(const char* text, bool* exact = nullptr);

}  // namespace kaleidra
