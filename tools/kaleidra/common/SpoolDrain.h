#pragma once
// The saver's body written while the last files are still being prepared: each piece
// kept in the spool is copied to the output, on a thread of its own, as soon as every job
// before it is settled, so that the pieces reach the output in the jobs' order (the
// order the directory lays them out in). What is left when the preparing ends is
// written after it: the pieces not yet copied, the directory and the trailer.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tools/kaleidra/common/SafeOutputFile.h"
#include "tools/kaleidra/common/SpoolFile.h"

namespace kaleidra::tools {

class SpoolDrain {
 public:
  // Starts copying to `output`, which already holds `written` bytes (the player template).
  SpoolDrain(const SpoolFile& spool, SafeOutputFile& output, uint64_t written);
  ~SpoolDrain();
  SpoolDrain(const SpoolDrain&) = delete;
  SpoolDrain& operator=(const SpoolDrain&) = delete;

  // Job `job` is done: its piece is at `place` in the spool when `kept`, else it has
  // none. From any thread, once for each job.
  void settled(size_t job, bool kept, const SpoolFile::Place& place);
  // Copies the pieces whose turn has come and stops: after it, the output holds the
  // first `written()` bytes of the saver, whole pieces only. False (with `why`) when a
  // write failed; the output is then discarded.
  bool finish(std::string& why);
  uint64_t written() const { return written_; }

 private:
  struct Settled {
    bool kept = false;
    SpoolFile::Place place;
  };
  void copyInTurn();

  const SpoolFile& spool_;
  SafeOutputFile& output_;
  std::mutex mutex_;  // guards everything below but the thread
  std::condition_variable changed_;
  std::map<size_t, Settled> waiting_;  // by job, those after the next in turn
  size_t next_ = 0;                    // the job whose piece goes next
  bool finishing_ = false;
  uint64_t written_ = 0;
  std::string failure_;
  std::thread thread_;
};

}  // namespace kaleidra::tools
