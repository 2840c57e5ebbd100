#pragma once
// Writes a saver or installer: the player template followed by the package (media bytes,
// directory records with scrambled, checksummed payloads, end record, trailer).

#include <array>
#include <cstdint>
#include <functional>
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
struct RecordToWrite {
  uint8_t kind = 0;
  int32_t value = 0;
  int32_t endOffset = 0;
  Bytes payload;  // unscrambled
};

// Where a package goes, piece by piece in the file's order: false (with `why`) stops the
// writing.
using ByteSink = std::function<bool(const uint8_t* data, size_t size, std::string& why)>;

// The package's body, the pictures and tracks the directory points into: each one's
// size, known before anything is written, and a way to send its bytes to the sink when
// the writer reaches it, so that they need not all be in memory at once.
struct PackageBody {
  std::vector<uint64_t> pictures, tracks;  // sizes, in record order
  // Sends item `index` (pictures first, then tracks) to `sink`, exactly its size in bytes.
  std::function<bool(size_t index, const ByteSink& sink, std::string& why)> send;
};

// The body of `input`'s own pictures and tracks (`input` must outlive it).
PackageBody HeldBody(const PackageInput& input);

// The directory for `input`, with the media ranges placed after a template of
// `templateSize` bytes (pictures first, then tracks): those of `input`, or of `body`,
// which then stands for them.
std::vector<RecordToWrite> LayOutRecords(const PackageInput& input, uint64_t templateSize);
auto LayOutRecords(const PackageInput& input, const PackageBody& body, uint64_t templateSize)
    -> decltype(LayOutRecords(input, templateSize));

// Template + media + directory + trailer. False (with `why`) when the file would
// outgrow the 32-bit offsets.
bool WritePackage(const Bytes& playerTemplate, const PackageInput& input, Bytes& out, std::string& why);

// The same file sent to `sink` piece by piece, the pictures and tracks from `body`
// (input's own are not written): the template, each item of the body, then the
// directory and the trailer. Nothing is sent when the file would outgrow the offsets.
bool WritePackage(const Bytes& playerTemplate, const PackageInput& input, const PackageBody& body,
                  const ByteSink& sink, std::string& why);

// Serialises records (each followed by its scrambled payload) and the end record.
void AppendDirectory(const std::vector<RecordToWrite>& records, Bytes& out);

// Appends the trailer: the directory offset twice.
void AppendTrailer(uint32_t directoryOffset, Bytes& out);

}  // namespace kaleidra::tools
