/*
 * Judges a clip by its WAV chunks and format fields, without decoding a sample. Both checks start
 * from ReadWaveChunks: CheckSound turns a chunk problem, a rate out of range or too long a
 * duration into a reason, while IsPlainPcmWav answers yes or no for a narrower set of formats.
 */
#include "tools/kaleidra/media/sounds/SoundCheck.h"

#include <string>

#include "sound/ClipRules.h"
#include "sound/WaveChunks.h"

namespace kaleidra::tools {

// A clip plays from memory as a complete WAV image: RIFF/WAVE with "fmt " and "data",
// at a rate the players play, no longer than a clip may be.
std::string CheckSound(const std::string&, const Bytes& bytes) {
  const WaveChunks wave = ReadWaveChunks(bytes.data(), bytes.size());
  if (!wave.ok()) return DescribeWaveProblem(wave.problem);
  if (wave.rate < kLowestClipRate || wave.rate > kHighestClipRate)
    return std::to_string(wave.rate) + " Hz: outside the rates a clip plays at (" + std::to_string(kLowestClipRate) +
           " to " + std::to_string(kHighestClipRate) + " Hz)";
  const bool uncompressed =
      wave.encoding == kWaveFormatPcm || wave.encoding == kWaveFormatFloat;
  // Other encodings take their length from data bytes over byte rate: 80000 bytes at 8000 a second
  // are 10 s. A zero byte rate counts as 0 s, which avoids dividing by it.
  const double seconds = uncompressed ? static_cast<double>(wave.pcmFrames()) / wave.rate
                         : wave.byteRate ? static_cast<double>(wave.data.size) / wave.byteRate
                                         : 0;
  if (seconds > kLongestClipSeconds) return ClipTooLong(seconds);
  return {};
}

bool IsPlainPcmWav(const Bytes& bytes) {
  const WaveChunks wave = ReadWaveChunks(bytes.data(), bytes.size());
  return wave.ok() && !wave.bigEndian && wave.formatTag == kWaveFormatPcm &&
         (wave.channels == 1 || wave.channels == 2) && (wave.bitsPerSample == 8 || wave.bitsPerSample == 16) &&
         wave.blockAlign == wave.channels * wave.bitsPerSample / 8;
}

// Fractions are dropped: 3725.9 s reads "62 min 5 s".
std::string ClipTooLong(double seconds) {
  return std::to_string(static_cast<long long>(seconds / 60)) + " min " +
         std::to_string(static_cast<long long>(seconds) % 60) + " s long: longer than a clip may be (" +
         std::to_string(kLongestClipSeconds / 60) + " minutes); make it a track";
}

}  // namespace kaleidra::tools
