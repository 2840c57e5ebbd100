#pragma once
// Whole-file reads and all-or-nothing writes for the builder.

#include <cstdint>
#include <string>
#include <vector>

namespace kaleidra::tools {

// The same alias as the package writer's and the media's, so that the files every folder
// reads and writes need neither of them.
using Bytes = std::vector<uint8_t>;

// False with `why` when the file cannot be read.
bool ReadWholeFile(const std::string& path, Bytes& out, std::string& why);

// Writes a sibling temporary file and renames it over `path`, so a failed write leaves
// no output and no half-written file.
bool WriteWholeFile(const std::string& path, const Bytes& bytes, std::string& why);

}  // namespace kaleidra::tools
