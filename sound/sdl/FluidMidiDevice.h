#pragma once
// A MIDI stream device over the FluidSynth synthesizer with a General MIDI sound font,
// rendering into the mixer: the stream's records are played against the mixer's sample
// clock on the audio thread, finished buffers go back through the stream's callback from
// there (never from the caller's thread), as the Windows multimedia system does it.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sound/MidiStreamDevice.h"
#include "sound/MidiStreamRecords.h"
#include "sound/sdl/AudioMixer.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace kaleidra {

class FluidMidiDevice final : public MidiStreamDevice, public MixerSource {
 public:
  explicit FluidMidiDevice(AudioMixer& mixer);
  ~FluidMidiDevice() override;

  // Loads the sound font (KALEIDRA_SOUNDFONT, else Debian's General MIDI fonts); false
  // with `why` when there is no synthesizer: every open then fails as without a device.
  bool start(std::string& why);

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

  void mixInto(int32_t* sum, uint32_t frames) override;

 private:
  void returnQueued();                 // every queued buffer to the returned list
  double samplesPerTick() const;
  void runRecord(const uint8_t* record, uint32_t event);
  void render(int32_t* sum, uint32_t frames);

  AudioMixer& mixer_;
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;

  std::mutex lock_;  // everything below: the window thread's calls and the audio thread
  MidiStreamSlot stream_{0x5000};
  bool playing_ = false;
  std::deque<MidiHeader*> queue_;     // at the device, in order
  std::vector<MidiHeader*> returned_; // done, to be handed back on the audio thread
  double waitSamples_ = -1;           // before the current record runs; -1: not yet read
  std::vector<float> left_, right_;
};

}  // namespace kaleidra
