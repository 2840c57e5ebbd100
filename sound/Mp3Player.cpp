#include "sound/Mp3Player.h"

#include <cstring>
#include <new>

#include "core/ItemList.h"
#include "core/Package.h"
#include "platform/TempFile.h"
#include "platform/Threads.h"
#include "sound/WaveOutput.h"

namespace kaleidra {

DecodeControl gDecodeControl;

namespace {

// Window thread only: the track's path, the temporary file every track is copied into,
// and the decoding thread's handle (none when there is no thread).
char gTrackPath[platform::kMaxPath] = {};
char gTrackTempPath[platform::kMaxPath] = {};
platform::ThreadHandle gThread = nullptr;

// Set by StartDecodeThread and cleared by EndTrack (window thread); atomic as the
// decoding thread's flags are.
std::atomic<bool> gStarted{false};
// Set by EndTrack (window thread), read and cleared by the decoding thread after each
// frame: it then ends. EndTrack sets the stop too, so the queued sound is cut off.
std::atomic<bool> gAbort{false};
// The open wave device, 0 when none is open: written by the decoding thread's output,
// read by EndTrack only after it has ended that thread by force.
std::atomic<WaveHandle> gDeviceVariable{0};

// The decoding thread's filters, output and Layer III decoder: touched by that thread
// alone, from its start to its end.
TrackDecodeObjects gDecodeObjects;

// A decoding thread that a stop did not end and that the system could not end either (the
// host has no safe way): it keeps the track's stream, header, mutex and decoding objects
// until it ends by itself, and no track starts before. Window thread only.
platform::ThreadHandle gLeftThread = nullptr;

// What threads ended by force left behind, in whatever state they were in: never touched
// again, kept to the end of the process.
struct AbandonedObjects {
  TrackDecodeObjects objects;
  AbandonedObjects* next = nullptr;
};
AbandonedObjects* gAbandoned = nullptr;

void AbandonDecodeObjects() {
  auto* left = new (std::nothrow) AbandonedObjects;
  if (left == nullptr) {
    // Still never destroyed: forgotten instead.
    (void)gDecodeObjects.output.release();
    (void)gDecodeObjects.filter0.release();
    (void)gDecodeObjects.filter1.release();
    (void)gDecodeObjects.layer3.release();
    return;
  }
  left->objects.output = std::move(gDecodeObjects.output);
  left->objects.filter0 = std::move(gDecodeObjects.filter0);
  left->objects.filter1 = std::move(gDecodeObjects.filter1);
  left->objects.layer3 = std::move(gDecodeObjects.layer3);
  left->next = gAbandoned;
  gAbandoned = left;
}

// Releases the stream, the header and the mutex of the track (steps PrepareTrack took).
void ReleaseTrackObjects(DecodeControl& control) {
  if (control.stream != nullptr) control.stream->close();
  delete control.stream;
  delete control.header;
  platform::CloseMutex(control.mutex);
  control.stream = nullptr;
  control.header = nullptr;
  control.firstCrc = nullptr;
  control.mutex = nullptr;
}

// The decoding thread's side of the frame loop's control.
class ThreadLoopControl final : public TrackLoopControl {
 public:
  explicit ThreadLoopControl(DecodeControl& control) : control_(control) {}

  // At the top of a frame, under the mutex.
  bool stopRequested() override {
    platform::LockMutex(control_.mutex);
    const bool stop = control_.stop.load() != 0;
    platform::UnlockMutex(control_.mutex);
    return stop;
  }
  bool abortRequested() override { return gAbort.load(); }

