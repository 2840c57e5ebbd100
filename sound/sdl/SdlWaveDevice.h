#pragma once
// The wave output device of the Linux player: the buffers WaveOutput queues are played on
// the mixer, converted to its format where the track's differs, and handed back through
// the device's callback from the audio thread once the mixer has played their last
// sample, so the decoding thread keeps the same three-buffer rhythm as on Windows. A
// reset hands every queued buffer back through the callback before it returns, and by
// then the audio thread holds none of them: the caller may free them at once.

#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sound/WaveDevice.h"
#include "sound/sdl/AudioMixer.h"

namespace kaleidra {

class SdlWaveDevice final : public WaveDevice, public MixerSource {
 public:
  explicit SdlWaveDevice(AudioMixer& mixer);
  ~SdlWaveDevice() override;

  WaveResult open(WaveHandle* device, const WaveFormat& format, WaveCallback callback, uintptr_t instance) override;
  WaveResult prepare(WaveHandle device, WaveHeader* header) override;
  WaveResult unprepare(WaveHandle device, WaveHeader* header) override;
  WaveResult write(WaveHandle device, WaveHeader* header) override;
  WaveResult reset(WaveHandle device) override;
  WaveResult close(WaveHandle device) override;

  void mixInto(int32_t* sum, uint32_t frames) override;

 private:
  struct Queued {
    WaveHeader* header;
    uint64_t end;  // the mixer sample after which the buffer has been played
  };
  bool valid(WaveHandle device) const { return device != 0 && device == open_; }

  AudioMixer& mixer_;
  std::mutex lock_;  // everything below: the caller's thread and the audio thread
  WaveHandle open_ = 0;
  WaveHandle nextHandle_ = 0x7000;
  WaveCallback callback_ = nullptr;
  uintptr_t instance_ = 0;
  SDL_AudioStream* convert_ = nullptr;  // none when the track has the mixer's format
  std::deque<Queued> queue_;
  std::deque<int16_t> samples_;         // converted, not yet mixed (interleaved stereo)
  uint64_t produced_ = 0, played_ = 0;  // samples, both channels counted
  // The audio thread is handing buffers back (outside the lock); reset and close wait
  // for it to finish.
  bool delivering_ = false;
  std::condition_variable delivered_;
};

}  // namespace kaleidra
