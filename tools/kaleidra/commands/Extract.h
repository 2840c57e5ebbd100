#pragma once
// kaleidra inspect FILE --extract DIR: a saver's media, readme and a manifest that
// rebuilds it, written back out of the package.

#include <cstdio>
#include <string>

namespace kaleidra::tools {

// Writes what the package read from `saverPath` (gPackage, with its file still open)
// holds into `folder`: pictures/NNNN.jpg, sounds/NNNN.wav, music/NNNN.mid,
// tracks/NNNN.mp3, readme.txt and saver.toml. Then rebuilds the saver from that manifest
// in memory, onto the player image the saver carries, and says on `report` whether the
// result is the same file byte for byte. Returns the process exit code.
int ExtractPackage(const std::string& saverPath, const std::string& folder, bool force, FILE* report);

}  // namespace kaleidra::tools
