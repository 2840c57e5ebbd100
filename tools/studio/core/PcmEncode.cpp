/*
 * Turns float channels into 16-bit interleaved samples and wraps them as WAV or encodes them as
 * MP3. Both ways start with ShapeProblem, which the later code relies on: it makes channels[0]
 * exist, the division by the rate valid and one frame count right for both channels. The clip is
 * converted in one go, while the track is fed to the encoder block by block, so no second full
 * copy of its samples is held. Either result is checked before it is returned.
 */
#include "tools/studio/core/PcmEncode.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "sound/ClipRules.h"
#include "tools/kaleidra/media/MediaOptions.h"
#include "tools/kaleidra/media/sounds/PcmWav.h"
#include "tools/kaleidra/media/sounds/SoundCheck.h"
#include "tools/kaleidra/media/tracks/Mp3Encoder.h"

namespace kaleidra::studio {
namespace {

// What the builder takes from a decoder: one or two channels of equal length at a rate.
std::string ShapeProblem(const DecodedSound& sound) {
  if (sound.channels.empty() || sound.channels.size() > 2)
    return "the browser gave " + std::to_string(sound.channels.size()) +
           " channels: mix them down to one or two first";
  if (sound.rate <= 0) return "the browser gave no sample rate";
  for (const std::vector<float>& channel : sound.channels)
    if (channel.size() != sound.channels[0].size()) return "the browser gave channels of different lengths";
  return {};
}

int16_t ToSample(float value) {
  const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
  return static_cast<int16_t>(std::lrint(scaled));
}

// Frames [from, from + count) of `sound`, interleaved.
void Interleave(const DecodedSound& sound, size_t from, size_t count, int16_t* out) {
  // With two channels, frame 3 lands in out[6] and out[7], so `out` needs room for count times
  // channels samples.
  const size_t channels = sound.channels.size();
  for (size_t frame = 0; frame < count; ++frame)
    for (size_t c = 0; c < channels; ++c) out[frame * channels + c] = ToSample(sound.channels[c][from + frame]);
}

}  // namespace

bool ClipFromPcm(const DecodedSound& sound, tools::Bytes& wav, std::string& why) {
  why = ShapeProblem(sound);
  if (!why.empty()) return false;
  const size_t frames = sound.channels[0].size();
  // A clip of exactly the longest length passes. The product is taken in 64 bits so that it cannot
  // wrap where size_t has 32.
  if (frames > uint64_t{kLongestClipSeconds} * static_cast<uint64_t>(sound.rate)) {
    why = tools::ClipTooLong(static_cast<double>(frames) / sound.rate);
    return false;
  }
  std::vector<int16_t> samples(frames * sound.channels.size());
  Interleave(sound, 0, frames, samples.data());
  wav = tools::MakePcmWav(samples, static_cast<int>(sound.channels.size()), sound.rate);
  const std::string check = tools::CheckSound("clip", wav);
  if (!check.empty()) {
    // A refused WAV is not left behind for the caller to store by mistake.
    wav.clear();
    why = "the converted clip is refused: " + check;
    return false;
  }
  return true;
}

bool TrackFromPcm(const DecodedSound& sound, int bitrate, tools::Bytes& mp3, std::string& note, std::string& why) {
  why = ShapeProblem(sound);
  if (!why.empty()) return false;
  if (std::find(std::begin(tools::kMp3Bitrates), std::end(tools::kMp3Bitrates), bitrate) == std::end(tools::kMp3Bitrates)) {
    why = std::to_string(bitrate) + " kbit/s is no MPEG-1 layer III bit rate";
    return false;
  }
  const size_t frames = sound.channels[0].size();
  const double seconds = static_cast<double>(frames) / sound.rate;
  // Estimates the size before any encoding is done: 60 seconds at 192 kbit/s come to 60 * 192 *
  // 1000 / 8 = 1,440,000 bytes. The product is a double, so a long track does not overflow it.
  if (seconds * bitrate * 1000 / 8 > tools::kLargestTrackBytes) {
    why = "at " + std::to_string(bitrate) + " kbit/s its MP3 would be larger than a saver holds (2 GiB)";
    return false;
  }
  size_t position = 0;
  tools::PcmBlocks blocks;
  blocks.channels = static_cast<int>(sound.channels.size());
  blocks.rate = sound.rate;
  // Each call continues where the last one stopped and returns 0 at the end: 2500 frames asked for
  // 1152 at a time come as 1152, 1152, 196 and then 0. `position` and `sound` are captured by
  // reference, so the reader is valid only within this function and can be run through once.
  blocks.read = [&](int16_t* out, size_t most) {
    const size_t count = std::min(most, frames - position);
    Interleave(sound, position, count, out);
    position += count;
    return count;
  };
  const int outRate = tools::Mp3RateFor(sound.rate);
  if (!tools::EncodeMp3(blocks, bitrate, outRate, mp3, why)) {
    why = "cannot encode it to MP3: " + why;
    return false;
  }
  TrackLoopStats stats;
  // Also fills `stats`, whose frame count goes into the note; it is not the count of sample frames
  // above.
  why = tools::CheckEncodedTrack(mp3, stats);
  if (!why.empty()) {
    mp3.clear();
    return false;
  }
  note = "encoded to MP3 in the browser (" + std::to_string(bitrate) + " kbit/s, " + std::to_string(outRate) + " Hz";
  if (outRate != sound.rate) note += " from " + std::to_string(sound.rate) + " Hz";
  note += ", " + std::to_string(stats.frames) + " frames)";
  return true;
}

}  // namespace kaleidra::studio
