#pragma once
// A MIDI stream device for host tests. It behaves as the multimedia system's stream does:
// a new stream is paused; queued buffers play in order against a clock on the device's own
// thread (tempo records change the pace); each finished buffer goes back through the
// callback with MOM_DONE; stop and reset hand every queued buffer back the same way. As
// Wine's stream does, a buffer whose first record has a stream id other than 0 or -1 is
// handed back at once, even while the stream is paused (the id is looked at even when no
// byte is recorded). Every event it "sounds" is recorded with its absolute tick, and misuse
// is recorded as a violation: queuing an unprepared or already queued buffer, records
// running past the bytes recorded, closing a stream that still holds buffers or that has
// buffers still prepared, and calls that a completion callback must not make (anything
// but queuing, unpreparing and closing) made from the device's own thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sound/MidiStreamDevice.h"

namespace kaleidra::test {

struct SoundedEvent {
  uint64_t tick = 0;      // absolute tick since the stream was opened
  uint32_t event = 0;     // dwEvent of the record
  std::vector<uint8_t> bytes;  // a long message piece's bytes
  bool isLong() const { return (event & 0x80000000u) != 0; }
  bool isTempo() const { return (event >> 24) == 0x01; }
};

struct PostedMessage {
  void* window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

class StandInDevice : public MidiStreamDevice {
 public:
  // Header flags as the multimedia system sets them.
  static constexpr uint32_t kDone = 1;      // MHDR_DONE
  static constexpr uint32_t kPrepared = 2;  // MHDR_PREPARED
  static constexpr uint32_t kInQueue = 4;   // MHDR_INQUEUE
  static constexpr MidiDeviceResult kUnprepared = 64;  // MIDIERR_UNPREPARED

  // `microsecondsScale` multiplies the real duration of every delta (0: as fast as it can).
  explicit StandInDevice(double microsecondsScale = 0.0);
  ~StandInDevice() override;

  MidiDeviceResult open(MidiStreamHandle* stream, uint32_t deviceId, MidiStreamCallback callback,
                        uintptr_t instance) override;
  MidiDeviceResult setTimeDivision(MidiStreamHandle stream, uint32_t timeDivision) override;
  MidiDeviceResult out(MidiStreamHandle stream, MidiHeader* header) override;
  MidiDeviceResult restart(MidiStreamHandle stream) override;
  MidiDeviceResult stop(MidiStreamHandle stream) override;
  MidiDeviceResult close(MidiStreamHandle stream) override;
  MidiDeviceResult reset(MidiStreamHandle stream) override;
  MidiDeviceResult prepare(MidiStreamHandle stream, MidiHeader* header) override;
  MidiDeviceResult unprepare(MidiStreamHandle stream, MidiHeader* header) override;
  void post(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // Failures to inject: what open answers, and how many more outs succeed (-1: all).
  std::atomic<MidiDeviceResult> openResult{kMidiDeviceOk};
  std::atomic<MidiDeviceResult> propertyResult{kMidiDeviceOk};
  std::atomic<MidiDeviceResult> restartResult{kMidiDeviceOk};
  std::atomic<MidiDeviceResult> stopResult{kMidiDeviceOk};   // a failed stop or reset
  std::atomic<MidiDeviceResult> resetResult{kMidiDeviceOk};  // returns nothing
  std::atomic<int> outsBeforeFailure{-1};
  std::atomic<int> preparesBeforeFailure{-1};
  // A slow close: the milliseconds midiStreamClose takes before the stream is closed.
  std::atomic<int> closeMilliseconds{0};
  // Runs on the device's thread when the callback queues a buffer again (a refill),
  // before the buffer reaches the queue; set it before the stream plays.
  std::function<void()> beforeRequeue;

  // What happened, read under the device's lock.
  std::vector<SoundedEvent> sounded() const;
  std::vector<PostedMessage> posted() const;
  std::vector<std::string> violations() const;
  uint32_t timeDivision() const;
  int opens() const;
  int closes() const;
  bool isOpen() const;
  // A close has begun and not yet ended.
  bool closing() const;
  bool isPrepared(const MidiHeader* header) const;
  size_t queued() const;
  // Buffers handed back through the callback so far.
  int returned() const;
  // Waits until `done` holds for the state, at most `milliseconds`; false on time-out.
  bool waitFor(int milliseconds, bool (*done)(const StandInDevice&)) const;

 private:
  static constexpr MidiStreamHandle kHandle = 0x5354;

  void run();
  MidiDeviceResult flush();  // under the lock: pause and hand every queued buffer back
  bool valid(MidiStreamHandle stream) const { return open_ && stream == kHandle; }
  void violation(const std::string& what);
  // Records a violation when called from the device's thread, that is from the callback.
  void notFromCallback(const char* call);
  void handBack(std::unique_lock<std::mutex>& lock, MidiHeader* header);

  const double scale_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool quit_ = false;
  bool open_ = false;
  bool paused_ = true;
  bool closing_ = false;
  MidiStreamCallback callback_ = nullptr;
  uintptr_t instance_ = 0;
  uint32_t timeDivision_ = 96;
  uint32_t tempo_ = 500000;  // microseconds per quarter note
  uint64_t tick_ = 0;
  size_t cursor_ = 0;  // offset of the next record in the head buffer
  std::deque<MidiHeader*> queue_;
  std::deque<MidiHeader*> flushing_;  // stopped, reset or refused: to be handed back
  std::set<const MidiHeader*> prepared_;
  std::vector<SoundedEvent> sounded_;
  std::vector<PostedMessage> posted_;
  std::vector<std::string> violations_;
  int opens_ = 0;
  int closes_ = 0;
  int returned_ = 0;
  std::thread thread_;
};

}  // namespace kaleidra::test
