#pragma once
// Metadata taken out of a JPEG without decoding it: the segments that say where, when and
// with what a photo was taken (EXIF, XMP, IPTC, comments, other applications' segments,
// bytes after the picture's end) are dropped, and every byte that decoding reads (the
// frame, the tables, the scans, JFIF's APP0 and Adobe's APP14) is copied as it is. And
// the EXIF orientation set upright, for a picture turned with its metadata.

#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// What a JPEG's removed segments held, one bit each.
inline constexpr unsigned kExifSegment = 1u << 0;              // APP1 "Exif": camera, dates, position, thumbnail
inline constexpr unsigned kXmpSegment = 1u << 1;               // APP1 XMP packets (and their extensions)
inline constexpr unsigned kIptcSegment = 1u << 2;              // APP13 "Photoshop 3.0": IPTC captions, keywords
inline constexpr unsigned kCommentSegment = 1u << 3;           // COM
inline constexpr unsigned kColourProfileSegment = 1u << 4;     // APP2 "ICC_PROFILE"
inline constexpr unsigned kOtherApplicationSegment = 1u << 5;  // other APPn: JFIF's thumbnail extension, MPF, ...
inline constexpr unsigned kDataAfterEnd = 1u << 6;             // bytes after the end of the picture (appended ones, videos)

// Copies `jpeg` into `out` without its metadata segments; `removed` gets a bit for each
// kind found. False, with `why`, when the segments cannot be walked (a length that runs
// past the end, a byte where a marker must stand): then nothing is promised of `out`.
// Reads only within `jpeg` and takes time linear in its size. Applied to its own output
// it changes nothing.
bool RemoveJpegMetadata(const Bytes& jpeg, Bytes& out, unsigned& removed, std::string& why);

// Sets the orientation tag of an APP1 EXIF payload ("Exif\0\0" and its TIFF structure)
// to 1, upright, in place; changes nothing else, and nothing at all in a payload whose
// structure it cannot follow. Reads only within `size` bytes.
void SetExifOrientationUpright(uint8_t* payload, size_t size);

}  // namespace kaleidra::tools
