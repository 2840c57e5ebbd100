#pragma once
// The builder's manifest: a TOML file naming the saver's texts, defaults and media.
// Paths are relative to the manifest's folder; the media lists take glob patterns.

#include <optional>
#include <string>
#include <vector>

#include "tools/kaleidra/media/MediaOptions.h"
#include "tools/kaleidra/package/PackageWriter.h"
#include "tools/kaleidra/report/Diagnostics.h"

namespace kaleidra::tools {

struct Manifest {
  std::string path;        // the manifest file itself
  PackageInput package;    // the package but its media: texts (in the code page), link, background, defaults
  std::vector<std::string> textsUtf8;  // the texts as the manifest writes them
  std::string readmePath;  // empty: no readme
  SourcePlace readmePlace;
  std::vector<std::string> pictures, sounds, music, tracks;  // resolved file paths
  MediaOptions media;  // fit, quality, bitrate; the background for transparent pictures
};

// The top-level keys the manifest reader knows.
extern const std::vector<std::string> kManifestKeys;

// Reads and checks the manifest, noting every problem it finds (not only the first) in
// `problems`, each with the manifest's key, line and column. None only when the file
// cannot be read or is not TOML at all; otherwise the manifest holds what was valid,
// and `problems` says whether anything was not.
std::optional<Manifest> ReadManifest(const std::string& path, Problems& problems);

// Reads and checks the manifest; on failure `error` names the file, the key and why
// (the first problem found).
std::optional<Manifest> ReadManifest(const std::string& path, std::string& error);

}  // namespace kaleidra::tools
