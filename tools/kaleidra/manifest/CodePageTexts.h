#pragma once
// The saver's texts in its Windows code page: the manifest's UTF-8 converted, and when
// a character is not in the code page, which one, where, and a code page that has it.

#include <string>
#include <vector>

#include "tools/kaleidra/report/Diagnostics.h"

namespace kaleidra::tools {

struct CodePageText {
  std::string bytes;            // the text in the code page (characters it lacks left out)
  std::vector<size_t> missing;  // byte offsets, in the UTF-8, of each character it lacks
  bool ok() const { return missing.empty(); }
};

CodePageText ToCodePage(int codePage, const std::string& utf8);

// "code page 1252 (Western European)".
std::string CodePageName(int codePage);

// The code pages the builder writes, for a message: "1252 (Western European), 1250 ...".
std::string CodePageList();

// "'–' (U+2013)": the character at byte `offset` of `utf8`.
std::string CharacterAt(const std::string& utf8, size_t offset);

// The character's number in the text, from 1.
size_t CharacterNumber(const std::string& utf8, size_t offset);

// Why `text` does not go into `codePage`, `where` naming the first missing character's
// place ("character 6"): "character 6, '–' (U+2013), and 2 more are not in code page ...";
// without `where`: "'–' (U+2013) and 2 more characters are not in code page ...".
std::string MissingReason(int codePage, const CodePageText& converted, const std::string& text, const std::string& where);

// How to mend it: a code page that has every character of `texts` (the saver's texts, in
// UTF-8), or one that has at least those `text` lacks, or leaving them out.
std::string MissingFix(const std::string& text, const CodePageText& converted, const std::vector<std::string>& texts);

// The readme file as the package holds it: UTF-8 without a byte-order mark, every LF
// made CR LF, in the code page. False, with the problem at its line and column of `path`,
// when it is not UTF-8 or has a character the code page lacks (`texts`: the saver's
// other texts, for the fix).
bool ReadmeToCodePage(int codePage, const std::string& path, const std::string& file,
                      const std::vector<std::string>& texts, std::string& out, Problems& problems);

}  // namespace kaleidra::tools
