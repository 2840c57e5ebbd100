#include "tools/kaleidra/media/pictures/JpegMetadata.h"

#include <cstdio>
#include <cstring>

namespace kaleidra::tools {
namespace {

// Marker codes (ITU T.81, table B.1).
constexpr uint8_t kStartOfImage = 0xD8, kEndOfImage = 0xD9, kStartOfScan = 0xDA, kComment = 0xFE;
constexpr uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2, kApp13 = 0xED, kApp14 = 0xEE, kApp15 = 0xEF;

bool StartsWith(const uint8_t* payload, size_t size, const char* prefix, size_t prefixSize) {
  return size >= prefixSize && std::memcmp(payload, prefix, prefixSize) == 0;
}

// The kind of metadata a segment holds, or 0 for one that decoding reads or that this
// walk does not know (both kept).
unsigned MetadataIn(uint8_t marker, const uint8_t* payload, size_t size) {
  if (marker == kComment) return kCommentSegment;
  if (marker < kApp0 || marker > kApp15) return 0;
  switch (marker) {
    case kApp0:  // libjpeg reads JFIF's version, density and the colour space it implies
      return StartsWith(payload, size, "JFIF\0", 5) ? 0 : kOtherApplicationSegment;
    case kApp1:
      if (StartsWith(payload, size, "Exif\0", 5)) return kExifSegment;
      if (StartsWith(payload, size, "http://ns.adobe.com/xap/1.0/\0", 29) ||
          StartsWith(payload, size, "http://ns.adobe.com/xmp/extension/\0", 35))
        return kXmpSegment;
      return kOtherApplicationSegment;
    case kApp2:
      return StartsWith(payload, size, "ICC_PROFILE\0", 12) ? kColourProfileSegment : kOtherApplicationSegment;
    case kApp13:
      return StartsWith(payload, size, "Photoshop 3.0\0", 14) ? kIptcSegment : kOtherApplicationSegment;
    case kApp14:  // libjpeg reads Adobe's colour transform (YCbCr, YCCK or none)
      return StartsWith(payload, size, "Adobe", 5) ? 0 : kOtherApplicationSegment;
    default:
      return kOtherApplicationSegment;
  }
}

// Markers without a length: TEM and the restart markers.
bool StandsAlone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

std::string At(size_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

bool RemoveJpegMetadata(const Bytes& jpeg, Bytes& out, unsigned& removed, std::string& why) {
  removed = 0;
  out.clear();
  const size_t size = jpeg.size();
  if (size < 2 || jpeg[0] != 0xFF || jpeg[1] != kStartOfImage) {
    why = "no JPEG start-of-image marker";
    return false;
  }
  out.reserve(size);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  size_t at = 2;
  bool inScan = false;
  while (at < size) {
    if (inScan) {
      // Entropy-coded data runs up to the next marker that is neither a stuffed zero nor
      // a restart; fill bytes (0xFF) before a marker stay with the data.
      const size_t start = at;
      while (at < size) {
        if (jpeg[at] == 0xFF && at + 1 < size) {
          const uint8_t next = jpeg[at + 1];
          if (next == 0xFF) {
            at += 1;
            continue;
          }
          if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            at += 2;
            continue;
          }
          break;
        }
        ++at;
      }
      out.insert(out.end(), jpeg.begin() + start, jpeg.begin() + at);
      inScan = false;
      continue;  // a picture cut inside its scan ends here, as decoders take it
    }
    if (jpeg[at] != 0xFF) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", jpeg[at]);
      why = std::string("a byte ") + byte + " where a marker should start" + At(at);
      return false;
    }
    const size_t markerStart = at;
    while (at < size && jpeg[at] == 0xFF) ++at;  // fill bytes
    if (at >= size) {
      why = "the file ends inside a marker" + At(markerStart);
      return false;
    }
    const uint8_t marker = jpeg[at++];
    if (marker == kEndOfImage) {
      out.insert(out.end(), jpeg.begin() + markerStart, jpeg.begin() + at);
      if (at < size) removed |= kDataAfterEnd;
      return true;
    }
    if (StandsAlone(marker)) {
      out.insert(out.end(), jpeg.begin() + markerStart, jpeg.begin() + at);
      continue;
    }
    if (marker == 0x00 || marker == kStartOfImage) {
      why = std::string(marker == 0x00 ? "a stuffed zero" : "a second start-of-image marker") +
            " where a segment should start" + At(markerStart);
      return false;
    }
    if (at + 2 > size) {
      why = "the file ends inside a segment's length" + At(markerStart);
      return false;
    }
    const size_t length = static_cast<size_t>(jpeg[at]) << 8 | jpeg[at + 1];  // counts its own two bytes
    if (length < 2) {
      why = "a segment length of " + std::to_string(length) + " (at least 2)" + At(markerStart);
      return false;
    }
    if (length > size - at) {
      why = "a segment of " + std::to_string(length) + " bytes runs past the end of the file" + At(markerStart);
      return false;
    }
    const unsigned kind = MetadataIn(marker, jpeg.data() + at + 2, length - 2);
    if (kind)
      removed |= kind;
    else
      out.insert(out.end(), jpeg.begin() + markerStart, jpeg.begin() + at + length);
    at += length;
    if (marker == kStartOfScan) inScan = true;
  }
  return true;
}

// The TIFF 6.0 header (byte order, 42, IFD 0's offset) and IFD layout (a count, then
// 12-byte entries: tag, type, count, value or offset); the orientation is tag 0x0112.
void SetExifOrientationUpright(uint8_t* payload, size_t size) {
  if (size < 6 + 8 || std::memcmp(payload, "Exif\0\0", 6) != 0) return;
  uint8_t* tiff = payload + 6;
  const size_t length = size - 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return;
  auto read16 = [&](size_t at) { return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1]; };
  auto read32 = [&](size_t at) {
    return little ? uint32_t(read16(at)) | uint32_t(read16(at + 2)) << 16 : uint32_t(read16(at)) << 16 | read16(at + 2);
  };
  const size_t ifd = read32(4);
  if (ifd > length - 2) return;
  const size_t entries = read16(ifd);
  for (size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= length; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (read16(entry) == 0x0112 && read16(entry + 2) == 3) {  // SHORT, its value inside the entry
      tiff[entry + 8] = little ? 1 : 0;
      tiff[entry + 9] = little ? 0 : 1;
      return;
    }
  }
}

}  // namespace kaleidra::tools
