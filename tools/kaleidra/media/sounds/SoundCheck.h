#pragma once
// Whether the player plays a clip as it is: an empty string when the file is acceptable,
// else the reason (the builder prefixes the file name).

#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

std::string CheckSound(const std::string& path, const Bytes& bytes);

// A WAV that `PlaySoundA` plays as it is: plain PCM (not the extensible format), 8 or
// 16 bits, one or two channels, a consistent block size.
bool IsPlainPcmWav(const Bytes& bytes);

// The reason to refuse a clip of `seconds`, longer than a clip may be.
std::string ClipTooLong(double seconds);

}  // namespace kaleidra::tools
