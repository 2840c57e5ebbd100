/*
 * Builds the metadata part of a picture's report line, one phrase per removal bit in fixed order,
 * the EXIF bit split by what its facts told.
 */
#include "tools/kaleidra/media/pictures/MetadataWords.h"

#include "tools/kaleidra/media/pictures/JpegMetadata.h"

namespace kaleidra::tools {
namespace {

void Join(std::string& text, const std::string& part) { text += (text.empty() ? "" : ", ") + part; }

}  // namespace

std::string MetadataNote(unsigned kinds, const ExifFacts& exif, ProfileMeaning profile) {
  std::string text;
  if (kinds & kExifSegment) {
    if (exif.gpsPosition) Join(text, "GPS position");
    else if (exif.gpsData) Join(text, "GPS data");
    if (exif.cameraDetails) Join(text, "camera details");
    if (exif.dates) Join(text, "dates");
    // gpsPosition is not tested here: it must come with gpsData, or "EXIF data" would follow "GPS
    // position".
    if (!exif.gpsData && !exif.cameraDetails && !exif.dates) Join(text, "EXIF data");
  }
  if (kinds & kXmpSegment) Join(text, "XMP data");
  if (kinds & kIptcSegment) Join(text, "IPTC data");
  if (kinds & kCommentSegment) Join(text, "comments");
  // Every meaning but Unreadable reads as sRGB, so PreparePicture clears this bit for converted
  // pictures.
  if (kinds & kColourProfileSegment)
    Join(text, profile == ProfileMeaning::Unreadable ? "an unusable colour profile" : "an sRGB colour profile");
  if (kinds & kOtherApplicationSegment) Join(text, "other applications' data");
  if (kinds & kDataAfterEnd) Join(text, "data after the picture's end");
  // The leading comma lets callers append the result straight to an action.
  return text.empty() ? std::string() : ", metadata removed: " + text;
}

}  // namespace kaleidra::tools
