#pragma once
// The 16-bit PCM WAV the builder writes for every converted clip, whatever decoded it
// (libsndfile here, the browser in the studio).

#include <cstdint>
#include <vector>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// A RIFF/WAVE image of 16-bit PCM `samples` (interleaved, `channels` per frame).
Bytes MakePcmWav(const std::vector<int16_t>& samples, int channels, int rate);

}  // namespace kaleidra::tools
