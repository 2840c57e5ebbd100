#pragma once
// The header of the current frame: fields decoded from the 32-bit header word, the
// frame's size, and the checksum of a protected frame.

#include <cstdint>
#include <memory>

#include "mpegaudio/FrameCrc.h"
#include "mpegaudio/FrameStream.h"

namespace kaleidra {

class FrameHeader {
 public:
  FrameHeader() = default;
  FrameHeader(const FrameHeader&) = delete;
  FrameHeader& operator=(const FrameHeader&) = delete;

  // Reads the next frame: header, size, body and checksum. On success the body is in the
  // stream's buffer with the bit position behind the checksum, and `crc` is the header's
  // checksum register already fed with the header's last 16 bits (null when the frame is
  // not protected). False ends the track.
  bool readHeader(FrameStream& stream, FrameCrc*& crc);

  // Sampling rate in Hz and samples per channel of the current frame.
  uint32_t sampleRate() const;
  uint32_t samplesPerFrame() const;
  uint32_t channels() const { return mode == 3 ? 1 : 2; }
  uint32_t bitrate() const;

  // Bit rate in bit/s by version (0, 1), layer (1..3) and index; 0 for indices 0 and 15.
  static uint32_t BitrateOf(uint32_t version, uint32_t layer, int32_t index);
  static uint32_t SampleRateOf(uint32_t version, int32_t index);

  uint32_t layer = 0;
  uint32_t protectionBit = 1;
  int32_t bitrateIndex = 0;
  int32_t paddingBit = 0;
  int32_t modeExtension = 0;
  uint32_t version = 1;
  uint32_t mode = 0;
  int32_t sampleFrequency = 0;
  uint32_t subbandCount = 0;
  uint32_t intensityBound = 0;
  bool synced = false;
  std::unique_ptr<FrameCrc> crc;
  int16_t checksum = 0;
  uint32_t frameSize = 0;
  int32_t mainDataSlots = 0;

  // Decodes every field but the frame body from a header word (used by readHeader, and
  // by the builder's track check).
  void decodeWord(uint32_t word);
  // The whole frame's length in bytes, header included; 0 when it cannot be computed.
  uint32_t frameLength() const;
};

}  // namespace kaleidra
