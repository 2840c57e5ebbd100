#pragma once
// A wave output device for host tests. It behaves as the multimedia system's device does:
// written buffers play in order against a clock on the device's own thread, each finished
// buffer goes back through the callback with WOM_DONE, a reset hands every queued buffer
// back at once (through the callback, on the device's thread, possibly after reset has
// returned), and close refuses while buffers are queued. It keeps every sample of every
// buffer that played to its end, and records misuse as violations: a buffer written
// unprepared or twice, unprepared or prepared while queued, a call on a handle that is not
// open, and any call into the device from inside its callback (which deadlocks Windows).
// It reads a buffer's bytes only when the buffer has played, so a buffer freed while still
// at the device is a use after free that the address sanitizer reports.
//
// Faults on demand: a stall (buffers stay unplayed, a reset still hands them back), a
// device that stops answering altogether (nothing played or handed back, a reset does
// nothing, close refuses; once it answers again it plays what it holds), writes that fail
// from the n-th on, and a write that hangs inside the device until it is let go.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/WaveDevice.h"

namespace kaleidra::test {

class StandInWaveDevice : public WaveDevice {
 public:
  // `scale` multiplies every buffer's real play time (0: as fast as the thread can).
  explicit StandInWaveDevice(double scale = 0.0);
  ~StandInWaveDevice() override;

  WaveResult open(WaveHandle* device, const WaveFormat& format, WaveCallback callback, uintptr_t instance) override;
  WaveResult prepare(WaveHandle device, WaveHeader* header) override;
  WaveResult unprepare(WaveHandle device, WaveHeader* header) override;
  WaveResult write(WaveHandle device, WaveHeader* header) override;
  WaveResult reset(WaveHandle device) override;
  WaveResult close(WaveHandle device) override;

  // What open answers (kWaveOk: it opens).
  std::atomic<WaveResult> openResult{kWaveOk};
  // While set, buffers stay at the device unplayed (a reset still hands them back).
  void setStalled(bool stalled);
  // While clear, the device does nothing with what it holds: no buffer plays or comes
  // back, reset ignores them and close answers kWaveStillPlaying.
  void setAnswering(bool answering);
  // Writes from the `n`-th (counted from 1 since the device was made) answer kWaveError.
  std::atomic<int> failWritesFrom{0};
  // While set, a write does not return: it waits inside the device until this is cleared.
  void setHangingWrites(bool hanging);
  void setScale(double scale);

  // What happened, read under the device's lock.
  std::vector<int16_t> played() const;          // every sample that played, in order
  std::vector<WaveFormat> openings() const;     // the format of every successful open
  std::vector<uint32_t> writtenLengths() const; // dwBufferLength of every write
  std::vector<std::string> violations() const;
  std::vector<std::string> takeViolations();  // and forgets them
  int opens() const;          // opens tried
  int writesTried() const;    // write calls, failed ones included
  int closes() const;         // successful closes
  int resets() const;
  int buffersPlayed() const;
  int buffersCut() const;     // handed back by a reset before they had played
  bool isOpen() const;
  size_t queued() const;
  // Waits until `done` holds, at most `milliseconds`; false on time-out.
  bool waitFor(int milliseconds, const std::function<bool(const StandInWaveDevice&)>& done) const;

 private:
  static constexpr WaveHandle kHandle = 0x5741;

  void run();
  bool valid(WaveHandle device);  // under the lock; records a violation when not
  void checkNotInCallback(const char* call);
  void violation(const std::string& what);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  double scale_;
  bool quit_ = false;
  bool open_ = false;
  bool stalled_ = false;
  bool answering_ = true;
  bool hangingWrites_ = false;
  int writesTried_ = 0;
  WaveFormat format_;
  WaveCallback callback_ = nullptr;
  uintptr_t instance_ = 0;
  uint64_t generation_ = 0;          // moves on at every reset
  std::deque<WaveHeader*> queue_;    // at the device, oldest first
  std::deque<WaveHeader*> handBack_; // done, callback not yet called
  int callbacksRunning_ = 0;
  std::vector<int16_t> played_;
  std::vector<WaveFormat> openings_;
  std::vector<uint32_t> writtenLengths_;
  std::vector<std::string> violations_;
  int opens_ = 0, closes_ = 0, resets_ = 0, buffersPlayed_ = 0, buffersCut_ = 0;
  std::thread thread_;
};

}  // namespace kaleidra::test
