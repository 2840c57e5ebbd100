#pragma once
// The pictures, clips and tracks that go into the package as the author has them (a JPEG
// less its metadata, a track less its tags): the one place that decides it and makes the
// result, without the conversion libraries. PrepareFiles asks it first, so that a build
// or check whose files are all such never opens libvips, libsndfile or libmp3lame; the
// conversions (PreparePicture, PrepareSound, EncodeTrack) ask it first too and only
// convert, or refuse, what it leaves to them.

#include <string>

#include "tools/kaleidra/media/MediaKinds.h"
#include "tools/kaleidra/media/MediaOptions.h"
#include "tools/kaleidra/media/PreparedFile.h"
#include "tools/kaleidra/media/pictures/ColourProfile.h"
#include "tools/kaleidra/media/pictures/ExifFacts.h"

namespace kaleidra::tools {

// True with `result` when the file is stored as it is; false (and `result` untouched)
// when the conversions must decide. A picture: a gray or colour JPEG that the player's
// converter takes, upright (no EXIF orientation but 1, one EXIF segment at most), within
// the fit, without a colour profile or with one of sRGB's colours (or one nobody can
// use), its metadata segments walked out ("stored, metadata removed: ...") unless the
// options keep them. A clip: a plain PCM WAV the player plays, at a clip's rate and
// length. A track: MPEG audio from its first byte after any ID3v2 tag, whose bytes
// without their tags give the player's reader a frame.
bool PrepareStored(MediaKind kind, const std::string& path, const Bytes& bytes, const MediaOptions& options,
                   PreparedFile& result);

// What a JPEG's header and segments say, as far as its road goes.
struct JpegFacts {
  int width = 0, height = 0;
  int channels = 0;       // 1 gray, 3 colour, 4 CMYK or YCCK
  int exifSegments = 0;
  ExifFacts exif;         // of the first EXIF segment
  bool profileRead = false;
  ProfileMeaning profile = ProfileMeaning::Unreadable;  // when read; segments that could not be put together are unusable
};

// Reads a JPEG's header and the segments before the frame with libjpeg; false when
// libjpeg cannot.
bool ReadJpegFacts(const Bytes& bytes, JpegFacts& facts);

// A track that is MPEG audio stored less its tags ("stored, removed a leading ID3v2 tag
// ..."), when the player's reader finds a frame in those bytes; false with the reader's
// `reason` when it does not. The conversions call it for what libsndfile takes for MPEG
// audio but does not begin with a frame.
bool StoreMpegTrack(const std::string& path, const Bytes& bytes, PreparedFile& result, std::string& reason);

}  // namespace kaleidra::tools
