#pragma once
// Where decoded 16-bit PCM goes: the synthesis filters append samples one at a time, one
// channel after the other for each time slot, and the decoders close every frame with
// writeFrame. The player's implementation plays through the wave device; the builder's
// writes a WAV file.

#include <cstdint>

namespace kaleidra {

class PolyphaseFilter;

class PcmOutput {
 public:
  // Ends the output: plays out or cuts off what is queued, and releases everything.
  virtual ~PcmOutput() = default;

  // One signed 16-bit sample of channel 0 or 1.
  virtual void appendSample(uint32_t channel, int16_t sample) = 0;

  // The samples of one decoded frame are complete; called once per decoded frame.
  virtual void writeFrame() = 0;

  // Drops everything buffered and queued, and starts empty.
  virtual void discard() = 0;

  // The coming destruction cuts queued output off instead of playing it out.
  virtual void requestStop() = 0;

  // True when opening the output failed, or when the output can take no further frame
  // (the frame loop ends the track then).
  virtual bool openFailed() { return true; }

  // Layer III's way to the filter for a granule's time slots: runs filter.emitSlots with
  // this output. A final output class overrides it with the same call, which then knows
  // the class, so that the filter's appendSample calls are bound (and inlined) at compile
  // time instead of going through the virtual table once per sample.
  virtual void takeSlots(PolyphaseFilter& filter, const double* in, uint32_t stride, uint32_t count);

 protected:
  PcmOutput() = default;
  PcmOutput(const PcmOutput&) = delete;
  PcmOutput& operator=(const PcmOutput&) = delete;
};

}  // namespace kaleidra
