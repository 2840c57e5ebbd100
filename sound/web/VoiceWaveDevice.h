#pragma once
// The wave device behind the MP3 player's WaveOutput in the studio's preview: each
// written buffer goes to an audio voice, and comes back done when the voice reports it
// played (played()), so that the decoding thread's waits keep it to the speed of
// playback as winmm's buffers do. One track at a time, 16-bit PCM, mono or stereo.

#include <cstdint>
#include <deque>

#include "sound/WaveDevice.h"
#include "sound/web/AudioVoice.h"

namespace kaleidra {

class VoiceWaveDevice final : public WaveDevice {
 public:
  explicit VoiceWaveDevice(AudioVoice& voice) : voice_(voice) {}

  WaveResult open(WaveHandle* device, const WaveFormat& format, WaveCallback callback, uintptr_t instance) override;
  WaveResult prepare(WaveHandle device, WaveHeader* header) override;
  WaveResult unprepare(WaveHandle device, WaveHeader* header) override;
  WaveResult write(WaveHandle device, WaveHeader* header) override;
  WaveResult reset(WaveHandle device) override;
  WaveResult close(WaveHandle device) override;

  // The voice has played buffer `id`: it and any written before it are done.
  void played(uint32_t id);

 private:
  struct Queued {
    WaveHeader* header;
    uint32_t id;
  };
  bool valid(WaveHandle device) const { return device != 0 && device == open_; }
  void handBack(WaveHeader* header);

  AudioVoice& voice_;
  WaveHandle open_ = 0;
  WaveHandle nextHandle_ = 0;
  WaveFormat format_;
  WaveCallback callback_ = nullptr;
  uintptr_t instance_ = 0;
  uint32_t nextId_ = 0;
  std::deque<Queued> queue_;
};

}  // namespace kaleidra
