#pragma once
// What a picture's removed metadata told, in the words of the build's report ("GPS
// position, camera details, dates, XMP data"): one wording for the pictures stored as
// they are, turned losslessly or converted.

#include <string>

#include "tools/kaleidra/media/pictures/ColourProfile.h"
#include "tools/kaleidra/media/pictures/ExifFacts.h"

namespace kaleidra::tools {

// ", metadata removed: ..." for an action, or nothing when `kinds` (the bits of
// JpegMetadata.h) is 0. `exif` is what the EXIF data told (when kExifSegment is set),
// `profile` what the colour profile meant (when kColourProfileSegment is).
std::string MetadataNote(unsigned kinds, const ExifFacts& exif, ProfileMeaning profile);

}  // namespace kaleidra::tools
