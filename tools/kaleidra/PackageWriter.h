#pragma once
// Writes a saver or installer: the player template followed by the package (media bytes,
// directory records with scrambled, checksummed payloads, end record, trailer).

#include <cstdint>
#include <string>
#include <vector>

namespace kaleidra::tools {

using Bytes = std::vector<uint8_t>;

struct PackageInput {
  std::string name, title, about1, about2, readme;
  bool hasLink = false;
  std::string link;
  uint32_t background = 0;  // COLORREF 0x00BBGGRR
  // In the order of the defaults' record kinds 7 to 14.
  int32_t useEffects = 1, soundShuffle = 0, soundPause = 15, shuffle = 0, resize = 1,
          redrawSpeed = 15, muteMusic = 0, mute = 0;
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
