/*
 * Gathers the linked picture, sound and track conversions into one constant table, which callers
 * use through its function pointers.
 */
#include "tools/kaleidra/media/MediaConverters.h"
#include "tools/kaleidra/media/pictures/PictureConvert.h"
#include "tools/kaleidra/media/sounds/SoundConvert.h"
#include "tools/kaleidra/media/tracks/TrackEncode.h"

namespace kaleidra::tools {
namespace {

void StartAndSetPictureThreads(int threadsPerPicture) {
  std::string why;
  // The thread count is applied only after a successful start.
  if (StartPictureLibrary(why)) SetPictureThreads(threadsPerPicture);
}

}  // namespace

const MediaConverters& LinkedMediaConverters() {
  static const MediaConverters converters{kMediaConvertersVersion, PreparePicture, PrepareSound, EncodeTrack,
                                          StartAndSetPictureThreads};
  return converters;
}

// Linked conversions need no opening, so this never returns null or sets the reason.
const MediaConverters* OpenMediaConverters(std::string&) { return &LinkedMediaConverters(); }

}  // namespace kaleidra::tools
