#pragma once
// The conversions of authors' media (pictures through libvips, clips through libsndfile,
// tracks through libmp3lame) behind one table, so that a program can open them only when
// a file needs one: `kaleidra` loads them from its plugin (ConverterLoader.cpp);
// kaleidra-play and the unit tests link them (LinkedConverters.cpp). A program links
// exactly one of the two definitions of OpenMediaConverters.

#include <string>

#include "tools/kaleidra/media/MediaOptions.h"
#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// Changes with the table's layout, so that a plugin of another build is refused.
constexpr int kMediaConvertersVersion = 1;

struct MediaConverters {
  int version;
  // PreparePicture, PrepareSound and EncodeTrack (PictureConvert.h, SoundConvert.h,
  // TrackEncode.h).
  PreparedFile (*preparePicture)(const std::string& path, const Bytes& bytes, const MediaOptions& options);
  PreparedFile (*prepareSound)(const std::string& path, const Bytes& bytes);
  PreparedFile (*encodeTrack)(const std::string& path, const Bytes& bytes, const MediaOptions& options);
  // Starts libvips (when it can) and lets it use that many threads for one picture.
  void (*setPictureThreads)(int threadsPerPicture);
};

// The conversions, opened at the first call (thread-safe); nullptr with `why` when they
// cannot be.
const MediaConverters* OpenMediaConverters(std::string& why);

// The table of the conversions linked into this program or plugin.
const MediaConverters& LinkedMediaConverters();

}  // namespace kaleidra::tools
