// The MIDI stream device of the Windows multimedia system (winmm).

#include "sound/MidiStreamDevice.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstddef>

namespace kaleidra {

// The player's MidiHeader is handed to winmm as the MIDIHDR it mirrors.
static_assert(sizeof(MidiHeader) == sizeof(MIDIHDR), "MidiHeader must be a MIDIHDR");
static_assert(sizeof(MIDIHDR) == 64, "the 32-bit MIDIHDR is 64 bytes");
static_assert(offsetof(MidiHeader, dwBufferLength) == offsetof(MIDIHDR, dwBufferLength), "");
static_assert(offsetof(MidiHeader, dwBytesRecorded) == offsetof(MIDIHDR, dwBytesRecorded), "");
static_assert(offsetof(MidiHeader, dwUser) == offsetof(MIDIHDR, dwUser), "");
static_assert(offsetof(MidiHeader, dwFlags) == offsetof(MIDIHDR, dwFlags), "");
static_assert(offsetof(MidiHeader, lpNext) == offsetof(MIDIHDR, lpNext), "");
static_assert(offsetof(MidiHeader, dwOffset) == offsetof(MIDIHDR, dwOffset), "");
static_assert(kMomDone == MOM_DONE && kMidiMapper == MIDI_MAPPER, "");

namespace {

MIDIHDR* AsMidiHdr(MidiHeader* header) { return reinterpret_cast<MIDIHDR*>(header); }
HMIDISTRM AsStream(MidiStreamHandle stream) { return reinterpret_cast<HMIDISTRM>(stream); }

class WinmmStreamDevice : public MidiStreamDevice {
 public:
  MidiDeviceResult open(MidiStreamHandle* stream, uint32_t deviceId, MidiStreamCallback callback,
                        uintptr_t instance) override {
    callback_ = callback;
    instance_ = instance;
    // Without a MIDI output device there is nothing to play on, so the stream is not
    // opened at all. (Wine's winmm, asked to open the mapper without a device while a
    // clip plays through PlaySoundA, corrupts its handle table and the process dies.)
    if (midiOutGetNumDevs() == 0) {
      *stream = 0;
      return MIDIERR_NODEVICE;
    }
    HMIDISTRM handle = nullptr;
    UINT device = deviceId;
    MMRESULT result = midiStreamOpen(&handle, &device, 1, reinterpret_cast<DWORD_PTR>(&Trampoline),
                                     reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    *stream = result == MMSYSERR_NOERROR ? reinterpret_cast<MidiStreamHandle>(handle) : 0;
    return result;
  }
  MidiDeviceResult setTimeDivision(MidiStreamHandle stream, uint32_t timeDivision) override {
    MIDIPROPTIMEDIV property;
    property.cbStruct = sizeof property;
    property.dwTimeDiv = timeDivision;
    return midiStreamProperty(AsStream(stream), reinterpret_cast<LPBYTE>(&property),
                              MIDIPROP_SET | MIDIPROP_TIMEDIV);
  }
  MidiDeviceResult out(MidiStreamHandle stream, MidiHeader* header) override {
    return midiStreamOut(AsStream(stream), AsMidiHdr(header), sizeof(MIDIHDR));
  }
  MidiDeviceResult restart(MidiStreamHandle stream) override {
    return midiStreamRestart(AsStream(stream));
  }
  MidiDeviceResult stop(MidiStreamHandle stream) override { return midiStreamStop(AsStream(stream)); }
  MidiDeviceResult close(MidiStreamHandle stream) override {
    return midiStreamClose(AsStream(stream));
  }
  MidiDeviceResult reset(MidiStreamHandle stream) override {
    return midiOutReset(reinterpret_cast<HMIDIOUT>(AsStream(stream)));
  }
  MidiDeviceResult prepare(MidiStreamHandle stream, MidiHeader* header) override {
    return midiOutPrepareHeader(reinterpret_cast<HMIDIOUT>(AsStream(stream)), AsMidiHdr(header),
                                sizeof(MIDIHDR));
  }
  MidiDeviceResult unprepare(MidiStreamHandle stream, MidiHeader* header) override {
    return midiOutUnprepareHeader(reinterpret_cast<HMIDIOUT>(AsStream(stream)), AsMidiHdr(header),
                                  sizeof(MIDIHDR));
  }
  void post(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    PostMessageA(static_cast<HWND>(window), message, wParam, lParam);
  }

 private:
  // winmm's callback, on its own thread: hands the message on to the player's callback
  // with the player's instance.
  static void CALLBACK Trampoline(HMIDIOUT stream, UINT message, DWORD_PTR instance,
                                  DWORD_PTR param1, DWORD_PTR param2) {
    auto* device = reinterpret_cast<WinmmStreamDevice*>(instance);
    if (device->callback_)
      device->callback_(reinterpret_cast<MidiStreamHandle>(stream), message, device->instance_,
                        param1, param2);
  }

  MidiStreamCallback callback_ = nullptr;
  uintptr_t instance_ = 0;
};

}  // namespace

MidiStreamDevice* WinmmMidiStreamDevice() {
  static WinmmStreamDevice device;
  return &device;
}

}  // namespace kaleidra
