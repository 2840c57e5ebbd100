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
// frame: it then ends and lets the queued sound play out.
std::atomic<bool> gAbort{false};
// The open wave device, 0 when none is open: written by the decoding thread's output,
// read by EndTrack only after it has ended that thread by force.
std::atomic<WaveHandle> gDeviceVariable{0};

// The decoding thread's filters, output and Layer III decoder: touched by that thread
// alone, from its start to its end.
TrackDecodeObjects gDecodeObjects;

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

  // At the top of a frame, under the mutex; on a stop the mutex stays held until the
  // thread has released its objects.
  bool stopRequested() override {
    platform::LockMutex(control_.mutex);
    if (control_.stop.load() != 0) return true;
    platform::UnlockMutex(control_.mutex);
    return false;
  }
  bool abortRequested() override { return gAbort.load(); }

 private:
  DecodeControl& control_;
};

}  // namespace

void SetTrackWaveDevice(WaveDevice* device) { gDecodeControl.waveDevice = device; }

bool TrackStarted() { return gStarted.load(); }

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
      // The mutex is held since the top of the frame.
      ReleaseDecodeObjects(true);
      platform::UnlockMutex(control.mutex);
      break;
    case TrackLoopEnd::Aborted:
      gAbort = false;
      ReleaseDecodeObjects(false);
      break;
    case TrackLoopEnd::EndOfFile:
      platform::LockMutex(control.mutex);
      ReleaseDecodeObjects(false);
      control.finished = 1;
      platform::UnlockMutex(control.mutex);
      break;
  }
  return 0;
}

void ReleaseDecodeObjects(bool cut) { gDecodeObjects.release(cut); }

int IsTrackPlaying() {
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
    platform::LockMutex(control.mutex);
    if (control.finished.load() != 0) {
      platform::UnlockMutex(control.mutex);
    } else {
      control.stop = 1;
      platform::UnlockMutex(control.mutex);
      if (platform::WaitForThread(gThread, kEndTrackWaitMilliseconds) != platform::WaitResult::Signalled) {
        platform::TerminateThreadNow(gThread);
        // The output never closed its device: silence and close it here.
        WaveHandle device = gDeviceVariable.exchange(0);
        if (device != 0 && control.waveDevice != nullptr) {
          control.waveDevice->reset(device);
          control.waveDevice->close(device);
        }
        AbandonDecodeObjects();
      }
    }
    platform::CloseThread(gThread);
  }
  gThread = nullptr;
  ReleaseTrackObjects(control);
}

int StopTrack() {
  if (gStarted.load()) EndTrack();
  return 1;
}

}  // namespace kaleidra
