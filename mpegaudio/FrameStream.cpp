#include "mpegaudio/FrameStream.h"

#include <cstring>

namespace kaleidra {

const uint32_t FrameStream::kMasks[18] = {
    0x0,   0x1,   0x3,    0x7,    0xF,    0x1F,   0x3F,   0x7F,    0xFF,
    0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF, 0x1FFFF};

FrameStream::FrameStream() : word_(buffer_) { std::memset(buffer_, 0, sizeof buffer_); }

FrameStream::~FrameStream() { close(); }

bool FrameStream::open(const char* path) {
  close();
  file_ = platform::InputFile::open(path);
  word_ = buffer_;
  bitIndex_ = 0;
  tagChecked_ = false;
  return file_ != nullptr;
}

void FrameStream::close() { file_.reset(); }

// An ID3v2 tag: "ID3", two version bytes, a flags byte and a size of four 7-bit bytes
// counting what follows the 10-byte tag header, plus a 10-byte footer when flag bit 4 is
// set. Its texts may hold FF Fx byte pairs (UTF-16 byte-order marks), which the sync
// search would otherwise take for a first frame header.
void FrameStream::skipLeadingTag() {
  for (;;) {
    uint8_t tag[10];
    int32_t got = file_->read(tag, sizeof tag);
    if (got < 0) return;
    bool isTag = got == 10 && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3' && tag[3] != 0xFF &&
                 tag[4] != 0xFF && (tag[6] | tag[7] | tag[8] | tag[9]) < 0x80;
    if (!isTag) {
      file_->seek(-got, platform::SeekOrigin::Current);
      return;
    }
    int64_t size = (int64_t{tag[6]} << 21) | (int64_t{tag[7]} << 14) | (int64_t{tag[8]} << 7) | tag[9];
    if (tag[5] & 0x10) size += 10;
    if (file_->seek(size, platform::SeekOrigin::Current) < 0) return;
  }
}

bool FrameStream::syncToHeader(uint32_t& headerWord, bool firstHeaderRead) {
  if (!file_) return false;
  if (!tagChecked_) {
    tagChecked_ = true;
    skipLeadingTag();
  }
  for (;;) {
    uint8_t b[4];
    if (file_->read(b, 4) != 4) return false;
    bool match;
    if (!firstHeaderRead) {
      match = b[0] == 0xFF && (b[1] & 0xF0) == 0xF0;
    } else {
      uint32_t w = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
      match = (w & 0x000CF8FFu) == syncPattern_ && ((b[3] & 0xC0) == 0xC0) == singleChannel_;
    }
    // Reserved layer, free format and the forbidden bit-rate index are no headers: a
    // frame length cannot be computed from them.
    if (match) {
      uint32_t layerBits = (b[1] >> 1) & 3u;
      uint32_t bitrateIndex = b[2] >> 4;
      match = layerBits != 0 && bitrateIndex != 0 && bitrateIndex != 15;
    }
    if (match) {
      headerWord = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
      return true;
    }
    if (file_->seek(-3, platform::SeekOrigin::Current) < 0) return false;
  }
}

void FrameStream::setSyncPattern(uint32_t headerWord) {
  syncPattern_ = (headerWord >> 24) | ((headerWord >> 16) & 0xFFu) << 8 | ((headerWord >> 8) & 0xFFu) << 16;
  singleChannel_ = (headerWord & 0xC0u) == 0xC0u;
}

bool FrameStream::readFrameBody(uint32_t byteCount) {
  if (!file_ || byteCount > sizeof buffer_) return false;
  int32_t got = byteCount == 0 ? 0 : file_->read(buffer_, byteCount);
  word_ = buffer_;
  bitIndex_ = 0;
  if (byteCount > 0) {
    for (int32_t i = static_cast<int32_t>((byteCount - 1) / 4); i >= 0; --i) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&buffer_[i]);
      buffer_[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
  }
  return got >= 0 && static_cast<uint32_t>(got) == byteCount;
}

void FrameStream::readBytes(uint8_t* out, uint32_t count) {
  const uint32_t* end = buffer_ + kBufferWords;
  if (bitIndex_ % 8 != 0 || word_ + (bitIndex_ / 8 + count + 3) / 4 > end) {
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(getBits(8));
    return;
  }
  uint32_t i = 0;
  for (; i < count && bitIndex_ != 0; ++i) out[i] = static_cast<uint8_t>(getBits(8));
  // On a word boundary: each word holds its four bytes most significant first.
  for (; i + 4 <= count; i += 4, ++word_) {
    const uint32_t w = *word_;
    out[i] = static_cast<uint8_t>(w >> 24);
    out[i + 1] = static_cast<uint8_t>(w >> 16);
    out[i + 2] = static_cast<uint8_t>(w >> 8);
    out[i + 3] = static_cast<uint8_t>(w);
  }
  for (; i < count; ++i) out[i] = static_cast<uint8_t>(getBits(8));
}

}  // namespace kaleidra
