#pragma once
// What every MIDI stream device that plays the records itself shares (the Linux player's
// FluidSynth device, the preview's Web MIDI device): the header flags it keeps, a
// record's size in the buffer, the length of a tick, and the preparing of headers.

#include <cstdint>

#include "sound/MidiFile.h"
#include "sound/MidiStreamDevice.h"

namespace kaleidra {

// The MIDIHDR flags a device keeps (MHDR_DONE, MHDR_PREPARED, MHDR_INQUEUE).
constexpr uint32_t kMidiHeaderDone = 0x1;
constexpr uint32_t kMidiHeaderPrepared = 0x2;
constexpr uint32_t kMidiHeaderInQueue = 0x4;
constexpr MidiDeviceResult kMidiDeviceUnprepared = 64;  // MIDIERR_UNPREPARED

constexpr uint32_t kMidiEventTypeMask = 0xBF000000u;  // the type byte without MEVT_F_CALLBACK
constexpr uint32_t kMidiEventParameterMask = 0x00FFFFFFu;

// The bytes a record takes in the buffer: its header and, for a long event, its
// parameters padded to whole words.
inline uint32_t MidiRecordBytes(uint32_t event) {
  if (!(event & kMevtFLong)) return kMidiEventHeaderSize;
  return kMidiEventHeaderSize + ((event & kMidiEventParameterMask) + 3) / 4 * 4;
}

// A tick's length in milliseconds for the stream's division word and tempo (microseconds
// per quarter note); 0 for a division that gives none.
inline double MidiMillisecondsPerTick(uint32_t timeDivision, uint32_t tempo) {
  if (timeDivision & 0x8000) {
    // SMPTE: frames per second (negative in the high byte) times ticks per frame.
    const int fps = -static_cast<int8_t>(timeDivision >> 8);
    const int ticks = static_cast<int>(timeDivision & 0xFF);
    return fps > 0 && ticks > 0 ? 1000.0 / (fps * ticks) : 0.0;
  }
  const uint32_t division = timeDivision & 0x7FFF;
  return division ? tempo / 1000.0 / division : 0.0;
}

// midiOutPrepareHeader and midiOutUnprepareHeader: only the flags change.
inline MidiDeviceResult PrepareMidiHeader(MidiHeader* header) {
  header->dwFlags = (header->dwFlags | kMidiHeaderPrepared) & ~kMidiHeaderDone;
  return kMidiDeviceOk;
}
inline MidiDeviceResult UnprepareMidiHeader(MidiHeader* header) {
  if (header->dwFlags & kMidiHeaderInQueue) return kMidiDeviceStillPlaying;
  header->dwFlags &= ~kMidiHeaderPrepared;
  return kMidiDeviceOk;
}

}  // namespace kaleidra
