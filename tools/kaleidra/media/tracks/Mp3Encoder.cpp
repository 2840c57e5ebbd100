#include "tools/kaleidra/media/tracks/Mp3Encoder.h"

#include <lame/lame.h>

#include <memory>
#include <mutex>

#include "mpegaudio/FrameHeader.h"
#include "tools/kaleidra/media/tracks/ScratchFile.h"

namespace kaleidra::tools {
namespace {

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

}  // namespace

bool EncodeMp3(const PcmBlocks& source, int bitrate, int outRate, Bytes& mp3, std::string& why) {
  lame_global_flags* lame = lame_init();
  if (!lame) {
    why = "libmp3lame did not start";
    return false;
  }
  lame_set_num_channels(lame, source.channels);
  lame_set_in_samplerate(lame, source.rate);
  lame_set_out_samplerate(lame, outRate);
  lame_set_mode(lame, source.channels == 1 ? MONO : JOINT_STEREO);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, bitrate);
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
    why = "libmp3lame refuses the settings (" + std::to_string(source.rate) + " Hz, " +
          std::to_string(bitrate) + " kbit/s)";
    return false;
  }
  constexpr size_t kBlockFrames = 8192;
  std::vector<int16_t> block(kBlockFrames * 2), right;
  std::vector<int16_t> left;
  // The worst case libmp3lame documents: 1.25 times the samples plus 7200 bytes, the
  // samples counted at the output rate (an 8 kHz source makes six times as many at 48 kHz).
  const size_t outFrames = (kBlockFrames * static_cast<size_t>(outRate) + static_cast<size_t>(source.rate) - 1) /
                           static_cast<size_t>(source.rate);
  std::vector<unsigned char> encoded(outFrames * 5 / 4 + 7200);
  bool ok = true;
  while (ok) {
    const size_t got = source.read(block.data(), kBlockFrames);
    if (got == 0) break;
    int written;
    if (source.channels == 2) {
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
  if (ok && source.failure) {
    why = source.failure();
    ok = why.empty();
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

int Mp3RateFor(int sourceRate) { return sourceRate % 11025 == 0 ? 44100 : 48000; }

std::string CheckEncodedTrack(const Bytes& mp3, TrackLoopStats& stats) {
  return CheckThroughScratchFile(mp3, [&](const std::string& file) { return DecodeWithPlayersLoop(file, stats); });
}

}  // namespace kaleidra::tools
