/*
 * Prepares a batch of media files on several threads and returns one result per job, in the order
 * of the jobs. The calling thread and its helpers draw job indices from a shared atomic counter,
 * read the file and hand its bytes to the preparation for its kind. Each result goes to the slot
 * of its own index, so the results need no lock.
 */
#include "tools/kaleidra/PrepareMedia.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "tools/kaleidra/FileBytes.h"
#include "tools/kaleidra/MediaChecks.h"
#include "tools/kaleidra/PictureConvert.h"
#include "tools/kaleidra/SoundConvert.h"
#include "tools/kaleidra/TrackEncode.h"

namespace kaleidra::tools {

std::vector<PreparedFile> PrepareFiles(const std::vector<MediaJob>& jobs, const MediaOptions& options,
                                       const PreparedCallback& onDone, unsigned workers) {
  std::vector<PreparedFile> results(jobs.size());
  if (jobs.empty()) return results;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (workers == 0) workers = cores;
  // There is at least one job here, so `workers` stays at least 1 and the division below is
  // defined: 8 cores and 2 files give 2 workers with 4 picture threads each.
  workers = std::min<unsigned>(workers, static_cast<unsigned>(jobs.size()));
  // The cores left over when there are fewer files than cores go to each picture's own
  // threads inside libvips.
  std::string why;
  if (StartPictureLibrary(why)) SetPictureThreads(static_cast<int>(std::max(1u, cores / workers)));

  std::atomic<size_t> next{0};
  std::mutex reportMutex;  // guards `done` and the callback: the workers call it in turn
  size_t done = 0;
  auto work = [&] {
    // `fetch_add` gives out an index once, and a worker ends at the first index past the last job.
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      const MediaJob& job = jobs[i];
      PreparedFile& result = results[i];
      Bytes bytes;
      std::string error;
      if (!ReadWholeFile(job.path, bytes, error)) {
        result.path = job.path;
        result.error = error;
      } else if (job.kind == MediaKind::Picture) {
        result = PreparePicture(job.path, bytes, options);
      } else if (job.kind == MediaKind::Sound) {
        result = PrepareSound(job.path, bytes);
      } else if (job.kind == MediaKind::Music) {
        result = PrepareMusic(job.path, bytes);
      } else {
        result = PrepareTrack(job.path, bytes, options);
      }
      // The callback runs under the lock, so a slow one holds up the other workers.
      std::lock_guard<std::mutex> lock(reportMutex);
      ++done;
      if (onDone) onDone(result, done, jobs.size());
    }
  };
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread is a worker too.
  for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return results;
}

}  // namespace kaleidra::tools
