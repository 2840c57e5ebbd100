// The wave output device of the Windows multimedia system (winmm).

#include "sound/WaveDevice.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstddef>

namespace kaleidra {

// The player's WaveHeader is handed to winmm as the WAVEHDR it mirrors.
static_assert(sizeof(WaveHeader) == sizeof(WAVEHDR), "WaveHeader must be a WAVEHDR");
// Holds only with 4-byte pointers, so a 64-bit build stops here.
static_assert(sizeof(WAVEHDR) == 32, "the 32-bit WAVEHDR is 32 bytes");
// Equal size is not enough: winmm reads and writes these fields through the cast pointer, so each
// must sit at the same offset.
static_assert(offsetof(WaveHeader, dwBufferLength) == offsetof(WAVEHDR, dwBufferLength), "");
static_assert(offsetof(WaveHeader, dwBytesRecorded) == offsetof(WAVEHDR, dwBytesRecorded), "");
static_assert(offsetof(WaveHeader, dwUser) == offsetof(WAVEHDR, dwUser), "");
static_assert(offsetof(WaveHeader, dwFlags) == offsetof(WAVEHDR, dwFlags), "");
static_assert(offsetof(WaveHeader, dwLoops) == offsetof(WAVEHDR, dwLoops), "");
static_assert(offsetof(WaveHeader, lpNext) == offsetof(WAVEHDR, lpNext), "");
// Messages and results pass through unconverted, so the player's constants must equal winmm's.
static_assert(kWomDone == WOM_DONE && kWaveStillPlaying == WAVERR_STILLPLAYING, "");
// winmm sets these flags in the player's own header.
static_assert(kWaveHeaderDone == WHDR_DONE && kWaveHeaderPrepared == WHDR_PREPARED &&
                  kWaveHeaderInQueue == WHDR_INQUEUE, "");

namespace {

// A cast, not a copy: winmm holds on to this very header from waveOutWrite until the buffer is
// done, so it must not move or be freed meanwhile.
WAVEHDR* AsWaveHdr(WaveHeader* header) { return reinterpret_cast<WAVEHDR*>(header); }
HWAVEOUT AsDevice(WaveHandle device) { return reinterpret_cast<HWAVEOUT>(device); }

// Passes each call straight to winmm and returns its result code unchanged. The only state of its
// own is the callback and instance that Trampoline needs.
class WinmmDevice : public WaveDevice {
 public:
  WaveResult open(WaveHandle* device, const WaveFormat& format, WaveCallback callback, uintptr_t instance) override {
    // Stored before waveOutOpen, because the open message can reach Trampoline before that call
    // returns.
    callback_ = callback;
    instance_ = instance;
    WAVEFORMATEX wave = {};
    wave.wFormatTag = format.wFormatTag;
    wave.nChannels = format.nChannels;
    wave.nSamplesPerSec = format.nSamplesPerSec;
    wave.nAvgBytesPerSec = format.nAvgBytesPerSec;
    wave.nBlockAlign = format.nBlockAlign;
    wave.wBitsPerSample = format.wBitsPerSample;
    wave.cbSize = format.cbSize;
    HWAVEOUT handle = nullptr;
    // The object itself goes along as winmm's instance value, which is how the static Trampoline
    // finds it; the caller's instance stays in the member.
    MMRESULT result = waveOutOpen(&handle, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(&Trampoline),
                                  reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
    *device = result == MMSYSERR_NOERROR ? reinterpret_cast<WaveHandle>(handle) : 0;
    return result;
  }
  WaveResult prepare(WaveHandle device, WaveHeader* header) override {
    return waveOutPrepareHeader(AsDevice(device), AsWaveHdr(header), sizeof(WAVEHDR));
  }
  WaveResult unprepare(WaveHandle device, WaveHeader* header) override {
    return waveOutUnprepareHeader(AsDevice(device), AsWaveHdr(header), sizeof(WAVEHDR));
  }
  WaveResult write(WaveHandle device, WaveHeader* header) override {
    return waveOutWrite(AsDevice(device), AsWaveHdr(header), sizeof(WAVEHDR));
  }
  // winmm marks the pending buffers done and returns them through Trampoline.
  WaveResult reset(WaveHandle device) override { return waveOutReset(AsDevice(device)); }
  WaveResult close(WaveHandle device) override { return waveOutClose(AsDevice(device)); }

 private:
  // winmm's callback, on its own thread: hands the message on with the output's instance.
  static void CALLBACK Trampoline(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                  DWORD_PTR param2) {
    auto* self = reinterpret_cast<WinmmDevice*>(instance);
    // Loaded once, so the pointer tested is the pointer called even if open stores another
    // meanwhile.
    if (WaveCallback callback = self->callback_)
      callback(reinterpret_cast<WaveHandle>(device), message, self->instance_, param1, param2);
  }

  // One device is open at a time; set before waveOutOpen, read on winmm's thread.
  std::atomic<WaveCallback> callback_{nullptr};
  std::atomic<uintptr_t> instance_{0};
};

}  // namespace

WaveDevice* WinmmWaveDevice() {
  // Created on the first call and shared by all callers, who must not delete it.
  static WinmmDevice device;
  return &device;
}

}  // namespace kaleidra
