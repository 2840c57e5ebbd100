#include "tools/kaleidra/media/tracks/TrackEncode.h"

#include <lame/lame.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "mpegaudio/FrameHeader.h"
#include "sound/TrackDecodeLoop.h"
#include "tools/kaleidra/media/AudioSource.h"
#include "tools/kaleidra/media/StoredMedia.h"
#include "tools/kaleidra/media/tracks/ScratchFile.h"

namespace kaleidra::tools {
namespace {

// The most an encoded track may take: a saver's package has 32-bit signed offsets.
constexpr double kLargestTrackBytes = 2147483647.0;

// libmp3lame fills tables shared by every encoder when the first one starts.
std::mutex gLameStartMutex;

// Counts what the player's decoder gives, and keeps nothing.
class CountingOutput final : public PcmOutput {
 public:
  void appendSample(uint32_t, int16_t) override {}
  void writeFrame() override {}
  void discard() override {}
  void requestStop() override {}
  bool openFailed() override { return false; }
};

// The encoded track through the player's decoding set-up and frame loop, to the last frame.
std::string DecodeWithPlayersLoop(const std::string& path, TrackLoopStats& stats) {
  TrackDecodeObjects objects;
  TrackDecodeResult result = DecodeTrackFile(path.c_str(), objects, [](const FrameHeader&) {
    return std::unique_ptr<PcmOutput>(std::make_unique<CountingOutput>());
  });
  if (result.open != TrackOpen::Ok) return "the player's frame reader finds no frame in the encoded track";
  stats = result.stats;
  if (stats.framesDecoded == 0 || stats.framesDecoded + stats.reservoirSkips != stats.frames)
    return "the player's decoder decodes " + std::to_string(stats.framesDecoded) + " of " +
           std::to_string(stats.frames) + " frames of the encoded track";
  return {};
}

bool Encode(AudioSource& source, const MediaOptions& options, int outRate, Bytes& mp3, std::string& why) {
  lame_global_flags* lame = lame_init();
  if (!lame) {
    why = "libmp3lame did not start";
    return false;
  }
  lame_set_num_channels(lame, source.channels());
  lame_set_in_samplerate(lame, source.rate());
  lame_set_out_samplerate(lame, outRate);
  lame_set_mode(lame, source.channels() == 1 ? MONO : JOINT_STEREO);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, options.bitrate);
  lame_set_quality(lame, 2);
  // No Xing/Info frame (the player would play it as a frame of silence) and no ID3 tag.
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_write_id3tag_automatic(lame, 0);
  int started;
  {
    std::lock_guard<std::mutex> lock(gLameStartMutex);
    started = lame_init_params(lame);
  }
  if (started < 0) {
    lame_close(lame);
    why = "libmp3lame refuses the settings (" + std::to_string(source.rate()) + " Hz, " +
          std::to_string(options.bitrate) + " kbit/s)";
    return false;
  }
  constexpr size_t kBlockFrames = 8192;
  std::vector<int16_t> block(kBlockFrames * 2), right;
  std::vector<int16_t> left;
  // The worst case libmp3lame documents: 1.25 times the samples plus 7200 bytes, the
  // samples counted at the output rate (an 8 kHz source makes six times as many at 48 kHz).
  const size_t outFrames = (kBlockFrames * static_cast<size_t>(outRate) + static_cast<size_t>(source.rate()) - 1) /
                           static_cast<size_t>(source.rate());
  std::vector<unsigned char> encoded(outFrames * 5 / 4 + 7200);
  bool ok = true;
  while (ok) {
    const size_t got = source.read(block.data(), kBlockFrames);
    if (got == 0) break;
    int written;
    if (source.channels() == 2) {
      written = lame_encode_buffer_interleaved(lame, block.data(), static_cast<int>(got), encoded.data(),
                                               static_cast<int>(encoded.size()));
    } else {
      written = lame_encode_buffer(lame, block.data(), block.data(), static_cast<int>(got), encoded.data(),
                                   static_cast<int>(encoded.size()));
    }
    if (written < 0) {
      ok = false;
      why = "libmp3lame failed (" + std::to_string(written) + ")";
    } else {
      mp3.insert(mp3.end(), encoded.begin(), encoded.begin() + written);
    }
    // A header may declare less than the stream holds.
    if (ok && static_cast<double>(mp3.size()) > kLargestTrackBytes) {
      ok = false;
      why = "its MP3 would be larger than a saver holds (2 GiB)";
    }
  }
  if (ok && source.failed()) {
    ok = false;
    why = "cannot read the sound: " + source.error();
  }
  if (ok) {
    const int written = lame_encode_flush(lame, encoded.data(), static_cast<int>(encoded.size()));
    if (written < 0) {
      ok = false;
      why = "libmp3lame failed at the end (" + std::to_string(written) + ")";
    } else {
      mp3.insert(mp3.end(), encoded.begin(), encoded.begin() + written);
    }
  }
  lame_close(lame);
  return ok;
}

}  // namespace

int Mp3RateFor(int sourceRate) { return sourceRate % 11025 == 0 ? 44100 : 48000; }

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
  if (!Encode(source, options, outRate, mp3, why)) {
    result.error = "cannot encode it to MP3: " + why;
    return result;
  }
  TrackLoopStats stats;
  const std::string failure =
      CheckThroughScratchFile(mp3, [&](const std::string& file) { return DecodeWithPlayersLoop(file, stats); });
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
