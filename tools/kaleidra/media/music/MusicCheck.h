#pragma once
// Whether the player's MIDI reader loads a piece: an empty string when the file is
// acceptable, else the reason (the builder prefixes the file name). A piece has no
// conversion, so its preparation is this check alone.

#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

std::string CheckMusic(const std::string& path, const Bytes& bytes);

// A piece is stored as it is when the player's MIDI reader loads it.
PreparedFile PrepareMusic(const std::string& path, const Bytes& bytes);

}  // namespace kaleidra::tools
