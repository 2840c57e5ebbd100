#pragma once
// What the builder refuses to package: each check returns an empty string when the file
// is acceptable, else the reason (the builder prefixes the file name).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kaleidra/PreparedFile.h"

namespace kaleidra::tools {

using Bytes = std::vector<uint8_t>;

std::string CheckPicture(const std::string& path, const Bytes& bytes);
std::string CheckSound(const std::string& path, const Bytes& bytes);
std::string CheckMusic(const std::string& path, const Bytes& bytes);
std::string CheckTrack(const std::string& path, const Bytes& bytes);

// A WAV that `PlaySoundA` plays as it is: plain PCM (not the extensible format), 8 or
// 16 bits, one or two channels, a consistent block size.
bool IsPlainPcmWav(const Bytes& bytes);

// The reason to refuse a clip of `seconds`, longer than a clip may be.
std::string ClipTooLong(double seconds);

// A piece is stored as it is when the player's MIDI reader loads it.
PreparedFile PrepareMusic(const std::string& path, const Bytes& bytes);

// The bytes of a track as packaged: leading ID3v2 and trailing ID3v1/APE tags removed.
// `note` says what was removed (empty when nothing was).
Bytes StripTrackTags(const Bytes& bytes, std::string& note);

}  // namespace kaleidra::tools
