#pragma once
// Pictures as authors have them (JPEG, PNG, WebP, TIFF, GIF, HEIC/AVIF, ...) made into
// JPEGs the player's converter takes, through libvips: upright, no larger than the fit,
// transparency laid on the background colour. A JPEG that needs none of it is stored
// byte for byte; one that only needs turning upright is turned losslessly when its size
// allows.

#include <string>

#include "tools/kaleidra/media/MediaOptions.h"
#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// Prepares one picture; `result.error` says why it cannot be packaged. Safe to call from
// several threads at once.
PreparedFile PreparePicture(const std::string& path, const Bytes& bytes, const MediaOptions& options);

// Starts libvips once for the process (thread-safe); false with `why` when it cannot start.
bool StartPictureLibrary(std::string& why);

// The threads libvips may use for one picture (several pictures convert at once).
void SetPictureThreads(int threadsPerPicture);

}  // namespace kaleidra::tools
