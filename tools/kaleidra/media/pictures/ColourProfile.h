#pragma once
// What a picture's embedded ICC profile means for the player, which shows the stored
// values as sRGB: nothing when the profile describes sRGB (or as good as), a conversion
// when it describes other colours (Adobe RGB, Display P3, a print profile, ...).

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaleidra::tools {

enum class ProfileMeaning {
  Srgb,        // its colours are sRGB's to within a level: the values show as they are
  Other,       // other colours: the picture is converted to sRGB through it
  Unreadable,  // lcms2 cannot use it, or it does not fit the picture: the values show as they
               // are, as other programs show them
};

struct ColourProfile {
  ProfileMeaning meaning = ProfileMeaning::Srgb;
  std::string description;  // the profile's own name ("Adobe RGB (1998)"), printable ASCII, when it has one
};

// Reads the ICC profile of a picture with `channels` colour channels (1 gray, 3 RGB, 4
// CMYK) with lcms2. Safe to call from several threads at once.
ColourProfile ReadColourProfile(const uint8_t* data, size_t size, int channels);

}  // namespace kaleidra::tools
