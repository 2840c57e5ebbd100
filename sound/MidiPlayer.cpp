#include "sound/MidiPlayer.h"

namespace kaleidra {

uint32_t TranslateMidiResult(MidiResult result) {
  switch (result) {
    case MidiOk: return MidiPlayerOk;
    case MidiNoMemory: return MidiPlayerOutOfMemory;
    case MidiInvalidFile:
    case MidiOpenFailed: return MidiPlayerInvalidFile;
    default: return MidiPlayerUnsupportedFunction;
  }
}

uint32_t AllocateStreamBuffers(MidiPlayer*) { return MidiPlayerOutOfMemory; }
uint32_t FreeStreamBuffers(MidiPlayer*) { return 0; }
uint32_t OpenPiece(MidiPlayer*) { return MidiPlayerUnsupportedFunction; }
uint32_t ClosePiece(MidiPlayer*) { return MidiPlayerUnsupportedFunction; }
uint32_t Preroll(MidiPlayer*, PlayRange) { return MidiPlayerUnsupportedFunction; }
uint32_t StartPlayback(MidiPlayer*) { return MidiPlayerUnsupportedFunction; }
uint32_t StopPlayback(MidiPlayer*) { return 0; }
void StreamDone(MidiStreamHandle, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}
void PlayMusicItem(MidiPlayer*, int) {}
const char* MidiTempFileName() { return ""; }
void DeleteMidiTempFile() {}

}  // namespace kaleidra
