#include "tools/kaleidra/plan/MediaWarnings.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "platform/ByteOrder.h"
#include "sound/WaveChunks.h"
#include "tools/kaleidra/common/FileBytes.h"
#include "tools/kaleidra/media/tracks/ScratchFile.h"
#include "tools/kaleidra/media/tracks/TrackCheck.h"

namespace kaleidra::tools {
namespace {

struct JpegFacts {
  bool found = false;
  int precision = 0;
  uint32_t width = 0, height = 0;
};

// The frame header (SOFn) of a JPEG: the first one before the first scan.
JpegFacts ReadJpegFacts(const Bytes& b) {
  // Walks from marker to marker after the two-byte start of image. Anything but 0xFF where a
  // marker should stand ends the walk with `found` still false, so the caller adds nothing.
  JpegFacts facts;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return facts;
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return facts;
    uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return facts;  // a scan or the end came first
    // The length counts its own two bytes but not the marker's, hence the step of 2 + length
    // below: a segment at 2 with length 16 puts the next marker at 20.
    size_t length = platform::LoadBe16(b.data() + at + 2);
    // C4, C8 and CC lie in the same range but are not frame headers: Huffman tables, a reserved
    // code and arithmetic coding conditions.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && at + 9 <= b.size()) {
      facts.found = true;
      facts.precision = b[at + 4];
      facts.height = platform::LoadBe16(b.data() + at + 5);
      facts.width = platform::LoadBe16(b.data() + at + 7);
      return facts;
    }
    at += 2 + length;
  }
  return facts;
}

// The playing time of a RIFF/WAVE image, in seconds; 0 when it cannot be told.
double WavSeconds(const Bytes& b) {
  const WaveChunks wave = ReadWaveChunks(b.data(), b.size());
  // 176400 bytes at 88200 bytes a second give 2.0 s. A zero byte rate is caught before the
  // division.
  return wave.ok() && wave.byteRate ? static_cast<double>(wave.data.size) / wave.byteRate : 0;
}

struct TrackFacts {
  uint32_t frames = 0;
  uint32_t layerChanges = 0;
  uint64_t frameBytes = 0;  // what the frames the reader took cover
  bool freeFormat = false;  // the first header has no bit rate
};

// Every frame of the track in the file at `path` through the player's own reader.
void ScanFrames(const std::string& path, TrackFacts& facts) {
  FrameStream stream;
  if (!stream.open(path.c_str())) return;
  FrameHeader header;
  FrameCrc* crc = nullptr;
  // A layer counts once it holds for ten frames in a row: a few headers of another
  // layer are false syncs inside damaged data, which the skipped bytes tell of.
  constexpr uint32_t kSteadyRun = 10;
  uint32_t steadyLayer = 0, runLayer = 0, run = 0;
  while (header.readHeader(stream, crc)) {
    run = header.layer == runLayer ? run + 1 : 1;
    runLayer = header.layer;
    if (run == kSteadyRun && runLayer != steadyLayer) {
      if (steadyLayer != 0) ++facts.layerChanges;
      steadyLayer = runLayer;
    }
    ++facts.frames;
    facts.frameBytes += header.frameLength();
  }
  stream.close();
}

// Every frame of the track through the player's own reader, from memory: the bytes go
// into an anonymous in-memory file that the reader opens by its /proc path (in the
// studio's WebAssembly module, where every file is in memory, a scratch file).
TrackFacts ScanTrackFrames(const Bytes& bytes) {
  TrackFacts facts;
  for (size_t at = 0; at + 3 < bytes.size(); ++at)
    if (bytes[at] == 0xFF && (bytes[at + 1] & 0xF0) == 0xF0 && (bytes[at + 1] >> 1 & 3) != 0) {
      facts.freeFormat = (bytes[at + 2] >> 4) == 0;
      break;
    }
#ifdef __EMSCRIPTEN__
  CheckThroughScratchFile(bytes, [&facts](const std::string& path) {
    ScanFrames(path, facts);
    return std::string();
  });
#else
  int fd = memfd_create("kaleidra-track", MFD_CLOEXEC);
  if (fd < 0) return facts;
  if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()))
    ScanFrames("/proc/self/fd/" + std::to_string(fd), facts);
  ::close(fd);