 private:
  DecodeControl& control_;
};

// Silences and closes the device that a decoding thread left open (it was ended by force,
// or its output gave up closing it), trying for at most about a second. A device that
// still keeps its buffers stays in the device variable for another try before the next
// track.
void CloseLeftDevice(DecodeControl& control) {
  WaveHandle device = gDeviceVariable.exchange(0);
  if (device == 0 || control.waveDevice == nullptr) return;
  control.waveDevice->reset(device);
  for (uint32_t attempt = 0; attempt < WaveOutput::kCloseAttempts; ++attempt) {
    if (attempt > 0) platform::SleepMilliseconds(WaveOutput::kCloseRetryMilliseconds);
    if (control.waveDevice->close(device) != kWaveStillPlaying) return;
  }
  gDeviceVariable.store(device);
}

// Cleans up after a left thread that has ended within `milliseconds`; false while it runs.
bool CollectLeftThread(uint32_t milliseconds) {
  if (gLeftThread == nullptr) return true;
  if (platform::WaitForThread(gLeftThread, milliseconds) != platform::WaitResult::Signalled) return false;
  platform::CloseThread(gLeftThread);
  gLeftThread = nullptr;
  CloseLeftDevice(gDecodeControl);
  ReleaseTrackObjects(gDecodeControl);
  return true;
}

}  // namespace

void SetTrackWaveDevice(WaveDevice* device) { gDecodeControl.waveDevice = device; }

bool TrackStarted() { return gStarted.load(); }

bool TrackThreadLeft() { return gLeftThread != nullptr; }

WaveHandle TrackDeviceVariable() { return gDeviceVariable.load(); }

const char* TrackTempFileName() { return gTrackTempPath; }

void DeleteTrackTempFile() {
  if (!gTrackTempPath[0]) return;
  platform::DeleteTempFile(gTrackTempPath);
  gTrackTempPath[0] = 0;
}

void PlayTrackItem(int index) {
  if (index < 0 || index >= TrackList.count()) return;
  if (!gTrackTempPath[0] && !platform::MakeTempFile("SSB3", gTrackTempPath)) {
    gTrackTempPath[0] = 0;
    return;
  }
  const PackageRecord* item = TrackList.at(index);
  if (item == nullptr || !ExtractRange(item->value, item->endOffset, gTrackTempPath)) return;
  StartTrack(gTrackTempPath);
}

int StartTrack(const char* path) {
  if (gStarted.load()) EndTrack();
  if (!CollectLeftThread(0)) return 0;
  CloseLeftDevice(gDecodeControl);
  std::strncpy(gTrackPath, path, sizeof gTrackPath - 1);
  gTrackPath[sizeof gTrackPath - 1] = 0;
  if (!PrepareTrack()) return 0;
  if (!StartDecodeThread()) {
    EndTrack();
    return 0;
  }
  return 1;
}

bool PrepareTrack() {
  DecodeControl& control = gDecodeControl;
  gAbort = false;
  control.mutex = platform::CreateUnnamedMutex();
  control.stop = 0;
  control.finished = 0;
  control.stats = TrackLoopStats{};
  control.stream = new (std::nothrow) FrameStream;
  control.header = new (std::nothrow) FrameHeader;
  control.device = &gDeviceVariable;
  if (control.mutex != nullptr && control.stream != nullptr && control.header != nullptr &&
      OpenTrack(gTrackPath, *control.stream, *control.header, control.firstCrc) == TrackOpen::Ok) {
    return true;
  }
  ReleaseTrackObjects(control);
  return false;
}

bool StartDecodeThread() {
  gAbort = false;
  gThread = platform::StartThread(&DecodeThread, &gDecodeControl);
  if (gThread == nullptr) return false;
  platform::RaiseThreadPriority(gThread);
  gStarted = true;
  return true;
}

uint32_t DecodeThread(void* argument) {
  DecodeControl& control = *static_cast<DecodeControl*>(argument);
  ThreadLoopControl loop(control);
  TrackLoopEnd end = DecodeTrack(
      *control.stream, *control.header, control.firstCrc, gDecodeObjects,
      [&control](const FrameHeader&) { return createWaveOutput(control); }, loop, &control.stats);
  switch (end) {
    case TrackLoopEnd::NotStarted:
      // The device did not open: nothing was decoded, nothing plays.
      ReleaseDecodeObjects(false);
      break;
    case TrackLoopEnd::Stopped:
    case TrackLoopEnd::OutputEnded:
      // Cut off: a stop, or a device that failed.
      ReleaseDecodeObjects(true);
      break;
    case TrackLoopEnd::Aborted:
      // Only EndTrack aborts, and it stops as well: cut off.
      gAbort = false;
      ReleaseDecodeObjects(true);
      break;
    case TrackLoopEnd::EndOfFile:
      // The play-out holds no lock: a stop meanwhile reaches the output, which cuts the
      // sound off.
      ReleaseDecodeObjects(false);
      platform::LockMutex(control.mutex);
      control.finished = 1;
      platform::UnlockMutex(control.mutex);
      break;
  }
  return 0;
}

void ReleaseDecodeObjects(bool cut) { gDecodeObjects.release(cut); }

int IsTrackPlaying() {
  if (gLeftThread != nullptr) return CollectLeftThread(kTrackPollWaitMilliseconds) ? 0 : 1;
  if (!gStarted.load()) return 0;
  if (platform::WaitForThread(gThread, kTrackPollWaitMilliseconds) == platform::WaitResult::TimedOut) return 1;
  EndTrack();
  return 0;
}

void EndTrack() {
  DecodeControl& control = gDecodeControl;
  gStarted = false;
  gAbort = true;
  if (gThread != nullptr) {
    platform::RaiseThreadPriority(gThread);
    // The thread holds the mutex only for moments, never while it waits.
    platform::LockMutex(control.mutex);
    const bool finished = control.finished.load() != 0;
    if (!finished) control.stop = 1;
    platform::UnlockMutex(control.mutex);
    // The output's waits watch the stop: the thread cuts the sound off and ends within
    // moments. Only a thread stuck in a call of the device outlasts the wait.
    if (!finished && platform::WaitForThread(gThread, kEndTrackWaitMilliseconds) != platform::WaitResult::Signalled) {
      if (!platform::TerminateThreadNow(gThread)) {
        // The thread runs on and keeps what it holds; its device is silenced and closed
        // here, so that its calls fail and it ends as soon as it gets out of the device.
        CloseLeftDevice(control);
        gLeftThread = gThread;
        gThread = nullptr;
        return;
      }
      CloseLeftDevice(control);
      AbandonDecodeObjects();
    }
    platform::CloseThread(gThread);
  }
  gThread = nullptr;
  // A device that the output could not close gets one more try.
  CloseLeftDevice(control);
  ReleaseTrackObjects(control);
}

int StopTrack() {
  if (gStarted.load()) EndTrack();
  return 1;
}

}  // namespace kaleidra
