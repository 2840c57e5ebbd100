#pragma once
// A 128-bit digest of a file's bytes (xxHash's XXH3), as 32 hexadecimal digits: what the
// core keys its kept verdicts and the seals of its own conversions on. Not cryptographic:
// it tells changed bytes apart, it does not stand against bytes made to collide.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaleidra::studio {

std::string ContentHash(const uint8_t* data, size_t size);

}  // namespace kaleidra::studio
