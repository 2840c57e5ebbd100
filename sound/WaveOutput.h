#pragma once
// The player's PcmOutput: interleaves the synthesis filters' samples straight into three
// large buffers of 32 frames each and plays them through the wave device. Playback starts
// once two full buffers are queued; from then on two buffers are at the device while the
// third is filled, and the decoding thread waits for the device (on a semaphore that the
// device's callback signals) before it refills the buffer queued longest ago. Destruction
// plays out what is queued, or cuts it off after requestStop or the player's stop, and
// closes the device.
//
// Every wait is bounded and watches the player's stop, so that a stop ends the output
// within moments whatever the device does: a stop during a wait or a play-out cuts the
// sound off (the device is reset); a device that hands no buffer back for 10000 ms, or
// refuses a buffer, ends the output as failed. Buffers are freed only once the device has
// handed them back; what a device that stopped answering still holds (the buffers, and
// the semaphore its callback signals) is left to it.
//
// Threads: everything but waveDone runs on the MP3 decoding thread; waveDone runs on the
// device's callback thread and only signals the semaphore. The player's stop flag is
// written by the window thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/PcmOutput.h"
#include "mpegaudio/PolyphaseFilter.h"
#include "platform/Threads.h"
#include "sound/DecodeControl.h"
#include "sound/WaveDevice.h"

namespace kaleidra {

// What one WaveOutput did, for the tests (the player passes none).
struct WaveOutputCounts {
  uint32_t buffersWritten = 0;
  uint32_t paddedBuffers = 0;      // written at destruction with silence after the samples
  uint32_t semaphoreWaits = 0;
  uint32_t timedOutWaits = 0;      // waits that gave up after 10000 ms: the device failed
  uint32_t failedWrites = 0;       // buffers the device refused: the device failed
  uint32_t buffersLeft = 0;        // buffers the device never handed back, left to it
};

class WaveOutput final : public PcmOutput {
 public:
  static constexpr uint32_t kFramesPerBuffer = 32;
  static constexpr uint32_t kRingSize = 3;
  // The longest wait for one buffer while playing: a device silent that long has failed.
  static constexpr uint32_t kWaitMilliseconds = 10000;
  // The longest wait for the buffers a reset hands back.
  static constexpr uint32_t kHandBackMilliseconds = 1000;
  // How often a wait looks at the player's stop.
  static constexpr uint32_t kStopPollMilliseconds = 10;
  // waveOutClose is tried this many times, this far apart, while buffers are queued.
  static constexpr uint32_t kCloseAttempts = 4;
  static constexpr uint32_t kCloseRetryMilliseconds = 256;
  static constexpr int32_t kSemaphoreMaximum = 1024;

  // Opens the device for `channels` (1 or 2) at the first frame's sampling rate, with
  // buffers of 32 of its frames. `deviceVariable` holds the open device while it is open.
  // `stop`, when given, is the player's stop flag (set by another thread).
  WaveOutput(uint32_t channels, const FrameHeader& first, WaveDevice& device,
             std::atomic<WaveHandle>& deviceVariable, WaveOutputCounts* counts = nullptr,
             const std::atomic<uint8_t>* stop = nullptr);
  ~WaveOutput() override;

  // Stores the sample little-endian at the channel's place in the fill buffer; a sample
  // beyond the buffer's end (frames that grew when the stream changed layer) is dropped.
  void appendSample(uint32_t channel, int16_t sample) override {
    uint32_t& at = offsets_[channel & 1];
    if (at + 2 <= fillLimit_) {
      const uint16_t bits = static_cast<uint16_t>(sample);
      fillData_[at] = static_cast<uint8_t>(bits);
      fillData_[at + 1] = static_cast<uint8_t>(bits >> 8);
      at += step_;
    }
  }
  // The filter hands its samples straight to appendSample above (see PcmOutput::takeSlots).
  void takeSlots(PolyphaseFilter& filter, const double* in, uint32_t stride, uint32_t count) override {
    filter.emitSlots(in, stride, count, *this);
  }
  void writeFrame() override;
  void discard() override;
  void requestStop() override { stop_ = true; }
  // True when the output plays no further: the device did not open or failed, or the
  // player's stop has cut it off.
  bool openFailed() override { return stop_; }
  bool deviceFailed() const { return failed_; }

  uint32_t bufferSize() const { return bufferSize_; }
  const WaveFormat& format() const { return format_; }

  // The device's callback (instance: the output's semaphore): on WOM_DONE, one buffer is
  // back.
  static void waveDone(WaveHandle device, uint32_t message, uintptr_t instance, uintptr_t param1,
                       uintptr_t param2);

 private:
  bool stopSignalled() const { return stopFlag_ != nullptr && stopFlag_->load() != 0; }
  enum class BufferWait { Back, Stopped, TimedOut };
  bool queue(WaveHeader* header);
  BufferWait awaitOneBuffer(uint32_t milliseconds, bool watchStop);
  void awaitRefill();
  void awaitPlayOut();
  void cutOff();
  void rotate();
  void startBufferAgain();
  void padFillBuffer();
  void takeBack(WaveHeader* header);
  void closeDevice();

  uint32_t offsets_[2] = {0, 2};  // next byte of channel 0 and of channel 1 in the fill buffer
  uint8_t* fillData_ = nullptr;   // the fill buffer's data block
  uint32_t fillLimit_ = 0;        // its size; 0 while the output has no buffers
  uint32_t step_ = 4;             // 2 x channels
  uint32_t channels_;
  WaveFormat format_;
  WaveHeader* ring_[kRingSize] = {};  // [2] the fill buffer, [0] queued last, [1] before it
  WaveDevice& device_;
  std::atomic<WaveHandle>& deviceVariable_;
  WaveHandle handle_ = 0;
  platform::SemaphoreHandle semaphore_ = nullptr;
  uint32_t framesInFill_ = 0;
  uint32_t startup_ = 0;     // full buffers seen during the start-up; 2: steady running
  uint32_t bufferSize_ = 0;
  // Buffers written whose return has not been waited for: the waits at the end wait for
  // these alone (a buffer's queued mark outlives its return).
  uint32_t atDevice_ = 0;
  bool stop_ = false;    // cut off at destruction; nothing more is queued
  bool failed_ = false;  // the device refused a buffer or stopped answering
  const std::atomic<uint8_t>* stopFlag_;
  WaveOutputCounts* counts_;
};

// The decoding thread's output for the track whose first header `control` holds: one
// channel for a single-channel stream, else two; none when the device did not open.
std::unique_ptr<PcmOutput> createWaveOutput(DecodeControl& control);

}  // namespace kaleidra
