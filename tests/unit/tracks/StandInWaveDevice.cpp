/*
 * Simulates a wave output device with two queues that callers and one worker thread share under a
 * single mutex. A written buffer enters the play queue; when its time has passed, or when a reset
 * cuts it off, it moves to the hand-back queue, from which the worker calls the client's callback.
 * A single condition variable wakes the worker, a hanging write and a waiting close. Callbacks run
 * with the mutex released, since it is not recursive and a callback may call back into the device.
 * Misuse is recorded as text, so a test can check it afterwards.
 */
#include "tracks/StandInWaveDevice.h"

#include <chrono>

namespace kaleidra::test {

namespace {

// True on a thread while it runs the device's callback.
thread_local bool tInCallback = false;

struct CallbackScope {
  CallbackScope() { tInCallback = true; }
  ~CallbackScope() { tInCallback = false; }
};

}  // namespace

// The worker starts inside the initializer list. This works because thread_ is the last member
// declared, so the mutex, queues and flags it reads already exist.
StandInWaveDevice::StandInWaveDevice(double scale) : scale_(scale), thread_([this] { run(); }) {}

// quit_ also releases a write that hangs. The worker tests it before anything else, so callbacks
// still pending in handBack_ are dropped.
StandInWaveDevice::~StandInWaveDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// Expects mutex_ to be held by the caller; taking it here would deadlock.
void StandInWaveDevice::violation(const std::string& what) { violations_.push_back(what); }

// Only records: the call then goes on. The flag is per thread, so a call from another thread while
// a callback runs is not a violation.
void StandInWaveDevice::checkNotInCallback(const char* call) {
  if (tInCallback) violation(std::string(call) + " called from inside the device's callback");
}

bool StandInWaveDevice::valid(WaveHandle device) {
  if (open_ && device == kHandle) return true;
  violation("a call on a device that is not open");
  return false;
}

// A stall set in mid-buffer wakes the worker, which leaves that buffer at the head of the queue;
// after the stall it plays again for its full length.
void StandInWaveDevice::setStalled(bool stalled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = stalled;
  }
  changed_.notify_all();
}

void StandInWaveDevice::setAnswering(bool answering) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answering_ = answering;
  }
  changed_.notify_all();
}

void StandInWaveDevice::setHangingWrites(bool hanging) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hangingWrites_ = hanging;
  }
  changed_.notify_all();
}

// Wakes nobody: a buffer already playing keeps the duration worked out at its start, and the next
// one uses the new scale.
void StandInWaveDevice::setScale(double scale) {
  std::lock_guard<std::mutex> lock(mutex_);
  scale_ = scale;
}

WaveResult StandInWaveDevice::open(WaveHandle* device, const WaveFormat& format, WaveCallback callback,
                                   uintptr_t instance) {
  WaveCallback notify = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    checkNotInCallback("waveOutOpen");
    ++opens_;
    *device = 0;
    if (openResult != kWaveOk) return openResult;
    if (open_) violation("open while the device is open");
    // For 16-bit stereo at 44100 Hz the block is 4 bytes and the rate 176400 bytes per second. A
    // mismatch is recorded, but the device still opens.
    if (format.wFormatTag != 1 || format.wBitsPerSample != 16 || format.nBlockAlign != format.nChannels * 2 ||
        format.nAvgBytesPerSec != format.nSamplesPerSec * format.nBlockAlign || format.cbSize != 0)
      violation("an inconsistent PCM format");
    open_ = true;
    format_ = format;
    callback_ = callback;
    instance_ = instance;
    openings_.push_back(format);
    *device = kHandle;
    notify = callback;
  }
  // Runs on the caller's thread before open returns, with the lock already released.
  if (notify) {
    CallbackScope scope;
    notify(kHandle, kWomOpen, instance, 0, 0);
  }
  return kWaveOk;
}

WaveResult StandInWaveDevice::prepare(WaveHandle device, WaveHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  checkNotInCallback("waveOutPrepareHeader");
  if (!valid(device)) return kWaveBadHandle;
  if (header->dwFlags & kWaveHeaderInQueue) {
    violation("a queued buffer prepared again");
    return kWaveStillPlaying;
  }
  header->dwFlags |= kWaveHeaderPrepared;
  return kWaveOk;
}

WaveResult StandInWaveDevice::unprepare(WaveHandle device, WaveHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  checkNotInCallback("waveOutUnprepareHeader");
  if (!valid(device)) return kWaveBadHandle;
  if (header->dwFlags & kWaveHeaderInQueue) {
    violation("a queued buffer unprepared");
    return kWaveStillPlaying;
  }
  header->dwFlags &= ~kWaveHeaderPrepared;
  return kWaveOk;
}

WaveResult StandInWaveDevice::write(WaveHandle device, WaveHeader* header) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    checkNotInCallback("waveOutWrite");
    // Counted before the wait below, so a test can see that a write is stuck inside the device.
    ++writesTried_;
    changed_.notify_all();
    // The wait releases the mutex, so the device may be reset or closed meanwhile. That is why the
    // handle is checked only afterwards.
    changed_.wait(lock, [this] { return !hangingWrites_ || quit_; });
    if (!valid(device)) return kWaveBadHandle;
    // With 4, the first three calls pass and the fourth and later ones fail, leaving the header
    // untouched and unqueued; 0 turns this off.
    if (failWritesFrom > 0 && writesTried_ >= failWritesFrom) return kWaveError;
    if (!(header->dwFlags & kWaveHeaderPrepared)) {
      violation("an unprepared buffer written");
      return kWaveUnprepared;
    }
    if (header->dwFlags & kWaveHeaderInQueue) {
      violation("a queued buffer written again");
      return kWaveStillPlaying;
    }
    if (header->dwBufferLength == 0 || header->dwBufferLength % format_.nBlockAlign != 0)
      violation("a buffer that is not a whole number of sample frames");
    writtenLengths_.push_back(header->dwBufferLength);
    header->dwFlags = (header->dwFlags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
    queue_.push_back(header);
  }
  changed_.notify_all();
  return kWaveOk;
}

