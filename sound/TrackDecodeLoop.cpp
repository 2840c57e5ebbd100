/*
 * Decodes a track frame by frame, pulling bits from a FrameStream and pushing samples through one
 * or two synthesis filters into a PcmOutput. Opening has already read the first header, so the
 * loop decodes the loaded frame first and only then reads the next header. The same FrameHeader
 * object is overwritten for each frame, and the Layer3Decoder holds pointers to it as well as to
 * the stream, filters and output, so these must stay in place while it decodes.
 */
#include "sound/TrackDecodeLoop.h"

#include <new>

#include "mpegaudio/SubbandUnit.h"

namespace kaleidra {
namespace {

// Mode 3 is a single channel. In mode 1 the subbands from intensityBound up share one set of
// samples between both channels: with a bound of 8, subbands 0 to 7 get stereo units and 8 upwards
// intensity units. The caller owns the unit.
SubbandUnit* CreateUnit(const FrameHeader& header, uint32_t sb) {
  const bool layer1 = header.layer == 1;
  if (header.mode == 3) {
    if (layer1) return new Layer1MonoUnit(sb);
    return new Layer2MonoUnit(sb);
  }
  if (header.mode == 1 && sb >= header.intensityBound) {
    if (layer1) return new Layer1IntensityUnit(sb);
    return new Layer2IntensityUnit(sb);
  }
  if (layer1) return new Layer1StereoUnit(sb);
  return new Layer2StereoUnit(sb);
}

}  // namespace

// The stream holds each kind of data for all subbands before the next kind, so each loop must
// finish before the following one starts.
bool DecodeSubbandFrame(FrameStream& stream, const FrameHeader& header, FrameCrc* crc, PolyphaseFilter& filter0,
                        PolyphaseFilter* filter1, PcmOutput& output) {
  const uint32_t count = header.subbandCount > 32 ? 32 : header.subbandCount;
  SubbandUnit* units[32];
  for (uint32_t sb = 0; sb < count; ++sb) units[sb] = CreateUnit(header, sb);

  for (uint32_t sb = 0; sb < count; ++sb) units[sb]->readAllocation(stream, header, crc);
  if (header.layer == 2)
    for (uint32_t sb = 0; sb < count; ++sb) units[sb]->readScaleFactorSelection(stream, crc);

  bool matches = true;
  // The allocation and selection reads above have fed crc by now, and the checksum is compared
  // before any scale factor is read. Without a crc object the frame counts as matching.
  if (header.protectionBit == 0 && crc) {
    matches = crc->takeChecksum() == static_cast<uint16_t>(header.checksum);
  }
  // With no subbands allRead would stay false and the loop would never end, hence the test on
  // count.
  if (matches && count > 0) {
    for (uint32_t sb = 0; sb < count; ++sb) units[sb]->readScaleFactors(stream, header);
    bool allRead;
    do {
      allRead = false;
      // The last subband's answer overwrites the others, which works because all units advance in
      // step.
      for (uint32_t sb = 0; sb < count; ++sb) allRead = units[sb]->readSamples(stream);
      bool allPut;
      do {
        allPut = false;
        for (uint32_t sb = 0; sb < count; ++sb) allPut = units[sb]->putNextSample(&filter0, filter1);
        // By now each subband has put one sample into the filters, which is the full set that one
        // synthesis step needs.
        filter0.emitPcm(output);
        if (filter1) filter1->emitPcm(output);
      } while (!allPut);
    } while (!allRead);
    output.writeFrame();
  }
  // A checksum mismatch also comes through here, so the units are freed on both paths.
  for (uint32_t sb = 0; sb < count; ++sb) delete units[sb];
  return matches;
}

// May be called again after an explicit release, as the destructor does: empty pointers are
// skipped.
void TrackDecodeObjects::release(bool cut) {
  if (output && cut) output->requestStop();
  output.reset();
  filter0.reset();
  filter1.reset();
  layer3.reset();
}

TrackOpen OpenTrack(const char* path, FrameStream& stream, FrameHeader& header, FrameCrc*& crc) {
  crc = nullptr;
  if (!stream.open(path)) return TrackOpen::CannotOpen;
  if (!header.readHeader(stream, crc)) {
    stream.close();
    return TrackOpen::NoFrame;
  }
  return TrackOpen::Ok;
}

// The objects should arrive empty: a mono track leaves filter1 untouched, and the loop would use
// one kept from an earlier track. The output is made last, so a failed filter never opens it.
TrackLoopEnd DecodeTrack(FrameStream& stream, FrameHeader& header, FrameCrc* crc, TrackDecodeObjects& objects,
                         const TrackOutputMaker& makeOutput, TrackLoopControl& control, TrackLoopStats* stats) {
  // A single-channel stream is decoded as channel 0 alone.
  objects.filter0.reset(new (std::nothrow) PolyphaseFilter(0, kFilterScale));
  if (header.mode != 3) objects.filter1.reset(new (std::nothrow) PolyphaseFilter(1, kFilterScale));
  if (!objects.filter0 || (header.mode != 3 && !objects.filter1)) return TrackLoopEnd::NotStarted;
  objects.output = makeOutput(header);
  if (!objects.output || objects.output->openFailed()) return TrackLoopEnd::NotStarted;
  return RunTrackDecodeLoop(stream, header, crc, objects, control, stats);
}

// After EndOfFile reached by reading, frames equals the sum of decoded and skipped ones: three
// frames with one bad checksum give 3, 2 and 1. A stop leaves one header counted but not decoded.
TrackLoopEnd RunTrackDecodeLoop(FrameStream& stream, FrameHeader& header, FrameCrc* crc, TrackDecodeObjects& objects,
                                TrackLoopControl& control, TrackLoopStats* stats) {
  TrackLoopStats local;
  TrackLoopStats& s = stats ? *stats : local;
  s = TrackLoopStats{};
  s.frames = 1;
  PolyphaseFilter& filter0 = *objects.filter0;
  PolyphaseFilter* filter1 = objects.filter1.get();
  PcmOutput& output = *objects.output;
  auto newLayer3 = [&] {
    objects.layer3.reset(new (std::nothrow) Layer3Decoder(&stream, &header, &filter0, filter1, &output));
    return objects.layer3 != nullptr;
  };
  // A Layer III decoder that cannot be made ends the track as if the file ended there.
  if (header.layer == 3 && !newLayer3()) return TrackLoopEnd::EndOfFile;
  uint32_t previousLayer = header.layer;

  for (;;) {
    if (control.stopRequested()) return TrackLoopEnd::Stopped;
    if (header.layer != previousLayer) {
      if (header.layer == 3) {
        if (!newLayer3()) return TrackLoopEnd::EndOfFile;
      } else if (previousLayer == 3) {
        objects.layer3.reset();
      }
      previousLayer = header.layer;
      ++s.layerChanges;
    }
    if (header.layer == 3) {
      if (objects.layer3->decodeFrame()) ++s.framesDecoded;
      else ++s.reservoirSkips;
    } else if (DecodeSubbandFrame(stream, header, crc, filter0, filter1, output)) {
      ++s.framesDecoded;
    } else {
      ++s.checksumSkips;
    }
    if (output.openFailed()) return TrackLoopEnd::OutputEnded;
    if (control.abortRequested()) return TrackLoopEnd::Aborted;
    if (!header.readHeader(stream, crc)) return TrackLoopEnd::EndOfFile;
    ++s.frames;
  }
}

TrackDecodeResult DecodeTrackFile(const char* path, TrackDecodeObjects& objects, const TrackOutputMaker& makeOutput,
                                  TrackLoopControl* control) {
  TrackDecodeResult result;
  FrameStream stream;
  FrameHeader header;
  FrameCrc* crc = nullptr;
  result.open = OpenTrack(path, stream, header, crc);
  if (result.open != TrackOpen::Ok) return result;
  // Copied before decoding, because the loop overwrites header with later frames.
  result.layer = header.layer;
  result.sampleRate = header.sampleRate();
  result.channels = header.channels();
  TrackLoopControl noControl;
  result.end = DecodeTrack(stream, header, crc, objects, makeOutput, control ? *control : noControl, &result.stats);
  stream.close();
  return result;
}

}  // namespace kaleidra
