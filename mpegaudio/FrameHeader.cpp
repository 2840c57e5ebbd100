#include "mpegaudio/FrameHeader.h"

#include <cstdio>

namespace kaleidra {
namespace {

const uint32_t kSampleRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

// Bit rates in kbit/s, ISO/IEC 11172-3 (version 1) and ISO/IEC 13818-3 (version 0).
const uint16_t kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};

}  // namespace

uint32_t FrameHeader::BitrateOf(uint32_t version, uint32_t layer, int32_t index) {
  if (layer < 1 || layer > 3 || index < 0 || index > 15) return 0;
  return kBitrates[version & 1][layer - 1][index] * 1000u;
}

uint32_t FrameHeader::SampleRateOf(uint32_t version, int32_t index) {
  if (index < 0 || index > 2) return 0;
  return kSampleRates[version & 1][index];
}

uint32_t FrameHeader::sampleRate() const { return SampleRateOf(version, sampleFrequency); }
uint32_t FrameHeader::bitrate() const { return BitrateOf(version, layer, bitrateIndex); }

uint32_t FrameHeader::samplesPerFrame() const {
  if (layer == 1) return 384;
  if (layer == 3 && version == 0) return 576;
  return 1152;
}

void FrameHeader::decodeWord(uint32_t word) {
  layer = (4 - ((word >> 17) & 3u)) % 4;
  protectionBit = (word >> 16) & 1u;
  bitrateIndex = static_cast<int32_t>((word >> 12) & 15u);
  paddingBit = static_cast<int32_t>((word >> 9) & 1u);
  mode = (word >> 6) & 3u;
  modeExtension = static_cast<int32_t>((word >> 4) & 3u);
  intensityBound = mode == 1 ? 4u * static_cast<uint32_t>(modeExtension + 1) : 0u;
  if (layer == 1) {
    subbandCount = 32;
  } else {
    // The per-channel bit rate picks one of the four layer II allocation tables; their
    // subband limits are 27, 30, 8 and 12.
    uint32_t c = static_cast<uint32_t>(bitrateIndex);
    if (mode != 3) c = bitrateIndex == 4 ? 1u : static_cast<uint32_t>(bitrateIndex) - 4u;
    if (c == 1 || c == 2)
      subbandCount = sampleFrequency == 2 ? 12 : 8;
    else if (sampleFrequency == 1 || (c >= 3 && c <= 5))
      subbandCount = 27;
    else
      subbandCount = 30;
    // The lower sampling frequencies have one allocation table of their own, coding 30
    // subbands at every bit rate.
    if (version == 0 && layer == 2) subbandCount = 30;
  }
  if (intensityBound > subbandCount) intensityBound = subbandCount;
}

uint32_t FrameHeader::frameLength() const {
  uint32_t b = bitrate();
  uint32_t f = sampleRate();
  if (b == 0 || f == 0) return 0;
  if (layer == 1) return (12 * b / f + static_cast<uint32_t>(paddingBit)) * 4;
  uint32_t size = 144 * b / f;
  // Only layer III halves its frame at the lower sampling frequencies (576 samples per
  // frame); a layer II frame holds 1152 samples at every rate, and halving its length
  // would cut every frame in two.
  if (version == 0 && layer == 3) size >>= 1;
  return size + static_cast<uint32_t>(paddingBit);
}

bool FrameHeader::readHeader(FrameStream& stream, FrameCrc*& crcOut) {
  crcOut = nullptr;
  uint32_t word = 0;
  if (!synced) {
    if (!stream.syncToHeader(word, false)) return false;
    version = (word >> 19) & 1u;
    sampleFrequency = static_cast<int32_t>((word >> 10) & 3u);
    if (sampleFrequency == 3) {
      std::fputs("Unknown sample frequency!\n", stderr);
      return false;
    }
    stream.setSyncPattern(word & 0xFFF80CC0u);
    synced = true;
  } else if (!stream.syncToHeader(word, true)) {
    return false;
  }
  decodeWord(word);

  uint32_t size = frameLength();
  if (layer == 3) {
    int32_t sideInfo = version == 1 ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17);
    mainDataSlots = static_cast<int32_t>(size) - sideInfo - (protectionBit == 0 ? 2 : 0) - 4;
    if (mainDataSlots < 0) mainDataSlots = 0;
  } else {
    mainDataSlots = 0;
  }
  if (size < 4) return false;
  frameSize = size - 4;
  if (!stream.readFrameBody(frameSize)) return false;

  if (protectionBit == 0) {
    checksum = static_cast<int16_t>(stream.getBits(16));
    if (!crc) crc = std::make_unique<FrameCrc>();
    // A layer III frame's checksum is never taken; start every frame from a clean register
    // so that such a frame leaves nothing behind for the next one.
    crc->takeChecksum();
    crc->addBits(word, 16);
    crcOut = crc.get();
  }
  return true;
}

}  // namespace kaleidra
