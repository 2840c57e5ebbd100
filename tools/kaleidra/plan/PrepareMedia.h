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

// Called on the worker as soon as job `index` is prepared, before it is reported: it may
// take the file's bytes away (to keep them out of memory), leaving `sizeAfter`. False
// stops the work: no further job is begun, and those never begun come back with
// `path` empty.
using PreparedHandoff = std::function<bool(size_t index, PreparedFile& file)>;

// Reads and prepares every job; the results come in the jobs' order. `workers` 0 means
// one per core.
std::vector<PreparedFile> PrepareFiles(const std::vector<MediaJob>& jobs, const MediaOptions& options,
                                       const PreparedCallback& onDone = {}, unsigned workers = 0,
                                       const PreparedHandoff& handoff = {});

}  // namespace kaleidra::tools
