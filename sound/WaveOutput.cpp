#include "sound/WaveOutput.h"

#include <cstring>
#include <new>

namespace kaleidra {

namespace {

// What wave devices that stopped answering still hold (a ring's buffers, and the semaphore
// their callback signals): never freed, and kept reachable to the end of the process.
struct LeftToDevice {
  WaveHeader* ring[WaveOutput::kRingSize];
  platform::SemaphoreHandle semaphore;
  LeftToDevice* next;
};
std::atomic<LeftToDevice*> gLeftToDevice{nullptr};

void LeaveToDevice(WaveHeader* const (&ring)[WaveOutput::kRingSize], platform::SemaphoreHandle semaphore) {
  auto* left = new (std::nothrow) LeftToDevice{{ring[0], ring[1], ring[2]}, semaphore, gLeftToDevice.load()};
  if (left == nullptr) return;  // then merely forgotten
  while (!gLeftToDevice.compare_exchange_weak(left->next, left)) {
  }
}

}  // namespace

WaveOutput::WaveOutput(uint32_t channels, const FrameHeader& first, WaveDevice& device,
                       std::atomic<WaveHandle>& deviceVariable, WaveOutputCounts* counts,
                       const std::atomic<uint8_t>* stop)
    : channels_(channels == 1 ? 1 : 2),
      device_(device),
      deviceVariable_(deviceVariable),
      stopFlag_(stop),
      counts_(counts) {
  step_ = 2 * channels_;
  bufferSize_ = kFramesPerBuffer * first.samplesPerFrame() * 2 * channels_;
  const uint32_t rate = first.sampleRate();
  format_.wFormatTag = 1;
  format_.nChannels = static_cast<uint16_t>(channels_);
  format_.nSamplesPerSec = rate;
  format_.nAvgBytesPerSec = rate * channels_ * 2;
  format_.nBlockAlign = static_cast<uint16_t>(channels_ * 2);
  format_.wBitsPerSample = 16;
  format_.cbSize = 0;

  // The semaphore exists before the device can call back. The callback knows it alone, so
  // that a device which calls back late never reaches a destroyed output.
  semaphore_ = platform::CreateUnnamedSemaphore(0, kSemaphoreMaximum);
  if (semaphore_ == nullptr) {
    stop_ = true;
    return;
  }
  WaveHandle opened = 0;
  if (device_.open(&opened, format_, &WaveOutput::waveDone, reinterpret_cast<uintptr_t>(semaphore_)) != kWaveOk ||
      opened == 0) {
    stop_ = true;
    return;
  }
  handle_ = opened;
  deviceVariable_.store(opened);

  for (WaveHeader*& header : ring_) {
    header = new (std::nothrow) WaveHeader;
    if (header == nullptr) break;
    header->lpData = new (std::nothrow) char[bufferSize_];
    if (header->lpData == nullptr) break;
    std::memset(header->lpData, 0, bufferSize_);
    header->dwBufferLength = bufferSize_;
  }
  for (WaveHeader* header : ring_) {
    // A buffer that cannot be allocated counts as a device that failed to open.
    if (header == nullptr || header->lpData == nullptr) {
      stop_ = true;
      return;
    }
  }
  fillData_ = reinterpret_cast<uint8_t*>(ring_[2]->lpData);
  fillLimit_ = bufferSize_;
  startBufferAgain();
}

void WaveOutput::waveDone(WaveHandle, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
  // Nothing of the device is called from here: the decoding thread unprepares a buffer
  // when it takes it back.
  if (message != kWomDone) return;
  platform::SignalSemaphore(reinterpret_cast<platform::SemaphoreHandle>(instance));
}

// Channel c's first sample goes to byte 2c; a single channel has no second place.
void WaveOutput::startBufferAgain() {
  offsets_[0] = 0;
  offsets_[1] = channels_ == 2 ? 2 : fillLimit_;
}

void WaveOutput::rotate() {
  WaveHeader* fill = ring_[2];
  ring_[2] = ring_[1];
  ring_[1] = ring_[0];
  ring_[0] = fill;
  fillData_ = reinterpret_cast<uint8_t*>(ring_[2]->lpData);
}

// A buffer always goes to the device whole: whatever its frames did not fill (the last
// buffer of a track, or frames that shrank when the stream changed layer) is silence.
void WaveOutput::padFillBuffer() {
  uint32_t used = offsets_[0];
  if (channels_ == 2 && offsets_[1] - 2 < used) used = offsets_[1] - 2;
  if (used < bufferSize_) std::memset(ring_[2]->lpData + used, 0, bufferSize_ - used);
}

// False when the device refuses the buffer: the output has failed and queues no more.
bool WaveOutput::queue(WaveHeader* header) {
  takeBack(header);
  header->dwBufferLength = bufferSize_;
  if (device_.prepare(handle_, header) != kWaveOk || device_.write(handle_, header) != kWaveOk) {
    if (counts_) ++counts_->failedWrites;
    failed_ = stop_ = true;
    return false;
  }
  header->dwUser = 1;
  ++atDevice_;
  if (counts_) ++counts_->buffersWritten;
  return true;
}

// One device completion: Back when the buffer written longest ago has come back. Waits at
// most `milliseconds`, in short steps that look at the player's stop when `watchStop` (a
// stop ends the wait and makes the output cut off). A wait that times out is no returned
// buffer.
WaveOutput::BufferWait WaveOutput::awaitOneBuffer(uint32_t milliseconds, bool watchStop) {
  if (atDevice_ == 0) return BufferWait::Back;
  for (uint32_t waited = 0; waited < milliseconds; waited += kStopPollMilliseconds) {
    if (watchStop && stopSignalled()) {
      stop_ = true;
      return BufferWait::Stopped;
    }
    const uint32_t step = milliseconds - waited < kStopPollMilliseconds ? milliseconds - waited : kStopPollMilliseconds;
    if (platform::WaitSemaphore(semaphore_, step) == platform::WaitResult::Signalled) {
      --atDevice_;
      if (counts_) ++counts_->semaphoreWaits;
      return BufferWait::Back;
    }
  }
  return BufferWait::TimedOut;
}

// Waits for one buffer to come back before its ring position is filled again; a device
// silent for kWaitMilliseconds has failed.
void WaveOutput::awaitRefill() {
  if (awaitOneBuffer(kWaitMilliseconds, true) != BufferWait::TimedOut) return;
  if (counts_) ++counts_->timedOutWaits;
  failed_ = stop_ = true;
}

// Waits for every queued buffer to play, unless a stop or a silent device comes first.
void WaveOutput::awaitPlayOut() {
  while (atDevice_ > 0 && !stop_) awaitRefill();
}

// Stops the device at once; the buffers it held come back, waited for at most
// kHandBackMilliseconds in all, whatever the stop.
void WaveOutput::cutOff() {
  device_.reset(handle_);
  for (uint32_t waited = 0; atDevice_ > 0 && waited < kHandBackMilliseconds; waited += kStopPollMilliseconds)
    awaitOneBuffer(kStopPollMilliseconds, false);
}

// A buffer back from the device, before it is filled again or freed.
void WaveOutput::takeBack(WaveHeader* header) {
  if (header->dwFlags & kWaveHeaderPrepared) device_.unprepare(handle_, header);
}

void WaveOutput::writeFrame() {
  if (fillLimit_ == 0 || stop_) return;
  if (++framesInFill_ < kFramesPerBuffer) return;
  framesInFill_ = 0;
  padFillBuffer();
  if (startup_ < 2) {
    ++startup_;
    if (startup_ == 1) {
      // The first full buffer waits at position 0 for the second.
      rotate();
    } else {
      if (!queue(ring_[0])) return;
      rotate();
      if (!queue(ring_[0])) return;
    }
  } else {
    if (!queue(ring_[2])) return;
    rotate();
    if (ring_[2]->dwUser) awaitRefill();
  }
  startBufferAgain();
}

void WaveOutput::discard() {
  if (fillLimit_ == 0 || failed_) return;
  cutOff();
  if (atDevice_ > 0) {
    // The device keeps buffers it was told to hand back: it has failed.
    failed_ = stop_ = true;
    return;
  }
  for (WaveHeader* header : ring_) {
    takeBack(header);
    header->dwUser = 0;
    std::memset(header->lpData, 0, bufferSize_);
  }
  framesInFill_ = 0;
  startup_ = 0;
  startBufferAgain();
}

WaveOutput::~WaveOutput() {
  if (fillLimit_ != 0) {
    if (!stop_ && !stopSignalled()) {
      // Play out what is left: the only full buffer of a start-up that never reached its
      // second, then the partly filled buffer, padded with silence.
      bool queued = true;
      if (startup_ == 1) queued = queue(ring_[0]);
      if (queued && framesInFill_ > 0) {
        padFillBuffer();
        if (queue(ring_[2])) {
          rotate();
          if (counts_) ++counts_->paddedBuffers;
        }
      }
      awaitPlayOut();
    }
    // A stop, a failed device, or a stop that came during the play-out: queued buffers
    // come back at once.
    if (atDevice_ > 0 || stop_) cutOff();
  }
  // Buffers the device still holds are its own now: they stay, and so does the semaphore
  // its callback signals.
  const bool leftToDevice = atDevice_ > 0;
  if (leftToDevice) {
    if (counts_) counts_->buffersLeft = atDevice_;
    LeaveToDevice(ring_, semaphore_);
  }
  for (WaveHeader*& header : ring_) {
    if (header == nullptr) continue;
    if (!leftToDevice) {
      if (handle_ != 0) takeBack(header);
      delete[] header->lpData;
      delete header;
    }
    header = nullptr;
  }
  if (handle_ != 0) closeDevice();
  if (!leftToDevice) platform::CloseSemaphore(semaphore_);
}

// waveOutClose, tried a few times while the device still plays; a device that never lets
// go is given up (the player tries it once more before the next track).
void WaveOutput::closeDevice() {
  for (uint32_t attempt = 0; attempt < kCloseAttempts; ++attempt) {
    if (attempt > 0) platform::SleepMilliseconds(kCloseRetryMilliseconds);
    const WaveResult closed = device_.close(handle_);
    // A handle the device no longer knows was closed for it (the player's forced end).
    if (closed == kWaveOk || closed == kWaveBadHandle) {
      deviceVariable_.store(0);
      return;
    }
    if (closed != kWaveStillPlaying) return;
  }
}

std::unique_ptr<PcmOutput> createWaveOutput(DecodeControl& control) {
  if (control.header == nullptr || control.device == nullptr || control.waveDevice == nullptr) return nullptr;
  const uint32_t channels = control.header->mode == 3 ? 1 : 2;
  std::unique_ptr<WaveOutput> output(new (std::nothrow) WaveOutput(
      channels, *control.header, *control.waveDevice, *control.device, nullptr, &control.stop));
  if (!output || output->openFailed()) return nullptr;
  return output;
}

}  // namespace kaleidra
