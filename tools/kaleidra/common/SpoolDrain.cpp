/*
 * Copies spooled pieces to the output on one worker thread, in job order whatever order the jobs
 * finish in. settled() files each result under its job number, and the worker takes only the entry
 * for next_, so job 2 arriving first waits for 0 and 1. finish() lets the worker copy the run
 * already in turn, then joins it.
 */
#include "tools/kaleidra/common/SpoolDrain.h"

namespace kaleidra::tools {

SpoolDrain::SpoolDrain(const SpoolFile& spool, SafeOutputFile& output, uint64_t written)
    : spool_(spool), output_(output), written_(written), thread_([this] { copyInTurn(); }) {}

SpoolDrain::~SpoolDrain() {
  std::string ignored;
  finish(ignored);
}

void SpoolDrain::settled(size_t job, bool kept, const SpoolFile::Place& place) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_[job] = Settled{kept, place};
  }
  changed_.notify_one();
}

void SpoolDrain::copyInTurn() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Once finishing, every job that will ever settle has: a job missing in turn (one
    // the build stopped before) ends the copying as surely as the last one.
    changed_.wait(lock, [this] { return finishing_ || waiting_.count(next_); });
    const auto turn = waiting_.find(next_);
    if (turn == waiting_.end()) return;
    const Settled piece = turn->second;
    waiting_.erase(turn);
    if (piece.kept) {
      // The lock is dropped for the disk work, so settled() on another thread need not wait for a
      // copy; piece is a copy because its map entry is gone.
      lock.unlock();
      std::string why;
      const bool copied = spool_.readBack(
          piece.place, [this](const uint8_t* data, size_t size, std::string& failure) {
            return output_.write(data, size, failure);
          },
          why);
      lock.lock();
      if (!copied) {
        failure_ = why;
        return;
      }
      written_ += piece.place.size;
    }
    ++next_;
  }
}

bool SpoolDrain::finish(std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
  if (failure_.empty()) return true;
  why = failure_;
  return false;
}

}  // namespace kaleidra::tools
