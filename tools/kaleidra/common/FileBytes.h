#pragma once
// Whole-file reads and all-or-nothing writes for the builder.

#include <string>

#include "tools/kaleidra/package/PackageWriter.h"

namespace kaleidra::tools {

// False with `why` when the file cannot be read.
bool ReadWholeFile(const std::string& path, Bytes& out, std::string& why);

// Writes a sibling temporary file and renames it over `path`, so a failed write leaves
// no output and no half-written file.
bool WriteWholeFile(const std::string& path, const Bytes& bytes, std::string& why);

}  // namespace kaleidra::tools
