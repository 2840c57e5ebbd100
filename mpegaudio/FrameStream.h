#pragma once
// Reads an MPEG audio file frame by frame: finds the next frame header, loads the frame's
// body into a fixed buffer of big-endian words and serves its bits.

#include <cstdint>
#include <memory>

#include "platform/File.h"

namespace kaleidra {

class FrameStream {
 public:
  static constexpr uint32_t kBufferWords = 1732;

  FrameStream();
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Opens the file for reading. A file that cannot be opened leaves the stream without
  // a file; the first header search then fails. Returns whether the file opened.
  bool open(const char* path);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  // Finds the next frame header from the current file position. In first-frame mode any
  // twelve sync bits start a candidate; later the fixed bits of the first frame must
  // repeat. Candidates that cannot be headers (reserved layer, free-format or forbidden
  // bit-rate index) are passed over. A leading ID3v2 tag is skipped before the very first
  // search. Returns false at the end of the file or on a read error.
  bool syncToHeader(uint32_t& headerWord, bool firstHeaderRead);

  // Fixes the bits later frames must repeat; `headerWord` is already masked by 0xFFF80CC0.
  void setSyncPattern(uint32_t headerWord);

  // Reads `byteCount` bytes of frame body and starts the bit reader at its first bit.
  bool readFrameBody(uint32_t byteCount);

  // The next n bits (1..16) of the frame body, most significant first.
  uint32_t getBits(uint32_t n) {
    uint32_t s = bitIndex_ + n;
    if (s <= 32) {
      uint32_t result = (s == 0) ? 0 : (*word_ >> (32 - s)) & kMasks[n];
      if (s == 32) {
        ++word_;
        bitIndex_ = 0;
      } else {
        bitIndex_ = s;
      }
      return result;
    }
    uint32_t value = (word_[0] << 16) | (word_[1] >> 16);
    ++word_;
    bitIndex_ = s - 32;
    return (value >> (48 - s)) & kMasks[n];
  }

  // The next `count` bytes of the frame body, as that many getBits(8) calls would give
  // them; whole words at a time where the position is on a byte boundary.
  void readBytes(uint8_t* out, uint32_t count);

  bool singleChannel() const { return singleChannel_; }
  uint32_t syncPattern() const { return syncPattern_; }

 private:
  static const uint32_t kMasks[18];

  void skipLeadingTag();

  std::unique_ptr<platform::InputFile> file_;
  uint32_t buffer_[kBufferWords];
  uint32_t* word_;
  uint32_t bitIndex_ = 0;
  uint32_t syncPattern_ = 0;
  bool singleChannel_ = false;
  bool tagChecked_ = false;
};

}  // namespace kaleidra
