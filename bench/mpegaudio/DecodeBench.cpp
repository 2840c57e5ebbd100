// The Win32 side of the decoder benchmark: decodes one MPEG audio file with the player's
// own frame loop, filters and decoders into a WAV file (NUL by default) and prints the
// time the decode took, measured inside the process.
//
//   decode_bench.exe IN [OUT.wav]

#include <chrono>
#include <cstdio>
#include <memory>

#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "mpegaudio/PolyphaseFilter.h"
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
  FrameStream stream;
  FrameHeader header;
  FrameCrc* crc = nullptr;
  if (!stream.open(argv[1]) || !header.readHeader(stream, crc)) {
    std::fprintf(stderr, "%s: no MPEG audio frame\n", argv[1]);
    return 1;
  }
  const uint32_t channels = header.mode == 3 ? 1 : 2;
  WavFileOutput output(out, channels, header.sampleRate());
  if (output.openFailed()) {
    std::fprintf(stderr, "%s: cannot create\n", out);
    return 1;
  }
  PolyphaseFilter filter0(0, 32768.0);
  std::unique_ptr<PolyphaseFilter> filter1;
  if (channels == 2) filter1 = std::make_unique<PolyphaseFilter>(1, 32768.0);
  TrackLoopControl control;
  TrackLoopStats stats;
  RunTrackDecodeLoop(stream, header, crc, filter0, filter1.get(), output, control, &stats);
  bool ok = output.finish();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%u frames, %u decoded, %.3f s\n", stats.frames, stats.framesDecoded, seconds);
  return ok ? 0 : 1;
}
