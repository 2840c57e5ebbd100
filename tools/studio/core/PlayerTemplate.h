#pragma once
// The player's image every saver the studio writes begins with: the shipped player.exe
// of the Win32 build, compiled into the module as a byte table at build time
// (cmake/EmbedBytes.cmake), as `kaleidra` reads it from share/kaleidra/player.exe.

#include <cstddef>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::studio {

extern const unsigned char kPlayerImage[];
extern const std::size_t kPlayerImageSize;

// The image as the plan takes it (made once).
const tools::Bytes& PlayerTemplate();

}  // namespace kaleidra::studio
