#include "sound/TrackDecodeLoop.h"

#include <memory>

#include "mpegaudio/Layer3Decoder.h"
#include "mpegaudio/SubbandUnit.h"

namespace kaleidra {
namespace {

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

bool DecodeSubbandFrame(FrameStream& stream, const FrameHeader& header, FrameCrc* crc, PolyphaseFilter& filter0,
                        PolyphaseFilter* filter1, PcmOutput& output) {
  const uint32_t count = header.subbandCount > 32 ? 32 : header.subbandCount;
  SubbandUnit* units[32];
  for (uint32_t sb = 0; sb < count; ++sb) units[sb] = CreateUnit(header, sb);

  for (uint32_t sb = 0; sb < count; ++sb) units[sb]->readAllocation(stream, header, crc);
  if (header.layer == 2)
    for (uint32_t sb = 0; sb < count; ++sb) units[sb]->readScaleFactorSelection(stream, crc);

  bool matches = true;
  if (header.protectionBit == 0 && crc) {
    matches = crc->takeChecksum() == static_cast<uint16_t>(header.checksum);
  }
  if (matches && count > 0) {
    for (uint32_t sb = 0; sb < count; ++sb) units[sb]->readScaleFactors(stream, header);
    bool allRead;
    do {
      allRead = false;
      for (uint32_t sb = 0; sb < count; ++sb) allRead = units[sb]->readSamples(stream);
      bool allPut;
      do {
        allPut = false;
        for (uint32_t sb = 0; sb < count; ++sb) allPut = units[sb]->putNextSample(&filter0, filter1);
        filter0.emitPcm(output);
        if (filter1) filter1->emitPcm(output);
      } while (!allPut);
    } while (!allRead);
    output.writeFrame();
  }
  for (uint32_t sb = 0; sb < count; ++sb) delete units[sb];
  return matches;
}

TrackLoopEnd RunTrackDecodeLoop(FrameStream& stream, FrameHeader& header, FrameCrc* crc, PolyphaseFilter& filter0,
                                PolyphaseFilter* filter1, PcmOutput& output, TrackLoopControl& control,
                                TrackLoopStats* stats) {
  TrackLoopStats local;
  TrackLoopStats& s = stats ? *stats : local;
  s = TrackLoopStats{};
  s.frames = 1;
  std::unique_ptr<Layer3Decoder> layer3;
  if (header.layer == 3) layer3 = std::make_unique<Layer3Decoder>(&stream, &header, &filter0, filter1, &output);
  uint32_t previousLayer = header.layer;

  for (;;) {
    if (control.stopRequested()) return TrackLoopEnd::Stopped;
    if (header.layer != previousLayer) {
      if (header.layer == 3)
        layer3 = std::make_unique<Layer3Decoder>(&stream, &header, &filter0, filter1, &output);
      else if (previousLayer == 3)
        layer3.reset();
      previousLayer = header.layer;
      ++s.layerChanges;
    }
    if (header.layer == 3) {
      if (layer3->decodeFrame()) ++s.framesDecoded;
      else ++s.reservoirSkips;
    } else if (DecodeSubbandFrame(stream, header, crc, filter0, filter1, output)) {
      ++s.framesDecoded;
    } else {
      ++s.checksumSkips;
    }
    if (control.abortRequested()) return TrackLoopEnd::Aborted;
    if (!header.readHeader(stream, crc)) return TrackLoopEnd::EndOfFile;
    ++s.frames;
  }
}

}  // namespace kaleidra
