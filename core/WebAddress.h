#pragma once
// Which link addresses the settings dialog's link button hands to the shell: web pages
// only. The shell opens whatever it is given (a program beside the saver, a file:// path,
// a document of any kind) with the program registered for it, so the player passes on
// only addresses that a browser opens, and the builder refuses any other link.

namespace kaleidra {

enum class WebAddressVerdict {
  Web,           // http:// or https:// and a host
  OtherScheme,   // anything else: a path, a program's name, file:, mailto:, javascript:, ...
  BadCharacter,  // a blank, a double quote or a control character, which would reach the
                 // browser's command line unquoted
};

WebAddressVerdict CheckWebAddress(const char* address);

inline bool IsWebAddress(const char* address) { return CheckWebAddress(address) == WebAddressVerdict::Web; }

}  // namespace kaleidra
