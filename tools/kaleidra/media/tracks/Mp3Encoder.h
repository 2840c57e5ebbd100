#pragma once
// The builder's MP3 encoding, whatever decoded the sound (libsndfile here, the browser in
// the studio): libmp3lame at a constant bit rate without a Xing frame or tags, and the
// encoded track decoded once with the player's own frame loop.

#include <cstdint>
#include <functional>
#include <string>

#include "sound/TrackDecodeLoop.h"
#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// The most an encoded track may take: a saver's package has 32-bit signed offsets.
constexpr double kLargestTrackBytes = 2147483647.0;

// 16-bit samples, one or two channels, read in blocks.
struct PcmBlocks {
  int channels = 0;
  int rate = 0;
  // Up to `frames` interleaved frames into `out`; the number read, 0 at the end.
  std::function<size_t(int16_t* out, size_t frames)> read;
  // Asked after the last block: why reading stopped early, empty when it did not.
  std::function<std::string()> failure;
};

// Encodes `source` at `bitrate` kbit/s and `outRate` Hz into `mp3`; false with `why`.
// Thread-safe.
bool EncodeMp3(const PcmBlocks& source, int bitrate, int outRate, Bytes& mp3, std::string& why);

// The rate a track encoded from a `sourceRate` source is stored at: 44.1 kHz for the
// rates of that family (11025, 22050, 88200, ...), 48 kHz for every other.
int Mp3RateFor(int sourceRate);

// Why the player would not play the encoded track to its end (its frame reader or its
// decoder), empty when it would; `stats` counts its frames.
std::string CheckEncodedTrack(const Bytes& mp3, TrackLoopStats& stats);

}  // namespace kaleidra::tools
