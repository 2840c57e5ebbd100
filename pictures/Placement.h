#pragma once
// Where the picture goes in the client area: kept at its size and centred on the axes
// where it is smaller (cut off at the right or bottom where it is larger), or with the
// Resize setting on, scaled to the largest size that fits with its aspect ratio kept, and
// centred.

#include "pictures/Rect.h"

namespace kaleidra {

// Fills `destination` from the client and source rectangles, by gSettings.Resize.
void PlacePicture(const Rect& client, const Rect& source, Rect& destination);

// The same rule with the setting passed in.
Rect PlacePicture(const Rect& client, const Rect& source, bool resize);

}  // namespace kaleidra
