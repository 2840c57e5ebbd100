#pragma once
// What every MIDI stream device that plays the records itself shares (the Linux player's
// FluidSynth device, the preview's Web MIDI device): the header flags it keeps, a
// record's size in the buffer, the length of a tick, the preparing and queueing of
// headers, and the one stream it gives out.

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

// midiStreamOut's flags: a prepared header goes into the queue, to be played from its
// first record.
inline MidiDeviceResult QueueMidiHeader(MidiHeader* header) {
  if (!(header->dwFlags & kMidiHeaderPrepared)) return kMidiDeviceUnprepared;
  header->dwFlags = (header->dwFlags & ~kMidiHeaderDone) | kMidiHeaderInQueue;
  header->dwOffset = 0;
  return kMidiDeviceOk;
}

// A header handed back: out of the queue, done.
inline void MarkMidiHeaderDone(MidiHeader* header) {
  header->dwFlags = (header->dwFlags & ~kMidiHeaderInQueue) | kMidiHeaderDone;
}

// The one stream a device gives out at a time, as the player uses it: its handle (0 while
// none is open; each open a new one) and what the player set for it.
struct MidiStreamSlot {
  explicit MidiStreamSlot(MidiStreamHandle firstHandle) : nextHandle(firstHandle) {}

  bool valid(MidiStreamHandle stream) const { return stream != 0 && stream == handle; }

  // midiStreamOpen's bookkeeping: kMidiDeviceError while a stream is open; otherwise a
  // new handle in `stream`, with the stream's defaults (96 ticks a quarter note, 120
  // quarter notes a minute).
  MidiDeviceResult open(MidiStreamHandle* stream, MidiStreamCallback streamCallback, uintptr_t streamInstance) {
    if (handle != 0) return kMidiDeviceError;
    handle = ++nextHandle;
    callback = streamCallback;
    instance = streamInstance;
    timeDivision = 96;
    tempo = 500000;
    *stream = handle;
    return kMidiDeviceOk;
  }

  MidiStreamHandle handle = 0;
  MidiStreamHandle nextHandle;
  MidiStreamCallback callback = nullptr;
  uintptr_t instance = 0;
  uint32_t timeDivision = 96;
  uint32_t tempo = 500000;  // microseconds per quarter note
};

}  // namespace kaleidra
