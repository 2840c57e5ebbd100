#pragma once
// Prepares a saver's pictures, clips, pieces and tracks for the package, several files at
// once (one worker per core), each through its conversion (a piece only through the
// player's MIDI reader).

#include <functional>
#include <string>
#include <vector>

#include "tools/kaleidra/media/MediaKinds.h"
#include "tools/kaleidra/media/MediaOptions.h"
#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

struct MediaJob {
  MediaKind kind;
  std::string path;
};

// Called as each file is done (from one thread at a time): the file, how many are done.
using PreparedCallback = std::function<void(const PreparedFile&, size_t done, size_t total)>;

// Reads and prepares every job; the results come in the jobs' order. `workers` 0 means
// one per core.
std::vector<PreparedFile> PrepareFiles(const std::vector<MediaJob>& jobs, const MediaOptions& options,
                                       const PreparedCallback& onDone = {}, unsigned workers = 0);

}  // namespace kaleidra::tools
