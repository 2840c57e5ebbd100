#pragma once
// Texts as TOML and JSON strings, for the manifests and the --json output the builder
// writes.

#include <string>

namespace kaleidra::tools {

// `text` as a TOML basic string in double quotes. TOML strings are UTF-8: a byte that is
// not part of valid UTF-8 becomes U+FFFD, and `exact` (when given) turns false.
std::string TomlString(const std::string& text, bool* exact = nullptr);

// `text` as a JSON string: UTF-8 passes through; a byte outside UTF-8 is taken as the
// Latin-1 character of its value.
std::string JsonText(const std::string& text);

}  // namespace kaleidra::tools
