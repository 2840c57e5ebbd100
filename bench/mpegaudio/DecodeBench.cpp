// The Win32 side of the decoder benchmark: decodes one MPEG audio file with the player's
// own frame loop, filters and decoders into a WAV file (NUL by default) and prints the
// time the decode took, measured inside the process.
//
//   decode_bench.exe IN [OUT.wav]

#include <chrono>
#include <cstdio>
#include <memory>

#include "mpegaudio/FrameHeader.h"
#include "sound/TrackDecodeLoop.h"
#include "sound/WavFileOutput.h"

using namespace kaleidra;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decode_bench IN [OUT.wav]\n");
    return 2;
  }
  const char* out = argc > 2 ? argv[2] : "NUL";
  auto start = std::chrono::steady_clock::now();
  TrackDecodeObjects objects;
  WavFileOutput* wav = nullptr;
  TrackDecodeResult result = DecodeTrackFile(argv[1], objects, [&](const FrameHeader& first) {
    auto output = std::make_unique<WavFileOutput>(out, first.channels(), first.sampleRate());
    wav = output.get();
    return std::unique_ptr<PcmOutput>(std::move(output));
  });
  if (result.open != TrackOpen::Ok) {
    std::fprintf(stderr, "%s: no MPEG audio frame\n", argv[1]);
    return 1;
  }
  if (result.end == TrackLoopEnd::NotStarted || wav == nullptr) {
    std::fprintf(stderr, "%s: cannot create\n", out);
    return 1;
  }
  bool ok = wav->finish();
  const TrackLoopStats& stats = result.stats;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%u frames, %u decoded, %.3f s\n", stats.frames, stats.framesDecoded, seconds);
  return ok ? 0 : 1;
}
