#include "tools/kaleidra/plan/PrepareMedia.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "tools/kaleidra/common/FileBytes.h"
#include "tools/kaleidra/media/MediaConverters.h"
#include "tools/kaleidra/media/StoredMedia.h"
#include "tools/kaleidra/media/music/MusicCheck.h"

namespace kaleidra::tools {

std::vector<PreparedFile> PrepareFiles(const std::vector<MediaJob>& jobs, const MediaOptions& options,
                                       const PreparedCallback& onDone, unsigned workers,
                                       const PreparedHandoff& handoff, const PreparedMemo* memo) {
  std::vector<PreparedFile> results(jobs.size());
  if (jobs.empty()) return results;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (workers == 0) workers = cores;
  workers = std::min<unsigned>(workers, static_cast<unsigned>(jobs.size()));
  // The cores left over when there are fewer files than cores go to each picture's own
  // threads inside libvips: at the start when there are fewer files than workers, and at
  // the end as the last files leave cores idle (each picture takes the number its
  // conversion begins with).
  auto threadsPerPicture = [&](size_t index) {
    const size_t inFlight = std::min<size_t>(workers, jobs.size() - index);
    return static_cast<int>(std::max<size_t>(1, cores / inFlight));
  };

  // The conversions are opened when the first file needs one: files the player takes as
  // they are never load their libraries.
  std::once_flag convertersOpened;
  const MediaConverters* converters = nullptr;
  std::string convertersMissing;
  auto convert = [&](size_t index, const MediaJob& job, const Bytes& bytes) {
    std::call_once(convertersOpened, [&] { converters = OpenMediaConverters(convertersMissing); });
    if (!converters) {
      PreparedFile refused;
      refused.path = job.path;
      refused.sizeBefore = bytes.size();
      refused.error = convertersMissing;
      return refused;
    }
    if (job.kind == MediaKind::Picture) {
      converters->setPictureThreads(threadsPerPicture(index));
      return converters->preparePicture(job.path, bytes, options);
    }
    if (job.kind == MediaKind::Sound) return converters->prepareSound(job.path, bytes);
    return converters->encodeTrack(job.path, bytes, options);
  };

  std::atomic<size_t> next{0};
  std::mutex reportMutex;  // guards `done` and the callback: the workers call it in turn
  size_t done = 0;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      const MediaJob& job = jobs[i];
      PreparedFile& result = results[i];
      Bytes bytes;
      std::string error;
      if (!ReadWholeFile(job.path, bytes, error)) {
        result.path = job.path;
        result.error = error;
      } else if (memo && memo->recall && memo->recall(job, bytes, options, result)) {
        // decided by an earlier plan over the same bytes and options
      } else {
        if (job.kind == MediaKind::Music) {
          result = PrepareMusic(job.path, bytes);
        } else if (!PrepareStored(job.kind, job.path, bytes, options, result)) {
          result = convert(i, job, bytes);
        }
        if (memo && memo->remember) memo->remember(job, bytes, options, result);
      }
      if (handoff && !handoff(i, result)) next = jobs.size();
      std::lock_guard<std::mutex> lock(reportMutex);
      ++done;
      if (onDone) onDone(result, done, jobs.size());
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return results;
}

}  // namespace kaleidra::tools
