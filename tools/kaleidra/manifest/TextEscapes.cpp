/*
 * Both functions walk the text one UTF-8 sequence at a time, copying multi-byte sequences whole
 * and escaping quotes, backslashes and control characters; they differ in what becomes of a byte
 * outside UTF-8.
 */
#include "tools/kaleidra/manifest/TextEscapes.h"

#include <cstdio>

#include "platform/Utf8.h"

namespace kaleidra::tools {

std::string TomlString(const std::string& text, bool* exact) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = platform::Utf8SequenceAt(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only ever cleared here, so the caller sets it to true first and can share one flag across
      // several texts.
      if (exact) *exact = false;
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text, at, length);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
    at += length;
  }
  return out + "\"";
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = platform::Utf8SequenceAt(text, at);
    char escaped[8];
    if (length > 1) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || length == 0) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
    ++at;
  }
  return out + "\"";
}

}  // namespace kaleidra::tools
