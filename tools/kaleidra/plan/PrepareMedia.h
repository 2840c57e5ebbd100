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

// Results a caller keeps from one plan to the next (the studio's core plans the same
// project again after every change). `recall` gives the result for a job whose bytes and
// options it has seen before and returns true; `remember` is handed every result worked
// out. Both are called from the worker that prepares the job.
struct PreparedMemo {
  std::function<bool(const MediaJob& job, const Bytes& bytes, const MediaOptions& options, PreparedFile& result)>
      recall;
  std::function<void(const MediaJob& job, const Bytes& bytes, const MediaOptions& options,
                     const PreparedFile& result)>
      remember;
};

// Reads and prepares every job; the results come in the jobs' order. `workers` 0 means
// one per core. With `memo`, a file it recalls is not prepared again.
std::vector<PreparedFile> PrepareFiles(const std::vector<MediaJob>& jobs, const MediaOptions& options,
                                       const PreparedCallback& onDone = {}, unsigned workers = 0,
                                       const PreparedHandoff& handoff = {}, const PreparedMemo* memo = nullptr);

}  // namespace kaleidra::tools
