#pragma once
// The pictures, clips and tracks that go into the package as the author has them (a
// track less its tags), recognised without the conversion libraries: a build or check
// whose files are all such never opens libvips, libsndfile or libmp3lame. Every other
// file, and every file with a problem, is left to the conversions (MediaConverters.h),
// which give the same result for these files by their own route.

#include <string>

#include "tools/kaleidra/MediaKinds.h"
#include "tools/kaleidra/MediaOptions.h"
#include "tools/kaleidra/PreparedFile.h"

namespace kaleidra::tools {

// True with `result` as PreparePicture, PrepareSound or PrepareTrack would give it when
// the file is stored as it is; false (and `result` untouched) when the conversions must
// decide. A picture: a JPEG that the player's converter takes, upright (no EXIF
// orientation but 1) and within the fit. A clip: a plain PCM WAV the player plays. A
// track: MPEG audio from its first byte after any ID3v2 tag, with a frame the player
// reads.
bool PrepareStored(MediaKind kind, const std::string& path, const Bytes& bytes, const MediaOptions& options,
                   PreparedFile& result);

}  // namespace kaleidra::tools
