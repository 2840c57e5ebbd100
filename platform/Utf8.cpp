/*
 * Decodes and validates one UTF-8 sequence: the lead byte gives the length, each continuation byte
 * adds six bits, and a final range check rejects values that the bit patterns alone let through.
 */
#include "platform/Utf8.h"

namespace kaleidra::platform {

size_t Utf8SequenceAt(const unsigned char* text, size_t size, size_t at, uint32_t* code) {
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};  // below: overlong
  if (at >= size) return 0;
  const unsigned char lead = text[at];
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length > size - at) return 0;
  // Keeps the lead's payload bits: for length 3, 0xFF >> 4 leaves 0x0F.
  uint32_t character = length == 1 ? lead : lead & (0xFFu >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = text[at + k];
    if ((next & 0xC0) != 0x80) return 0;
    character = character << 6 | (next & 0x3F);
  }
  if (character < kSmallest[length] || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
    return 0;
  if (code) *code = character;
  return length;
}

}  // namespace kaleidra::platform
