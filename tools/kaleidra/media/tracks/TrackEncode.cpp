#include "tools/kaleidra/media/tracks/TrackEncode.h"

#include "tools/kaleidra/media/AudioSource.h"
#include "tools/kaleidra/media/StoredMedia.h"
#include "tools/kaleidra/media/tracks/Mp3Encoder.h"

namespace kaleidra::tools {
namespace {

// Reads the source in blocks for the encoder.
PcmBlocks BlocksOf(AudioSource& source) {
  PcmBlocks blocks;
  blocks.channels = source.channels();
  blocks.rate = source.rate();
  blocks.read = [&source](int16_t* out, size_t frames) { return source.read(out, frames); };
  blocks.failure = [&source] { return source.failed() ? "cannot read the sound: " + source.error() : std::string(); };
  return blocks;
}

}  // namespace

PreparedFile EncodeTrack(const std::string& path, const Bytes& bytes, const MediaOptions& options) {
  PreparedFile result;
  result.path = path;
  result.sizeBefore = bytes.size();
  // MPEG audio is the player's own format, stored as it is (StoredMedia.h); anything else
  // libsndfile reads is encoded. A track that begins with a frame is told without
  // libsndfile; one that does not is MPEG audio when libsndfile says so (compressed audio
  // may hold a chance frame sync, so the frame reader alone does not decide it).
  if (PrepareStored(MediaKind::Track, path, bytes, options, result)) return result;
  AudioSource source(bytes);
  if (!source.ok() || source.isMpeg()) {
    std::string reason;
    if (StoreMpegTrack(path, bytes, result, reason)) return result;
    result.error = source.ok() ? reason : reason + " (and not a sound the builder reads: " + source.error() + ")";
    return result;
  }
  // The length the header declares, checked before anything is encoded.
  const double seconds = static_cast<double>(source.frames()) / source.rate();
  if (source.frames() > 0 && seconds * options.bitrate * 1000 / 8 > kLargestTrackBytes) {
    result.error = std::to_string(static_cast<long long>(seconds / 3600)) + " h " +
                   std::to_string(static_cast<long long>(seconds) % 3600 / 60) + " min long: at " +
                   std::to_string(options.bitrate) + " kbit/s its MP3 would be larger than a saver holds (2 GiB)";
    return result;
  }
  const int outRate = Mp3RateFor(source.rate());
  Bytes mp3;
  std::string why;
  if (!EncodeMp3(BlocksOf(source), options.bitrate, outRate, mp3, why)) {
    result.error = "cannot encode it to MP3: " + why;
    return result;
  }
  TrackLoopStats stats;
  const std::string failure = CheckEncodedTrack(mp3, stats);
  if (!failure.empty()) {
    result.error = failure;
    return result;
  }
  std::string action = "encoded to MP3 from " + source.description();
  if (source.sourceChannels() > 2)
    action += ", " + std::to_string(source.sourceChannels()) + " channels mixed down to stereo";
  action += " (" + std::to_string(options.bitrate) + " kbit/s, " + std::to_string(outRate) + " Hz";
  if (outRate != source.rate()) action += " from " + std::to_string(source.rate()) + " Hz";
  action += ", " + std::to_string(stats.frames) + " frames)";
  result.store(std::move(mp3), action);
  return result;
}

}  // namespace kaleidra::tools
