#pragma once
// Clips as authors have them made into what `PlaySoundA` plays from memory: a 16-bit PCM
// WAV at the clip's own rate, mono or stereo. A PCM WAV of 8 or 16 bits and one or two
// channels is stored byte for byte.

#include <string>

#include "tools/kaleidra/media/PreparedFile.h"
#include "tools/kaleidra/media/sounds/PcmWav.h"

namespace kaleidra::tools {

// Prepares one clip; `result.error` says why it cannot be packaged. Thread-safe.
PreparedFile PrepareSound(const std::string& path, const Bytes& bytes);

}  // namespace kaleidra::tools
