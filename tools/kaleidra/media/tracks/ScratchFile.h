#pragma once
// The player reads tracks from their file, so the builder's checks of a track's bytes
// run the player's reader on a scratch file holding them.

#include <functional>
#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// Writes `bytes` to a scratch file, returns `check`'s answer for its path (a reason to
// refuse them, or empty) and removes the file. A file that cannot be written is a reason.
std::string CheckThroughScratchFile(const Bytes& bytes, const std::function<std::string(const std::string&)>& check);

}  // namespace kaleidra::tools
