#include "sound/MidiStreamDevice.h"

namespace kaleidra {

MidiStreamDevice* WinmmMidiStreamDevice() { return nullptr; }

}  // namespace kaleidra
