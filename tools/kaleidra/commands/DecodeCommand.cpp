/*
 * Decodes an MPEG audio file to a WAV file and prints what the frame loop counted. The parser
 * fills two strings and the callback passes them to Decode, which gives DecodeTrackFile a function
 * that makes the output. The result is then tested in the order of the work: opening, finding a
 * frame, starting, finishing; a failure prints its reason and returns 1.
 */
#include "tools/kaleidra/commands/Commands.h"

#include <cstdio>
#include <memory>
#include <string>

#include "mpegaudio/FrameHeader.h"
#include "sound/TrackDecodeLoop.h"
#include "sound/WavFileOutput.h"

namespace kaleidra::tools {
namespace {

// Decodes with the player's own set-up, frame loop, filters and decoders; only the output
// differs.
int Decode(const std::string& in, const std::string& out) {
  TrackDecodeObjects objects;
  WavFileOutput* wav = nullptr;
  // The WAV is made from the first frame's channels and rate, so an input without a frame never
  // creates it.
  TrackDecodeResult result = DecodeTrackFile(in.c_str(), objects, [&](const FrameHeader& first) {
    auto output = std::make_unique<WavFileOutput>(out, first.channels(), first.sampleRate());
    // Ownership leaves with the returned pointer; this plain one is kept for the sample count and
    // for finish() after the loop.
    wav = output.get();
    return std::unique_ptr<PcmOutput>(std::move(output));
  });
  if (result.open == TrackOpen::CannotOpen) {
    std::fprintf(stderr, "kaleidra decode: %s: cannot open the file\n", in.c_str());
    return 1;
  }
  if (result.open == TrackOpen::NoFrame) {
    std::fprintf(stderr, "kaleidra decode: %s: no MPEG audio frame found\n", in.c_str());
    return 1;
  }
  // A null `wav` means the function above never ran.
  if (result.end == TrackLoopEnd::NotStarted || wav == nullptr) {
    std::fprintf(stderr, "kaleidra decode: %s: cannot create the file\n", out.c_str());
    return 1;
  }
  uint64_t samples = wav->samplesWritten();
  if (!wav->finish()) {
    std::fprintf(stderr, "kaleidra decode: %s: writing the file failed\n", out.c_str());
    return 1;
  }
  const TrackLoopStats& stats = result.stats;
  std::printf("%s: layer %u, %u Hz, %u channel%s, %u frames (%u decoded, %u skipped for checksum, %u without main data), %llu samples per channel\n",
              in.c_str(), result.layer, result.sampleRate, result.channels, result.channels == 1 ? "" : "s",
              stats.frames, stats.framesDecoded, stats.checksumSkips, stats.reservoirSkips,
              static_cast<unsigned long long>(samples));
  return 0;
}

}  // namespace

void RegisterDecodeCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("decode", "Decodes an MPEG audio file to a 16-bit WAV file with the player's decoder");
  // Static because the parser writes to them after this function has returned.
  static std::string in, out;
  command->add_option("IN", in, "MPEG audio file (layer I, II or III)")->required();
  command->add_option("OUT", out, "WAV file to write")->required();
  command->footer("Example:\n  kaleidra decode track.mp3 track.wav");
  command->callback([&exitCode] { exitCode = Decode(in, out); });
}

}  // namespace kaleidra::tools
