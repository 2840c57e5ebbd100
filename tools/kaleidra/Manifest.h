#pragma once
// The builder's manifest: a TOML file naming the saver's texts, defaults and media.
// Paths are relative to the manifest's folder; the media lists take glob patterns.

#include <optional>
#include <string>
#include <vector>

#include "tools/kaleidra/MediaOptions.h"
#include "tools/kaleidra/PackageWriter.h"

namespace kaleidra::tools {

struct Manifest {
  std::string path;  // the manifest file itself
  PackageInput texts;  // texts, link, background and defaults; no media yet
  std::string readmePath;  // empty: no readme
  std::vector<std::string> pictures, sounds, music, tracks;  // resolved file paths
  MediaOptions media;  // fit, quality, bitrate; the background for transparent pictures
};

// Reads and checks the manifest; on failure `error` names the file, the key and why.
std::optional<Manifest> ReadManifest(const std::string& path, std::string& error);

}  // namespace kaleidra::tools
