#pragma once
// Whether the player plays a track as it is: an empty string when the file is acceptable,
// else the reason (the builder prefixes the file name).

#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// The player reads a track from its file, so the check reads the file at `path` (a
// scratch file holding the bytes to store: ScratchFile.h).
std::string CheckTrackFile(const std::string& path);

// The bytes of a track as packaged: leading ID3v2 and trailing ID3v1/APE tags removed.
// `note` says what was removed (empty when nothing was).
Bytes StripTrackTags(const Bytes& bytes, std::string& note);

}  // namespace kaleidra::tools
