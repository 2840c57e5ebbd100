#pragma once
// Decoding one MPEG audio track, in the steps that the MP3 player's decoding thread,
// `kaleidra decode`, the decoder benchmark and the tests all take:
//   - OpenTrack: open the file and read its first frame header (the player does this on
//      the window thread, before its decoding thread exists);
//   - DecodeTrack: make the synthesis filters for the stream's channels and the output
//      for its first header, then run the frame loop (the player's decoding thread).
// DecodeTrackFile runs both for callers without a thread.
//
// The frame loop: layer III frames go to a Layer3Decoder (created and destroyed as the
// stream changes layer), layer I and II frames to per-frame subband units; protected layer
// I and II frames whose checksum does not match give no sound.

#include <cstdint>
#include <functional>
#include <memory>

#include "mpegaudio/FrameCrc.h"
#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "mpegaudio/Layer3Decoder.h"
#include "mpegaudio/PcmOutput.h"
#include "mpegaudio/PolyphaseFilter.h"

namespace kaleidra {

// Every synthesis filter of a track scales its output by this.
constexpr double kFilterScale = 32768.0;

enum class TrackOpen {
  Ok,
  CannotOpen,  // the file cannot be opened
  NoFrame,     // no MPEG audio frame header: empty, not MPEG audio, or cut short
};

// Opens `path` on `stream` and reads the first frame header into `header`; `crc` is the
// checksum state that read hands out. On anything but Ok the stream is closed again, so
// the file is free to be rewritten.
TrackOpen OpenTrack(const char* path, FrameStream& stream, FrameHeader& header, FrameCrc*& crc);

// The player's side of the loop. stopRequested is asked at the top of every frame (the
// player reads its stop flag under its mutex there); abortRequested after every frame.
class TrackLoopControl {
 public:
  virtual ~TrackLoopControl() = default;
  virtual bool stopRequested() { return false; }
  virtual bool abortRequested() { return false; }
};

enum class TrackLoopEnd {
  EndOfFile,    // no further frame header: play out
  Stopped,      // stop seen at the top of a frame: cut the queued sound off
  Aborted,      // abort seen after a frame
  NotStarted,   // a filter or the output could not be made, or the output did not open
  OutputEnded,  // the output plays no further (its device failed, or a stop reached it)
};

struct TrackLoopStats {
  uint32_t frames = 0;         // frame headers read, the first one included
  uint32_t framesDecoded = 0;  // frames that gave sound (one writeFrame each)
  uint32_t checksumSkips = 0;  // protected layer I/II frames whose checksum did not match
  uint32_t reservoirSkips = 0; // layer III frames without their main data, or invalid
  uint32_t layerChanges = 0;
};

// What decodes one track from its first frame to its last: the synthesis filters (filter
// 1 only for two channels), the output they feed, and the Layer III decoder while the
// frames are layer III. The player's decoding thread keeps them as its globals.
struct TrackDecodeObjects {
  std::unique_ptr<PolyphaseFilter> filter0;
  std::unique_ptr<PolyphaseFilter> filter1;
  std::unique_ptr<PcmOutput> output;
  std::unique_ptr<Layer3Decoder> layer3;

  TrackDecodeObjects() = default;
  TrackDecodeObjects(const TrackDecodeObjects&) = delete;
  TrackDecodeObjects& operator=(const TrackDecodeObjects&) = delete;
  ~TrackDecodeObjects() { release(false); }

  // Destroys the output (after requestStop when `cut`: it then cuts its queued sound off
  // instead of playing it out), then the filters and the Layer III decoder.
  void release(bool cut);
};

// Makes the output for a track from its first frame header; none (or one whose
// openFailed answers true) when it cannot.
using TrackOutputMaker = std::function<std::unique_ptr<PcmOutput>(const FrameHeader& first)>;

// Decodes one layer I or II frame that readHeader has loaded: false when its checksum
// does not match (no sound, no writeFrame).
bool DecodeSubbandFrame(FrameStream& stream, const FrameHeader& header, FrameCrc* crc, PolyphaseFilter& filter0,
                        PolyphaseFilter* filter1, PcmOutput& output);

// The second half: makes the filters and the output in `objects` and runs the frame loop from the
// frame whose header OpenTrack read (with `crc` the checksum state it handed out), until
// the file ends, the control stops it, or it aborts. The objects stay for the caller to
// release; on NotStarted nothing was decoded.
TrackLoopEnd DecodeTrack(FrameStream& stream, FrameHeader& header, FrameCrc* crc, TrackDecodeObjects& objects,
                         const TrackOutputMaker& makeOutput, TrackLoopControl& control,
                         TrackLoopStats* stats = nullptr);

// The frame loop alone, over filters and an output that exist.
TrackLoopEnd RunTrackDecodeLoop(FrameStream& stream, FrameHeader& header, FrameCrc* crc, TrackDecodeObjects& objects,
                                TrackLoopControl& control, TrackLoopStats* stats = nullptr);

struct TrackDecodeResult {
  TrackOpen open = TrackOpen::CannotOpen;
  TrackLoopEnd end = TrackLoopEnd::NotStarted;  // meaningful when open is Ok
  uint32_t layer = 0, sampleRate = 0, channels = 0;  // of the first frame
  TrackLoopStats stats;
};

// Both steps on the caller's thread: the whole file into the output that `makeOutput`
// makes. The stream is closed at the end; the objects (the output among them) stay.
TrackDecodeResult DecodeTrackFile(const char* path, TrackDecodeObjects& objects, const TrackOutputMaker& makeOutput,
                                  TrackLoopControl* control = nullptr);

}  // namespace kaleidra
