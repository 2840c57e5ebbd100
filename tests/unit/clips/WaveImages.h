#pragma once
// WAV file images made by code for the tests of the chunk walk and the clips.

#include <cstdint>
#include <string>
#include <vector>

namespace kaleidra::test {

using Bytes = std::vector<uint8_t>;

// A chunk: tag, the declared size (the body's own unless given), the body, a pad byte
// after an odd body.
inline Bytes Chunk(const std::string& tag, const Bytes& body, int64_t declared = -1) {
  Bytes out(tag.begin(), tag.end());
  const uint32_t size = declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
  return out;
}

inline Bytes Le(uint32_t value, int bytes) {
  Bytes out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A "fmt " chunk's body of 16 bytes.
inline Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  const uint16_t block = static_cast<uint16_t>(channels * bits / 8);
  return Cat({Le(tag, 2), Le(channels, 2), Le(rate, 4), Le(rate * block, 4), Le(block, 2), Le(bits, 2)});
}

// RIFF/WAVE around the chunks, its size the chunks'.
inline Bytes Riff(const Bytes& chunks, const std::string& form = "RIFF") {
  return Cat({Bytes(form.begin(), form.end()), Le(static_cast<uint32_t>(chunks.size() + 4), 4),
              Bytes{'W', 'A', 'V', 'E'}, chunks});
}

// A PCM WAV: fmt, then data.
inline Bytes PcmWav(uint32_t rate, uint16_t channels, uint16_t bits, const Bytes& data) {
  return Riff(Cat({Chunk("fmt ", FormatBody(1, channels, rate, bits)), Chunk("data", data)}));
}

// The LIST chunk libsndfile 1.2.0 loops on: an INFO subchunk whose size, 0xFFFFFFF7,
// padded to even is -8, so that its parser goes back to the subchunk's own header.
inline Bytes WrappingList() {
  const Bytes info = Cat({Bytes{'I', 'N', 'F', 'O', 'I', 'C', 'O', 'T'}, Le(0xFFFFFFF7u, 4), Bytes{'c', 'd', 'e', 'f', 'g', 'h'}});
  return Chunk("LIST", info);
}

}  // namespace kaleidra::test