#endif
  return facts;
}

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Rounds down, and gives 0% for an empty whole.
std::string Percent(uint64_t part, uint64_t whole) { return std::to_string(whole ? part * 100 / whole : 0) + "%"; }

}  // namespace

void AddMediaWarnings(MediaKind kind, const PreparedFile& file, const MediaRules& rules, Problems& problems) {
  if (kind == MediaKind::Picture) {
    // Widened before multiplying, so the product is formed in 64 bits. 3840 x 2160 is exactly the
    // limit and draws no warning; 8000 x 6000 reads as 48.0 megapixels and a 137.3 MB bitmap at
    // three bytes a pixel.
    const uint64_t pixels = uint64_t(file.widthAfter) * uint64_t(file.heightAfter);
    if (pixels > kLargePicturePixels)
      problems.warning(file.path,
                       Dimensions(file.widthAfter, file.heightAfter) + " pixels (" + Decimal(pixels / 1e6) +
                           " megapixels), far larger than a screen: every slide converts it whole into a " +
                           ShortSize(pixels * 3) + " bitmap first, which makes it slow",
                       "let the builder scale it down (fit = \"3840x2160\", or smaller), or scale it yourself");
  } else if (kind == MediaKind::Sound) {
    const double seconds = WavSeconds(file.bytes);
    if (rules.soundPause > 0 && seconds > rules.soundPause)
      problems.warning(file.path,
                       Decimal(seconds) + " s long, longer than the sound pause of " + std::to_string(rules.soundPause) +
                           " s: the clip due while it still sounds is skipped",
                       "shorten it, or raise defaults.sound_pause");
  } else if (kind == MediaKind::Track) {
    const TrackFacts facts = ScanTrackFrames(file.bytes);
    if (facts.freeFormat)
      problems.warning(file.path,
                       "begins with free-format frames (no bit rate in their headers), which the player skips",
                       "encode it again at a fixed bit rate, e.g. lame -b 128");
    if (facts.layerChanges > 0)
      problems.warning(file.path,
                       "changes MPEG audio layer " + CountOf(facts.layerChanges, "time", "times") +
                           ": the player starts its decoder afresh at each change, with a gap in the sound",
                       "encode it again as one layer");
    const uint64_t size = file.bytes.size();
    // Frame lengths can add up to more than the file holds; the test keeps the unsigned
    // subtraction from wrapping round.
    const uint64_t skipped = size > facts.frameBytes ? size - facts.frameBytes : 0;
    // Both limits must be passed, over 1024 bytes and over one percent: in a track of 5000000
    // bytes, 40000 skipped bytes stay silent and 60000 warn. A free-format track has already had
    // its own warning.
    if (!facts.freeFormat && skipped > 1024 && skipped * 100 > size)
      problems.warning(file.path,
                       GroupedNumber(skipped) + " bytes (" + Percent(skipped, size) +
                           ") are not frames the player reads (damaged, or frames of another sampling rate or channel "
                           "mode): it skips them",
                       "encode it again");
  }
}

// Appends to the reason but replaces the fix. When the file cannot be read, or its bytes show
// neither cause, the problem stays as it was.
void ExplainRefusal(MediaKind kind, Problem& problem) {
  Bytes bytes;
  std::string why;
  if (!ReadWholeFile(problem.file, bytes, why)) return;
  if (kind == MediaKind::Picture) {
    const JpegFacts facts = ReadJpegFacts(bytes);
    if (facts.found && facts.precision != 8) {
      problem.reason += " (a " + std::to_string(facts.precision) + "-bit JPEG; the player shows 8-bit JPEGs only)";
      problem.fix = "save it again as an ordinary 8-bit JPEG";
    }
  } else if (kind == MediaKind::Track) {
    std::string note;
    // Tags come off first, because the scan judges by the first sync pattern it meets, and one
    // inside a tag would answer for the whole stream.
    if (ScanTrackFrames(StripTrackTags(bytes, note)).freeFormat) {
      problem.reason += " (a free-format stream: its headers carry no bit rate, so the player finds no frame length)";
      problem.fix = "encode it again at a fixed bit rate, e.g. lame -b 128";
    }
  }
}

}  // namespace kaleidra::tools
