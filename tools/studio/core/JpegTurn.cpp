/*
 * Decides in stages whether a JPEG can be turned without decoding: tests on its header come first,
 * then the player's converter's check, then the transform, whose output is checked again. `result`
 * is written only once the outcome is settled, because the caller goes on using the same object
 * after a false.
 */
#include "tools/studio/core/JpegTurn.h"

#include "tools/kaleidra/media/StoredMedia.h"
#include "tools/kaleidra/media/pictures/JpegMetadata.h"
#include "tools/kaleidra/media/pictures/JpegTransform.h"
#include "tools/kaleidra/media/pictures/MetadataWords.h"
#include "tools/kaleidra/media/pictures/PictureCheck.h"
#include "tools/kaleidra/media/pictures/PictureLimits.h"

namespace kaleidra::studio {

using namespace tools;

bool TurnJpegUpright(const std::string& path, const Bytes& bytes, const MediaOptions& options, PreparedFile& result) {
  // The size test comes first so that the three indexed bytes exist.
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
  JpegFacts facts;
  if (!ReadJpegFacts(bytes, facts) || facts.exifSegments != 1) return false;
  const int orientation = facts.exif.orientation;
  if (orientation < 2) return false;
  // EXIF orientations 5 to 8 include a quarter turn, so the sides change places: a 4000x3000 JPEG
  // with orientation 6 counts as 3000x4000 for the size limit, the fit and the sizes reported.
  const bool swapped = orientation >= 5;
  const int width = swapped ? facts.height : facts.width, height = swapped ? facts.width : facts.height;
  const std::string declared = DeclaredSizeProblem(width, height);
  if (!declared.empty()) {
    result.path = path;
    result.sizeBefore = bytes.size();
    result.widthBefore = width;
    result.heightBefore = height;
    result.error = declared;
    // True although it failed: the error is final, and the caller must not go on to decode the
    // picture.
    return true;
  }
  // Scaled, converted to sRGB through its profile, or from CMYK: decoded.
  if (Exceeds(options, width, height) || (facts.channels != 1 && facts.channels != 3) ||
      (facts.profileRead && facts.profile == ProfileMeaning::Other))
    return false;
  // The player's converter checks the bytes that would be stored as they are.
  Bytes withoutMetadata;
  unsigned removed = 0;
  std::string walkProblem;
  const bool walked = RemoveJpegMetadata(bytes, withoutMetadata, removed, walkProblem);
  // If the metadata is kept, or the walk failed and left no usable stripped copy, the original
  // bytes are checked instead.
  if (!CheckPicture(path, options.keepMetadata || !walked ? bytes : withoutMetadata).empty()) return false;
  Bytes upright;
  std::string why;
  if (!TransformJpegUpright(bytes, orientation, upright, why, options.keepMetadata) ||
      !CheckPicture(path, upright).empty())
    return false;  // edge blocks that would not move whole: turned while converting
  // Without a complete walk the removed segments are unknown, but the header has shown exactly one
  // EXIF segment, so the note can name that.
  if (!walked) removed = kExifSegment;  // what the header shows of it
  result.path = path;
  result.sizeBefore = bytes.size();
  // The size before is given upright too, so the turn does not read as a change of size.
  result.widthBefore = result.widthAfter = width;
  result.heightBefore = result.heightAfter = height;
  const ProfileMeaning profile = facts.profileRead ? facts.profile : ProfileMeaning::Unreadable;
  result.store(std::move(upright), "rotated losslessly (EXIF orientation " + std::to_string(orientation) + ")" +
                                       (options.keepMetadata ? "" : MetadataNote(removed, facts.exif, profile)));
  return true;
}

}  // namespace kaleidra::studio
