#include "tools/kaleidra/media/sounds/SoundConvert.h"

#include <cstring>

#include "sound/ClipRules.h"
#include "sound/WaveChunks.h"
#include "tools/kaleidra/media/AudioSource.h"
#include "tools/kaleidra/media/StoredMedia.h"
#include "tools/kaleidra/media/sounds/PcmWav.h"
#include "tools/kaleidra/media/sounds/SoundCheck.h"

namespace kaleidra::tools {

PreparedFile PrepareSound(const std::string& path, const Bytes& bytes) {
  PreparedFile result;
  result.path = path;
  result.sizeBefore = bytes.size();
  // A WAV the player plays as it is is decided without libsndfile (StoredMedia.h).
  if (PrepareStored(MediaKind::Sound, path, bytes, {}, result)) return result;
  const std::string wavReason = CheckSound(path, bytes);
  AudioSource source(bytes);
  if (!source.ok()) {
    if (wavReason.empty()) {
      // A WAVE encoding libsndfile does not know may still have a codec on Windows.
      result.store(bytes, "stored (a WAVE encoding the builder cannot convert)");
      return result;
    }
    // A WAV whose chunks our own walk refused never reached libsndfile: the walk's
    // reason is the whole answer.
    if (source.error() == wavReason)
      result.error = wavReason;
    else
      result.error = (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 ? wavReason + "; " : std::string()) +
                     "not a sound the builder reads (libsndfile: " + source.error() + ")";
    return result;
  }
  // The length the header declares is checked before a sample is read, and the read
  // stops where a clip must end whatever the header said.
  const uint64_t longest = uint64_t{kLongestClipSeconds} * static_cast<uint64_t>(source.rate());
  if (source.frames() > 0 && static_cast<uint64_t>(source.frames()) > longest) {
    result.error = ClipTooLong(static_cast<double>(source.frames()) / source.rate());
    return result;
  }
  std::vector<int16_t> samples;
  std::string why;
  if (!ReadAllSamples(source, samples, why, longest + 1)) {
    result.error = "cannot read the sound: " + why;
    return result;
  }
  if (samples.size() / static_cast<size_t>(source.channels()) > longest) {
    result.error = ClipTooLong(static_cast<double>(longest + 1) / source.rate()) + " (at least; its header said less)";
    return result;
  }
  std::string action = "converted from " + source.description() + " to 16-bit PCM WAV";
  if (source.sourceChannels() > 2)
    action += ", " + std::to_string(source.sourceChannels()) + " channels mixed down to stereo";
  result.store(MakePcmWav(samples, source.channels(), source.rate()), action);
  const std::string check = CheckSound(path, result.bytes);
  if (!check.empty()) {
    result.bytes.clear();
    result.error = "the converted clip is refused: " + check;
  }
  return result;
}

}  // namespace kaleidra::tools
