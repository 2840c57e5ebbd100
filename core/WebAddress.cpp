#include "core/WebAddress.h"

#include <cstring>

namespace kaleidra {

namespace {

// The scheme in any letter case (RFC 3986 counts none), then "//" and at least one
// character of the host.
bool StartsWithScheme(const char* address, const char* scheme) {
  const std::size_t length = std::strlen(scheme);
  for (std::size_t i = 0; i < length; ++i) {
    char c = address[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  const char* host = address + length;
  return host[0] == '/' && host[1] == '/' && host[2] != '\0' && host[2] != '/';
}

}  // namespace

WebAddressVerdict CheckWebAddress(const char* address) {
  if (!StartsWithScheme(address, "http:") && !StartsWithScheme(address, "https:"))
    return WebAddressVerdict::OtherScheme;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); *p; ++p)
    if (*p <= ' ' || *p == '"' || *p == 0x7F) return WebAddressVerdict::BadCharacter;
  return WebAddressVerdict::Web;
}

}  // namespace kaleidra
