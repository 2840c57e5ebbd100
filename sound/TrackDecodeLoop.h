#pragma once
// The frame loop of the MP3 decoding thread, apart from the thread and the device: layer
// III frames go to a Layer3Decoder (created and destroyed as the stream changes layer),
// layer I and II frames to per-frame subband units, protected layer I and II frames whose
// checksum does not match are skipped. The player's thread calls it with its wave output
// and its stop and abort flags; `kaleidra decode` with a WAV file output.

#include <cstdint>

#include "mpegaudio/FrameCrc.h"
#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "mpegaudio/PolyphaseFilter.h"
#include "mpegaudio/PcmOutput.h"

namespace kaleidra {

// The player's side of the loop. stopRequested is asked at the top of every frame (the
// player reads its stop flag under its mutex there; when it answers true it may keep the
// mutex until it has released the output); abortRequested after every frame.
class TrackLoopControl {
 public:
  virtual ~TrackLoopControl() = default;
  virtual bool stopRequested() { return false; }
  virtual bool abortRequested() { return false; }
};

enum class TrackLoopEnd {
  EndOfFile,  // no further frame header: play out
  Stopped,    // stop seen at the top of a frame: cut the queued sound off
  Aborted,    // abort seen after a frame: play out
};

struct TrackLoopStats {
  uint32_t frames = 0;         // frame headers read, the first one included
  uint32_t framesDecoded = 0;  // frames that gave sound (one writeFrame each)
  uint32_t checksumSkips = 0;  // protected layer I/II frames whose checksum did not match
  uint32_t reservoirSkips = 0; // layer III frames without their main data, or invalid
  uint32_t layerChanges = 0;
};

// Decodes one layer I or II frame that readHeader has loaded: false when its checksum
// does not match (no sound, no writeFrame).
bool DecodeSubbandFrame(FrameStream& stream, const FrameHeader& header, FrameCrc* crc, PolyphaseFilter& filter0,
                        PolyphaseFilter* filter1, PcmOutput& output);

// Runs the loop from the frame whose header the caller has read (with `crc` the checksum
// state that read handed out) until the file ends, the control stops it, or it aborts.
// filter1 is null for a single-channel stream.
TrackLoopEnd RunTrackDecodeLoop(FrameStream& stream, FrameHeader& header, FrameCrc* crc, PolyphaseFilter& filter0,
                                PolyphaseFilter* filter1, PcmOutput& output, TrackLoopControl& control,
                                TrackLoopStats* stats = nullptr);

}  // namespace kaleidra
