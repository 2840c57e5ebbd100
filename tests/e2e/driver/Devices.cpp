// The multimedia devices the system offers the programs under test: the count of wave
// output and MIDI output devices, as a program asks winmm for them.

#include "Driver.h"  // <windows.h> first: <mmsystem.h> builds on it

#include <mmsystem.h>

namespace e2e {

int CommandDevices(const Args&) {
  Json()
      .Field("wave_out", (long long)waveOutGetNumDevs())
      .Field("midi_out", (long long)midiOutGetNumDevs())
      .Line();
  return kExitOk;
}

}  // namespace e2e
