#include "sound/WaveOutput.h"

#include <cstring>
#include <new>

namespace kaleidra {

WaveOutput::WaveOutput(uint32_t channels, const FrameHeader& first, WaveDevice& device,
                       std::atomic<WaveHandle>& deviceVariable, WaveOutputCounts* counts)
    : channels_(channels == 1 ? 1 : 2), device_(device), deviceVariable_(deviceVariable), counts_(counts) {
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

  // The semaphore exists before the device can call back.
  semaphore_ = platform::CreateUnnamedSemaphore(0, kSemaphoreMaximum);
  if (semaphore_ == nullptr) {
    stop_ = true;
    return;
  }
  WaveHandle opened = 0;
  if (device_.open(&opened, format_, &WaveOutput::waveDone, reinterpret_cast<uintptr_t>(this)) != kWaveOk ||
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
  platform::SignalSemaphore(reinterpret_cast<WaveOutput*>(instance)->semaphore_);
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

void WaveOutput::queue(WaveHeader* header) {
  takeBack(header);
  header->dwBufferLength = bufferSize_;
  device_.prepare(handle_, header);
  device_.write(handle_, header);
  header->dwUser = 1;
  ++atDevice_;
  if (counts_) ++counts_->buffersWritten;
}

// One device completion: the buffer written longest ago is back.
void WaveOutput::awaitOneBuffer() {
  if (atDevice_ == 0) return;
  platform::WaitResult waited = platform::WaitSemaphore(semaphore_, kWaitMilliseconds);
  // Without an answer in time, output goes on as if the buffer had come back.
  --atDevice_;
  if (counts_) {
    ++counts_->semaphoreWaits;
    if (waited != platform::WaitResult::Signalled) ++counts_->timedOutWaits;
  }
}

// A buffer back from the device, before it is filled again or freed.
void WaveOutput::takeBack(WaveHeader* header) {
  if (header->dwFlags & kWaveHeaderPrepared) device_.unprepare(handle_, header);
}

void WaveOutput::writeFrame() {
  if (fillLimit_ == 0) return;
  if (++framesInFill_ < kFramesPerBuffer) return;
  framesInFill_ = 0;
  padFillBuffer();
  if (startup_ < 2) {
    ++startup_;
    if (startup_ == 1) {
      // The first full buffer waits at position 0 for the second.
      rotate();
    } else {
      queue(ring_[0]);
      rotate();
      queue(ring_[0]);
    }
  } else {
    queue(ring_[2]);
    rotate();
    if (ring_[2]->dwUser) awaitOneBuffer();
  }
  startBufferAgain();
}

void WaveOutput::discard() {
  if (fillLimit_ == 0) return;
  device_.reset(handle_);
  while (atDevice_ > 0) awaitOneBuffer();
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
    if (stop_) {
      // Queued buffers come back at once.
      device_.reset(handle_);
    } else {
      // Play out what is left: the only full buffer of a start-up that never reached its
      // second, then the partly filled buffer, padded with silence.
      if (startup_ == 1) queue(ring_[0]);
      if (framesInFill_ > 0) {
        padFillBuffer();
        queue(ring_[2]);
        rotate();
        if (counts_) ++counts_->paddedBuffers;
      }
      while (atDevice_ > 0) awaitOneBuffer();
    }
  }
  for (WaveHeader*& header : ring_) {
    if (header == nullptr) continue;
    if (handle_ != 0) takeBack(header);
    delete[] header->lpData;
    delete header;
    header = nullptr;
  }
  if (handle_ != 0) {
    while (device_.close(handle_) == kWaveStillPlaying) platform::SleepMilliseconds(kCloseRetryMilliseconds);
    deviceVariable_.store(0);
  }
  platform::CloseSemaphore(semaphore_);
}

std::unique_ptr<PcmOutput> createWaveOutput(DecodeControl& control) {
  if (control.header == nullptr || control.device == nullptr || control.waveDevice == nullptr) return nullptr;
  const uint32_t channels = control.header->mode == 3 ? 1 : 2;
  std::unique_ptr<WaveOutput> output(
      new (std::nothrow) WaveOutput(channels, *control.header, *control.waveDevice, *control.device));
  if (!output || output->openFailed()) return nullptr;
  return output;
}

}  // namespace kaleidra
