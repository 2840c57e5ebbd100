#pragma once
// The MIDI stream device behind the player: the handful of stream operations of the
// Windows multimedia system (midiStreamOpen, midiStreamProperty, midiStreamOut,
// midiStreamRestart, midiStreamStop, midiStreamClose, midiOutReset, midiOutPrepareHeader,
// midiOutUnprepareHeader) and the completion callback through which the device hands
// finished buffers back. The Win32 build talks to winmm (sound/win32/); host tests use a
// stand-in that plays the queued records against a clock on a thread of its own.

#include <cstdint>

namespace kaleidra {

// A stream buffer's header, field for field the Windows MIDIHDR: on the 32-bit player it
// is that structure (64 bytes) and is handed to the device as it stands.
struct MidiHeader {
  char* lpData = nullptr;           // the buffer's data area
  uint32_t dwBufferLength = 0;      // size of the data area in bytes
  uint32_t dwBytesRecorded = 0;     // bytes of records written there
  uintptr_t dwUser = 0;             // the player that owns the buffer
  uint32_t dwFlags = 0;             // the device's MHDR_* flags
  MidiHeader* lpNext = nullptr;     // the player's free list; the device leaves it alone
  uintptr_t reserved = 0;
  uint32_t dwOffset = 0;
  uintptr_t dwReserved[8] = {};
};

// Results of the device operations: 0 or an MMRESULT error value.
using MidiDeviceResult = uint32_t;
constexpr MidiDeviceResult kMidiDeviceOk = 0;           // MMSYSERR_NOERROR
constexpr MidiDeviceResult kMidiDeviceError = 1;        // MMSYSERR_ERROR
constexpr MidiDeviceResult kMidiDeviceBadHandle = 5;    // MMSYSERR_INVALHANDLE
constexpr MidiDeviceResult kMidiDeviceStillPlaying = 65;  // MIDIERR_STILLPLAYING
constexpr MidiDeviceResult kMidiDeviceInvalidSetup = 69;  // MIDIERR_INVALIDSETUP

// The device id that selects the MIDI mapper (MIDI_MAPPER).
constexpr uint32_t kMidiMapper = 0xFFFFFFFFu;

// Callback messages (MOM_OPEN, MOM_CLOSE, MOM_DONE).
constexpr uint32_t kMomOpen = 0x3C7;
constexpr uint32_t kMomClose = 0x3C8;
constexpr uint32_t kMomDone = 0x3C9;

// An open stream (HMIDISTRM); 0 when none is open.
using MidiStreamHandle = uintptr_t;

// The completion callback: stream, message, instance, and the message's two parameters.
// For kMomDone the first parameter is the returned MidiHeader. It runs on a thread of the
// device, never on the caller's.
using MidiStreamCallback = void (*)(MidiStreamHandle stream, uint32_t message, uintptr_t instance,
                                    uintptr_t param1, uintptr_t param2);

class MidiStreamDevice {
 public:
  virtual ~MidiStreamDevice() = default;

  // midiStreamOpen for one device with a function callback. The new stream is paused.
  virtual MidiDeviceResult open(MidiStreamHandle* stream, uint32_t deviceId,
                                MidiStreamCallback callback, uintptr_t instance) = 0;
  // midiStreamProperty(MIDIPROP_SET | MIDIPROP_TIMEDIV) with the file's division word.
  virtual MidiDeviceResult setTimeDivision(MidiStreamHandle stream, uint32_t timeDivision) = 0;
  // midiStreamOut: queues a prepared buffer of MIDIEVENT records.
  virtual MidiDeviceResult out(MidiStreamHandle stream, MidiHeader* header) = 0;
  // midiStreamRestart: the paused stream starts (or goes on) playing.
  virtual MidiDeviceResult restart(MidiStreamHandle stream) = 0;
  // midiStreamStop: turns off the sounding notes and returns every queued buffer.
  virtual MidiDeviceResult stop(MidiStreamHandle stream) = 0;
  // midiStreamClose.
  virtual MidiDeviceResult close(MidiStreamHandle stream) = 0;
  // midiOutReset on the stream: silences it and returns every queued buffer.
  virtual MidiDeviceResult reset(MidiStreamHandle stream) = 0;
  // midiOutPrepareHeader and midiOutUnprepareHeader.
  virtual MidiDeviceResult prepare(MidiStreamHandle stream, MidiHeader* header) = 0;
  virtual MidiDeviceResult unprepare(MidiStreamHandle stream, MidiHeader* header) = 0;

  // PostMessageA to the window that hears of a piece's end (callable from the callback).
  virtual void post(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

// The process's winmm stream device (Win32 build only; it lives for the whole process).
MidiStreamDevice* WinmmMidiStreamDevice();

}  // namespace kaleidra
