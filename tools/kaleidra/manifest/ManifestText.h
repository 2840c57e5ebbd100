#pragma once
// Manifests the builder writes: the commented starter of `kaleidra init` and the exact
// manifest of an extracted saver. Keys, order and defaults come from the one table of
// the defaults (core/Defaults.h) and the manifest's own key list.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "tools/kaleidra/package/PackageWriter.h"

namespace kaleidra::tools {

// What a default does, for the starter's comments and the manifest reader's fixes.
struct DefaultNote {
  DefaultIndex index;
  bool isSwitch;        // 0 or 1, written as false or true
  const char* meaning;  // what the player does with it
};
const DefaultNote& NoteFor(DefaultIndex index);

// A background colour (a COLORREF: red in the low byte) as the manifest writes it,
// "#RRGGBB"; inspect shows it the same way.
std::string ColourText(uint32_t colorref);

// The starter manifest for a saver named `name`: every key with its default and what the
// player does with it; the media lists point at the folders pictures/, sounds/, music/,
// tracks/ beside it.
std::string StarterManifest(const std::string& name);

// A manifest that rebuilds `texts` (in UTF-8, with the package's code page: 0 for none)
// with the given files (relative to the manifest, in
// the order of the saver's records; indexed like kMediaKinds) and readme file (empty:
// none); `source` is the saver it came from. `exact` turns false when a text or the
// background cannot be written as it is.
std::string ExtractedManifest(const std::string& source, const PackageInput& texts, const std::string& readmeFile,
                              const std::array<std::vector<std::string>, 4>& files, bool& exact);

}  // namespace kaleidra::tools
