#pragma once
// UTF-8 read one character at a time, as strictly as the format has it: no overlong forms,
// no surrogates, nothing above U+10FFFF. The TOML reader's check, the package's texts and
// the builder's escapes and messages all read UTF-8 through this.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaleidra::platform {

// The length of the UTF-8 sequence at `at` of the `size` bytes of `text` (1 for ASCII), or
// 0 when the bytes there are not a valid one; `code`, when given, receives its character.
size_t Utf8SequenceAt(const unsigned char* text, size_t size, size_t at, uint32_t* code = nullptr);

inline size_t Utf8SequenceAt(const std::string& text, size_t at, uint32_t* code = nullptr) {
  return Utf8SequenceAt(reinterpret_cast<const unsigned char*>(text.data()), text.size(), at, code);
}

}  // namespace kaleidra::platform
