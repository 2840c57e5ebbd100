#pragma once
// Writes a saver or installer: the player template followed by the package (media bytes,
// directory records with scrambled, checksummed payloads, end record, trailer).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Defaults.h"

namespace kaleidra::tools {

using Bytes = std::vector<uint8_t>;

constexpr std::array<int32_t, kDefaultCount> BuilderDefaults() {
  std::array<int32_t, kDefaultCount> values{};
  for (const DefaultSetting& row : kDefaultSettings) values[row.index] = row.builderDefault;
  return values;
}

struct PackageInput {
  // In the Windows code page `codePage`, as the player shows them; the readme with CR LF.
  std::string name, title, about1, about2, readme;
  int codePage = 1252;
  bool hasLink = false;
  std::string link;
  uint32_t background = 0;  // COLORREF 0x00BBGGRR
  // Indexed by DefaultIndex; the builder's defaults until the manifest sets them.
  std::array<int32_t, kDefaultCount> defaults = BuilderDefaults();
  std::vector<Bytes> pictures, sounds, music, tracks;
};

// One directory record as it goes into the file.
struct RecordSpec {
  uint8_t kind = 0;
  int32_t value = 0;
  int32_t endOffset = 0;
  Bytes payload;  // unscrambled
};

// The directory for `input`, with the media ranges placed after a template of
// `templateSize` bytes (pictures first, then tracks).
std::vector<RecordSpec> LayOutRecords(const PackageInput& input, uint64_t templateSize);

// Template + media + directory + trailer. False (with `why`) when the file would
// outgrow the 32-bit offsets.
bool WritePackage(const Bytes& playerTemplate, const PackageInput& input, Bytes& out, std::string& why);

// Serialises records (each followed by its scrambled payload) and the end record.
void AppendDirectory(const std::vector<RecordSpec>& records, Bytes& out);

// Appends the trailer: the directory offset twice.
void AppendTrailer(uint32_t directoryOffset, Bytes& out);

}  // namespace kaleidra::tools
