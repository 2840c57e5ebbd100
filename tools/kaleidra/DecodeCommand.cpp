/*
 * Decodes one MPEG audio file into a WAV file and prints a summary of what the frame loop did. The
 * first header is read ahead of the loop because the output needs its channel count and sample
 * rate on creation. The loop then runs over the stream, after which the stream is closed and the
 * output finished. Each failure prints a message and gives exit code 1.
 */
#include "tools/kaleidra/Commands.h"

#include <cstdio>
#include <memory>
#include <string>

#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "mpegaudio/PolyphaseFilter.h"
#include "sound/TrackDecodeLoop.h"
#include "sound/WavFileOutput.h"

namespace kaleidra::tools {
namespace {

// Decodes with the player's own frame loop, filters and decoders; only the output differs.
int Decode(const std::string& in, const std::string& out) {
  FrameStream stream;
  if (!stream.open(in.c_str())) {
    std::fprintf(stderr, "kaleidra decode: %s: cannot open the file\n", in.c_str());
    return 1;
  }
  FrameHeader header;
  FrameCrc* crc = nullptr;
  if (!header.readHeader(stream, crc)) {
    std::fprintf(stderr, "kaleidra decode: %s: no MPEG audio frame found\n", in.c_str());
    return 1;
  }
  // Mode 3 is single channel in an MPEG audio header; the other modes, joint stereo and dual
  // channel included, carry two.
  const uint32_t channels = header.mode == 3 ? 1 : 2;
  const uint32_t rate = header.sampleRate();
  const uint32_t layer = header.layer;
  WavFileOutput output(out, channels, rate);
  if (output.openFailed()) {
    std::fprintf(stderr, "kaleidra decode: %s: cannot create the file\n", out.c_str());
    return 1;
  }
  PolyphaseFilter filter0(0, 32768.0);
  std::unique_ptr<PolyphaseFilter> filter1;
  // A mono file has no second filter, so the loop receives a null pointer in its place.
  if (channels == 2) filter1 = std::make_unique<PolyphaseFilter>(1, 32768.0);

  TrackLoopControl control;
  TrackLoopStats stats;
  RunTrackDecodeLoop(stream, header, crc, filter0, filter1.get(), output, control, &stats);
  stream.close();
  uint64_t samples = output.samplesWritten();
  // The summary is printed only once finishing has succeeded, so a write failure reported here
  // ends in exit code 1 and not in a success line.
  if (!output.finish()) {
    std::fprintf(stderr, "kaleidra decode: %s: writing the file failed\n", out.c_str());
    return 1;
  }
  std::printf("%s: layer %u, %u Hz, %u channel%s, %u frames (%u decoded, %u skipped for checksum, %u without main data), %llu samples per channel\n",
              in.c_str(), layer, rate, channels, channels == 1 ? "" : "s", stats.frames, stats.framesDecoded,
              stats.checksumSkips, stats.reservoirSkips, static_cast<unsigned long long>(samples));
  return 0;
}

}  // namespace

void RegisterDecodeCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("decode", "Decodes an MPEG audio file to a 16-bit WAV file with the player's decoder");
  // Static for the same reason as in the build command: parsing fills these after the registration
  // has returned.
  static std::string in, out;
  command->add_option("IN", in, "MPEG audio file (layer I, II or III)")->required();
  command->add_option("OUT", out, "WAV file to write")->required();
  command->callback([&exitCode] { exitCode = Decode(in, out); });
}

}  // namespace kaleidra::tools