WaveResult StandInWaveDevice::reset(WaveHandle device) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    checkNotInCallback("waveOutReset");
    if (!valid(device)) return kWaveBadHandle;
    ++resets_;
    if (!answering_) return kWaveOk;
    // Tells the worker that the buffer it is timing is gone. Comparing header pointers alone would
    // miss a header that was cut off and written again before the worker woke.
    ++generation_;
    for (WaveHeader* header : queue_) {
      // The flags change here, under the lock, so a caller can see a buffer as done before its
      // callback has run.
      header->dwFlags = (header->dwFlags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
      handBack_.push_back(header);
      ++buffersCut_;
    }
    queue_.clear();
  }
  changed_.notify_all();
  return kWaveOk;
}

WaveResult StandInWaveDevice::close(WaveHandle device) {
  WaveCallback notify = nullptr;
  uintptr_t instance = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    checkNotInCallback("waveOutClose");
    // Waiting below from inside a done callback would never end, because that callback itself
    // keeps callbacksRunning_ above zero.
    if (tInCallback) return kWaveError;
    if (!valid(device)) return kWaveBadHandle;
    // While the device does not answer, the worker never empties handBack_, so the wait below
    // would hang; refuse instead.
    if (!queue_.empty() || (!answering_ && !handBack_.empty())) return kWaveStillPlaying;
    // Buffers already handed back still get their callback before the device closes.
    changed_.wait(lock, [this] { return handBack_.empty() && callbacksRunning_ == 0; });
    open_ = false;
    ++closes_;
    notify = callback_;
    instance = instance_;
    callback_ = nullptr;
  }
  if (notify) {
    CallbackScope scope;
    notify(kHandle, kWomClose, instance, 0, 0);
  }
  return kWaveOk;
}

void StandInWaveDevice::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Pending hand-backs go out even during a stall; only a device that does not answer holds
    // them.
    changed_.wait(lock, [this] {
      return quit_ || (answering_ && (!handBack_.empty() || (!queue_.empty() && !stalled_)));
    });
    if (quit_) return;
    if (!handBack_.empty()) {
      WaveHeader* header = handBack_.front();
      handBack_.pop_front();
      WaveCallback callback = callback_;
      uintptr_t instance = instance_;
      // The header has already left handBack_, so this count is what keeps close from finishing
      // while the callback still runs.
      ++callbacksRunning_;
      lock.unlock();
      if (callback) {
        CallbackScope scope;
        callback(kHandle, kWomDone, instance, reinterpret_cast<uintptr_t>(header), 0);
      }
      lock.lock();
      --callbacksRunning_;
      changed_.notify_all();
      continue;
    }
    // The oldest buffer plays for its length at the format's rate, times the scale.
    WaveHeader* head = queue_.front();
    const uint64_t generation = generation_;
    // 147456 bytes at 176400 bytes per second last 0.836 s; a scale of 0.2 makes that 0.167 s.
    const double seconds = double(head->dwBufferLength) / format_.nAvgBytesPerSec * scale_;
    if (seconds > 0) {
      changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                        [&] { return quit_ || generation_ != generation || stalled_ || !answering_; });
    }
    if (quit_) return;
    // The lock was free during the wait, so the buffer counts as played only if nothing
    // interrupted it and it is still at the head.
    if (generation_ != generation || stalled_ || !answering_ || queue_.empty() || queue_.front() != head) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(head->lpData);
    // Samples are little-endian: bytes 0x34, 0x12 give 0x1234. An odd last byte is skipped.
    for (uint32_t i = 0; i + 1 < head->dwBufferLength; i += 2)
      played_.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    head->dwFlags = (head->dwFlags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
    queue_.pop_front();
    ++buffersPlayed_;
    // The callback follows on the next pass, before another buffer starts, so buffers come back in
    // order.
    handBack_.push_back(head);
  }
}

std::vector<int16_t> StandInWaveDevice::played() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return played_;
}

std::vector<WaveFormat> StandInWaveDevice::openings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openings_;
}

std::vector<uint32_t> StandInWaveDevice::writtenLengths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writtenLengths_;
}

std::vector<std::string> StandInWaveDevice::violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

std::vector<std::string> StandInWaveDevice::takeViolations() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> taken;
  taken.swap(violations_);
  return taken;
}

int StandInWaveDevice::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

int StandInWaveDevice::writesTried() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writesTried_;
}

int StandInWaveDevice::closes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closes_;
}

int StandInWaveDevice::resets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resets_;
}

int StandInWaveDevice::buffersPlayed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffersPlayed_;
}

int StandInWaveDevice::buffersCut() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffersCut_;
}

bool StandInWaveDevice::isOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

// Buffers that are done but still await their callback are not counted.
size_t StandInWaveDevice::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

// Polls without holding the mutex, because the accessors that `done` calls lock it themselves. Two
// values read in one check may therefore come from different moments. The condition is tested
// before the deadline, so it is tried at least once even with 0 milliseconds.
bool StandInWaveDevice::waitFor(int milliseconds, const std::function<bool(const StandInWaveDevice&)>& done) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done(*this)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kaleidra::test
