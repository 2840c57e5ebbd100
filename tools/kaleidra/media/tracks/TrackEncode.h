#pragma once
// Tracks as authors have them: an MPEG audio track is stored as today (tags removed);
// FLAC, Ogg, WAV and the other formats libsndfile reads are encoded to MP3 with
// libmp3lame and then decoded once with the player's own frame loop.

#include <string>

#include "tools/kaleidra/media/MediaOptions.h"
#include "tools/kaleidra/media/PreparedFile.h"
#include "tools/kaleidra/media/tracks/Mp3Encoder.h"

namespace kaleidra::tools {

// Encodes one track to MP3 (MPEG audio is stored as it is); `result.error` says why it
// cannot be packaged. Thread-safe.
PreparedFile EncodeTrack(const std::string& path, const Bytes& bytes, const MediaOptions& options);

}  // namespace kaleidra::tools
