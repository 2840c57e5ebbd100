/*
 * Tests a track with the player's frame reader, and trims tags from both ends of its bytes.
 * Trimming moves two bounds, `begin` past leading tags and `end` back over trailing ones, then
 * copies what lies between.
 */
#include "tools/kaleidra/media/tracks/TrackCheck.h"

#include <cstring>
#include <string>

#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "platform/ByteOrder.h"

namespace kaleidra::tools {
namespace {

// The size of the tag at `at`, header included, or 0 when none starts there, which ends the
// caller's loop. The size bytes carry 7 bits each: 00 00 02 01 is 2 * 128 + 1 = 257, so 267 with
// the 10-byte header; flag 0x10 adds a 10-byte footer. A size running past the end is cut to what
// is left, so `begin` cannot pass `end`.
size_t Id3v2Size(const Bytes& b, size_t at) {
  if (b.size() < at + 10 || std::memcmp(b.data() + at, "ID3", 3) != 0) return 0;
  if (b[at + 3] == 0xFF || b[at + 4] == 0xFF || (b[at + 6] | b[at + 7] | b[at + 8] | b[at + 9]) >= 0x80) return 0;
  size_t size = (size_t{b[at + 6]} << 21) | (size_t{b[at + 7]} << 14) | (size_t{b[at + 8]} << 7) | b[at + 9];
  size += 10;
  if (b[at + 5] & 0x10) size += 10;
  return at + size <= b.size() ? size : b.size() - at;
}

}  // namespace

// The player's own reader decides: the track must give at least one complete frame.
std::string CheckTrackFile(const std::string& path) {
  FrameStream stream;
  if (!stream.open(path.c_str())) return "cannot be opened";
  FrameHeader header;
  FrameCrc* crc = nullptr;
  if (!header.readHeader(stream, crc)) return "no MPEG audio frame header";
  return {};
}

Bytes StripTrackTags(const Bytes& bytes, std::string& note) {
  note.clear();
  size_t begin = 0, end = bytes.size();
  size_t leading = 0;
  for (size_t size; (size = Id3v2Size(bytes, begin)) > 0;) {
    begin += size;
    leading += size;
  }
  std::string removed;
  auto add = [&](const std::string& what) { removed += (removed.empty() ? "" : ", ") + what; };
  if (leading > 0) add("a leading ID3v2 tag (" + std::to_string(leading) + " bytes)");
  // Trailing tags until none is left, so that stripped bytes strip to themselves.
  for (size_t before = 0; before != end;) {
    before = end;
    if (end - begin >= 128 && std::memcmp(bytes.data() + end - 128, "TAG", 3) == 0) {
      end -= 128;
      add("a trailing ID3v1 tag");
    }
    if (end - begin >= 32 && std::memcmp(bytes.data() + end - 32, "APETAGEX", 8) == 0) {
      const uint8_t* footer = bytes.data() + end - 32;
      size_t size = platform::LoadLe32(footer + 12);
      // The size in an APE footer leaves out the tag's header; bit 31 of the flags says there is
      // one, so a stored 100 becomes 132. A size below 32 or beyond the bytes left removes
      // nothing.
      if (platform::LoadLe32(footer + 20) & 0x80000000u) size += 32;
      if (size >= 32 && size <= end - begin) {
        end -= size;
        add("a trailing APE tag (" + std::to_string(size) + " bytes)");
      }
    }
  }
  if (!removed.empty()) note = "removed " + removed;
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace kaleidra::tools
