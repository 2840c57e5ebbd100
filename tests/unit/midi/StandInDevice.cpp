/*
 * Plays queued MIDI stream buffers on a thread of its own and notes what was played and which
 * calls broke the rules. Callers change the state under one mutex and signal a condition variable;
 * the thread wakes, reads the head buffer record by record, and returns each finished buffer
 * through the callback. Stopped or diverted buffers travel through a second queue that is served
 * first, even while paused. A caller opens the stream, prepares and queues buffers, then restarts
 * it; before closing, it has to wait until both queues are empty.
 */
#include "midi/StandInDevice.h"

#include <chrono>

namespace kaleidra::test {

namespace {

// Puts a little-endian word together byte by byte, so the record needs no alignment: 20 A1 07 01
// gives 0x0107A120.
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The thread starts using the other members at once, so thread_ has to stay the last member
// declared: members are initialised in declaration order.
StandInDevice::StandInDevice(double microsecondsScale)
    : scale_(microsecondsScale), thread_([this] { run(); }) {}

StandInDevice::~StandInDevice() {
  {
    // Setting the flag under the lock keeps the thread from missing it between its test of quit_
    // and its wait. Buffers still queued at this point are not handed back.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// The caller must hold mutex_, which also guards the list; taking it here again would deadlock.
void StandInDevice::violation(const std::string& what) { violations_.push_back(what); }

void StandInDevice::notFromCallback(const char* call) {
  if (std::this_thread::get_id() == thread_.get_id())
    violation(std::string(call) + " from the completion callback");
}

MidiDeviceResult StandInDevice::open(MidiStreamHandle* stream, uint32_t, MidiStreamCallback callback,
                                     uintptr_t instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  notFromCallback("midiStreamOpen");
  *stream = 0;
  // The handle is already zero here, so an injected failure leaves the caller no stale one.
  if (openResult != kMidiDeviceOk) return openResult;
  if (open_) violation("open while a stream is open");
  open_ = true;
  paused_ = true;
  callback_ = callback;
  instance_ = instance;
  // Position and tempo start afresh with each stream, while the time division and the recorded
  // events carry over from an earlier one.
  tick_ = 0;
  tempo_ = 500000;
  cursor_ = 0;
  ++opens_;
  *stream = kHandle;
  return kMidiDeviceOk;
}

MidiDeviceResult StandInDevice::setTimeDivision(MidiStreamHandle stream, uint32_t timeDivision) {
  std::lock_guard<std::mutex> lock(mutex_);
  notFromCallback("midiStreamProperty");
  if (!valid(stream)) return kMidiDeviceBadHandle;
  if (propertyResult != kMidiDeviceOk) return propertyResult;
  timeDivision_ = timeDivision;
  return kMidiDeviceOk;
}

MidiDeviceResult StandInDevice::out(MidiStreamHandle stream, MidiHeader* header) {
  // Runs before the lock is taken, so the hook may itself call methods of the device that lock the
  // mutex.
  if (beforeRequeue && std::this_thread::get_id() == thread_.get_id()) beforeRequeue();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!valid(stream)) return kMidiDeviceBadHandle;
  if (!(header->dwFlags & kPrepared)) {
    violation("out of an unprepared buffer");
    return kUnprepared;
  }
  if (header->dwFlags & kInQueue) {
    violation("out of a buffer already queued");
    return kMidiDeviceStillPlaying;
  }
  // This is noted but does not refuse the buffer, unlike the two checks above.
  if (header->dwBytesRecorded > header->dwBufferLength) violation("bytes recorded past the buffer");
  // A count of 2 lets two calls succeed and fails those after it, since it stays at 0. A negative
  // count is never lowered, so it sets no limit.
  if (outsBeforeFailure == 0) return kMidiDeviceError;
  if (outsBeforeFailure > 0) --outsBeforeFailure;
  // A prepared buffer that has been played once goes from flags 3 to 6: done is cleared, prepared
  // kept and queued set.
  header->dwFlags = (header->dwFlags & ~kDone) | kInQueue;
  // The id is the second word of the first record. The test uses the buffer's capacity, not the
  // bytes recorded, and keeps the read inside a shorter buffer.
  const uint32_t streamId = header->dwBufferLength >= 8 ? Word(reinterpret_cast<const uint8_t*>(header->lpData) + 4) : 0;
  if (streamId != 0 && streamId != 0xFFFFFFFFu) {
    flushing_.push_back(header);  // back at once, paused or not
  } else {
    queue_.push_back(header);
  }
  changed_.notify_all();
  return kMidiDeviceOk;
}

MidiDeviceResult StandInDevice::restart(MidiStreamHandle stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  notFromCallback("midiStreamRestart");
  if (!valid(stream)) return kMidiDeviceBadHandle;
  if (restartResult != kMidiDeviceOk) return restartResult;
  paused_ = false;
  changed_.notify_all();
  return kMidiDeviceOk;
}

// Success means that the return of the buffers has been arranged, not that it has ended: the
// callbacks follow on the device's thread.
MidiDeviceResult StandInDevice::stop(MidiStreamHandle stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  notFromCallback("midiStreamStop");
  if (!valid(stream)) return kMidiDeviceBadHandle;
  if (stopResult != kMidiDeviceOk) return stopResult;
  return flush();
}

MidiDeviceResult StandInDevice::flush() {
  // The buffers queued now go back (on the device's thread, as the multimedia system
  // returns them); a buffer queued after this call is not part of the flush.
  paused_ = true;
  // Appending keeps the order of queuing and puts these buffers behind those already waiting to go
  // back.
  flushing_.insert(flushing_.end(), queue_.begin(), queue_.end());
  queue_.clear();
  // The head buffer may have been partly played; without this the next buffer queued would start
  // at the old offset.
  cursor_ = 0;
  changed_.notify_all();
  return kMidiDeviceOk;
}

MidiDeviceResult StandInDevice::reset(MidiStreamHandle stream) {
  // midiOutReset also silences the stream and returns every queued buffer.
  std::lock_guard<std::mutex> lock(mutex_);
  notFromCallback("midiOutReset");
  if (!valid(stream)) return kMidiDeviceBadHandle;
  if (resetResult != kMidiDeviceOk) return resetResult;
  return flush();
}

MidiDeviceResult StandInDevice::close(MidiStreamHandle stream) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The second test turns away another close that arrives while a slow one sleeps with the lock
  // released.
  if (!valid(stream) || closing_) return kMidiDeviceBadHandle;
  // The stream stays open here, so the caller can close it again once the buffers have come back.
  if (!queue_.empty() || !flushing_.empty()) {
    violation("close of a stream that still holds buffers");
    return kMidiDeviceStillPlaying;
  }
  // Forgotten buffers are reported, but the close goes on and the set is emptied for the next
  // stream.
  if (!prepared_.empty()) {
    violation("close of a stream with " + std::to_string(prepared_.size()) + " buffers still prepared");
    prepared_.clear();
  }
  if (closeMilliseconds > 0) {
    closing_ = true;
    // Sleeping without the lock lets other threads see closing() and call the device during the
    // close.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(closeMilliseconds.load()));
    lock.lock();
    closing_ = false;
  }
  open_ = false;
  ++closes_;
  return kMidiDeviceOk;
}

MidiDeviceResult StandInDevice::prepare(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  notFromCallback("midiOutPrepareHeader");
  if (!valid(stream)) return kMidiDeviceBadHandle;
  if (preparesBeforeFailure == 0) return kMidiDeviceError;
  if (preparesBeforeFailure > 0) --preparesBeforeFailure;
  header->dwFlags |= kPrepared;
  prepared_.insert(header);
  return kMidiDeviceOk;
}

// Allowed from the callback, since handBack clears the queued flag before calling it.
MidiDeviceResult StandInDevice::unprepare(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!valid(stream)) return kMidiDeviceBadHandle;
  if (header->dwFlags & kInQueue) {
    violation("unprepare of a queued buffer");
    return kMidiDeviceStillPlaying;
  }
  header->dwFlags &= ~kPrepared;
  prepared_.erase(header);
  return kMidiDeviceOk;
}

void StandInDevice::post(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.push_back({window, message, wParam, lParam});
  changed_.notify_all();
}

// Expects the lock held and returns with it held. The header must already be out of its queue,
// because the callback may queue it again.
void StandInDevice::handBack(std::unique_lock<std::mutex>& lock, MidiHeader* header) {
  header->dwFlags = (header->dwFlags & ~kInQueue) | kDone;
  // Counted before the callback runs, so returned() can include a buffer whose callback has not
  // finished.
  ++returned_;
  // Copied under the lock, as another open could replace them once it is released.
  MidiStreamCallback callback = callback_;
  uintptr_t instance = instance_;
  // The callback may call out or unprepare, which take the same mutex; holding it here would
  // deadlock.
  lock.unlock();
  if (callback) callback(kHandle, kMomDone, instance, reinterpret_cast<uintptr_t>(header), 0);
  lock.lock();
  changed_.notify_all();
}

void StandInDevice::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    // Taken one at a time, and the state is read anew after each, since the callback runs unlocked
    // and may change it.
    if (!flushing_.empty()) {
      MidiHeader* header = flushing_.front();
      flushing_.pop_front();
      handBack(lock, header);
      continue;
    }
    if (!open_ || paused_ || queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    MidiHeader* header = queue_.front();
    // The head buffer goes back on the pass after its last record. One with no bytes recorded goes
    // back without sounding anything.
    if (cursor_ >= header->dwBytesRecorded) {
      queue_.pop_front();
      cursor_ = 0;
      handBack(lock, header);
      continue;
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(header->lpData);
    if (cursor_ + 12 > header->dwBytesRecorded) {
      violation("a record runs past the bytes recorded");
      // Moving to the end gives up the rest of the buffer, so the next pass hands it back instead
      // of meeting the same bad record again.
      cursor_ = header->dwBytesRecorded;
      continue;
    }
    const uint8_t* record = data + cursor_;
    uint32_t delta = Word(record);
    uint32_t streamId = Word(record + 4);
    uint32_t event = Word(record + 8);
    size_t size = 12;
    // A long record carries its byte count in the low 24 bits and is padded to a multiple of four:
    // 514 bytes take 516, so the record has 528.
    if (event & 0x80000000u) size += ((event & 0xFFFFFF) + 3) & ~size_t(3);
    if (cursor_ + size > header->dwBytesRecorded) {
      violation("a long record runs past the bytes recorded");
      cursor_ = header->dwBytesRecorded;
      continue;
    }
    // Buffers whose first record has a foreign id were diverted by out, so this mainly catches
    // later records. The record is still played.
    if (streamId != 0) violation("a record with a stream id other than 0");

    if (delta && scale_ > 0) {
      double microseconds;
      // With bit 15 set the division counts frames: 0xE728 is 25 frames of 40 ticks, or 1000
      // microseconds a tick, whatever the tempo.
      if (timeDivision_ & 0x8000) {
        int framesPerSecond = -int8_t(timeDivision_ >> 8);
        int perFrame = int(timeDivision_ & 0xFF);
        microseconds = framesPerSecond > 0 && perFrame > 0 ? 1e6 / (framesPerSecond * perFrame) : 0;
      } else {
        // At 500000 microseconds per quarter note and 96 ticks, a tick lasts about 5208
        // microseconds. A zero division means no wait.
        microseconds = timeDivision_ ? double(tempo_) / timeDivision_ : 0;
      }
      auto due = std::chrono::steady_clock::now() +
                 std::chrono::microseconds(int64_t(microseconds * delta * scale_));
      // The wait releases the lock, so a stop can empty the queue meanwhile. An interrupted record
      // is neither sounded nor counted, and the header must not be used again before the loop has
      // re-read the state.
      if (changed_.wait_until(lock, due, [this] { return quit_ || !flushing_.empty() || paused_; }))
        continue;
    }
    tick_ += delta;
    SoundedEvent sounded;
    sounded.tick = tick_;
    sounded.event = event;
    // Copies the message length without the padding.
    if (event & 0x80000000u) sounded.bytes.assign(record + 12, record + 12 + (event & 0xFFFFFF));
    // The new tempo applies from the next record on; this record's delta was already timed with
    // the old one.
    if ((event >> 24) == 0x01) tempo_ = event & 0xFFFFFF;
    sounded_.push_back(std::move(sounded));
    cursor_ += size;
  }
}

std::vector<SoundedEvent> StandInDevice::sounded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sounded_;
}
std::vector<PostedMessage> StandInDevice::posted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return posted_;
}
std::vector<std::string> StandInDevice::violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}
uint32_t StandInDevice::timeDivision() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeDivision_;
}
int StandInDevice::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}
int StandInDevice::closes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closes_;
}
bool StandInDevice::isOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}
bool StandInDevice::closing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closing_;
}
bool StandInDevice::isPrepared(const MidiHeader* header) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return prepared_.count(header) != 0;
}
// A buffer whose callback is running is in neither queue and is not counted.
size_t StandInDevice::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size() + flushing_.size();
}
int StandInDevice::returned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return returned_;
}

// The condition is called without the lock, because the getters it uses take it themselves. It is
// tested before the clock, so even a limit of 0 gives it one try.
bool StandInDevice::waitFor(int milliseconds, bool (*done)(const StandInDevice&)) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done(*this)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kaleidra::test
