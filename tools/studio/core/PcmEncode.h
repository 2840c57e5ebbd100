#pragma once
// Sounds the browser decoded (Web Audio's 32-bit float samples, a channel each) made into
// what the builder stores: a clip as a 16-bit PCM WAV at the source's rate, a track as
// the builder's MP3 (libmp3lame, checked with the player's frame loop).

#include <string>
#include <vector>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::studio {

// Samples as the browser gives them: one or two channels of equal length.
struct DecodedSound {
  std::vector<std::vector<float>> channels;
  int rate = 0;
};

// False with `why` (in the builder's words for a clip too long, and for a sound with no
// channel, more than two or no rate).
bool ClipFromPcm(const DecodedSound& sound, tools::Bytes& wav, std::string& why);

// `bitrate` in kbit/s, one of the MPEG-1 layer III rates; `note` says what was done.
bool TrackFromPcm(const DecodedSound& sound, int bitrate, tools::Bytes& mp3, std::string& note, std::string& why);

}  // namespace kaleidra::studio
