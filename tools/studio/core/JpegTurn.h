#pragma once
// A JPEG the player takes that only asks to be turned upright (an EXIF orientation of 2
// to 8), turned losslessly without decoding, as the command-line builder turns it: in the
// studio, where libvips is not, the JPEG's header read with libjpeg tells what libvips'
// tells the builder.

#include <string>

#include "tools/kaleidra/media/MediaOptions.h"
#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::studio {

// True with `result` (the turned picture, or the refusal of a picture declaring more than
// the builder reads) when the JPEG's road is the lossless turn; false, `result`
// untouched, when it must be decoded and converted.
bool TurnJpegUpright(const std::string& path, const tools::Bytes& bytes, const tools::MediaOptions& options,
                     tools::PreparedFile& result);

}  // namespace kaleidra::studio
