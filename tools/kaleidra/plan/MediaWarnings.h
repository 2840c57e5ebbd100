#pragma once
// What the builder says about a media file beyond its conversion: warnings of what the
// player will do poorly with a file it takes, and more about why it refuses one.

#include <cstdint>

#include "tools/kaleidra/media/MediaKinds.h"
#include "tools/kaleidra/media/PreparedFile.h"
#include "tools/kaleidra/report/Diagnostics.h"

namespace kaleidra::tools {

// What the warnings measure a file against.
struct MediaRules {
  int32_t soundPause = 15;  // seconds between clips: defaults.sound_pause
};

// Pictures of more pixels than this (four 1920 x 1080 screens) draw a warning.
constexpr uint64_t kLargePicturePixels = 4ull * 1920 * 1080;

// Warnings about the bytes a prepared file stores: a picture far larger than a screen, a
// clip longer than the sound pause, a track the player's frame reader reads poorly (free
// format, layer changes, bytes it skips).
void AddMediaWarnings(MediaKind kind, const PreparedFile& file, const MediaRules& rules, Problems& problems);

// Adds to a refused file's problem what its own bytes tell: a JPEG of 12 bits, a track in
// free format.
void ExplainRefusal(MediaKind kind, Problem& problem);

}  // namespace kaleidra::tools
