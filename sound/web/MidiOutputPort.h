#pragma once
// A MIDI output of the studio preview's page (a Web MIDI output port): messages go out
// with the time they are to sound at, on the clock the port gives, so that the browser
// plays them on time however late the preview's threads run.

#include <cstdint>

namespace kaleidra {

class MidiOutputPort {
 public:
  virtual ~MidiOutputPort() = default;
  // False when the page has no output (no Web MIDI, no port, or access was refused).
  virtual bool available() = 0;
  // The port's clock, in milliseconds.
  virtual double now() = 0;
  // One complete short message (status byte and its data bytes) to sound at `at`.
  virtual void send(const uint8_t* message, uint32_t length, double at) = 0;
  // Drops the messages sent and not yet sounded, where the browser can (MIDIOutput.clear).
  virtual void clear() = 0;
  // The device has records to send or buffers to hand back: its owner calls
  // WebMidiDevice::advance at once, and then again when it answers.
  virtual void wake() = 0;
};

}  // namespace kaleidra
