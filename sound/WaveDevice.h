#pragma once
// The wave output device behind WaveOutput: the waveOut calls of the Windows multimedia
// system (waveOutOpen on the wave mapper with a function callback, waveOutPrepareHeader,
// waveOutWrite, waveOutUnprepareHeader, waveOutReset, waveOutClose) and the callback
// through which the device hands finished buffers back. The Win32 build talks to winmm
// (sound/win32/); host tests use a stand-in that plays the buffers against a clock on a
// thread of its own.

#include <cstdint>

namespace kaleidra {

// The fields of the Windows WAVEFORMATEX, in its order (the Win32 device copies them).
struct WaveFormat {
  uint16_t wFormatTag = 1;  // WAVE_FORMAT_PCM
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 16;
  uint16_t cbSize = 0;
};

// A buffer's header, field for field the Windows WAVEHDR: on the 32-bit player it is
// that structure (32 bytes) and is handed to the device as it stands.
struct WaveHeader {
  char* lpData = nullptr;        // the buffer's data block
  uint32_t dwBufferLength = 0;   // bytes in the block
  uint32_t dwBytesRecorded = 0;
  uintptr_t dwUser = 0;          // WaveOutput: 1 once the buffer has been written
  uint32_t dwFlags = 0;          // the device's WHDR_* flags
  uint32_t dwLoops = 0;
  WaveHeader* lpNext = nullptr;  // the device's own
  uintptr_t reserved = 0;
};

// WHDR_* flags that the device sets.
constexpr uint32_t kWaveHeaderDone = 0x01;      // WHDR_DONE
constexpr uint32_t kWaveHeaderPrepared = 0x02;  // WHDR_PREPARED
constexpr uint32_t kWaveHeaderInQueue = 0x10;   // WHDR_INQUEUE

// Results of the device operations: 0 or an MMRESULT error value.
using WaveResult = uint32_t;
constexpr WaveResult kWaveOk = 0;                // MMSYSERR_NOERROR
constexpr WaveResult kWaveError = 1;             // MMSYSERR_ERROR
constexpr WaveResult kWaveBadDevice = 2;         // MMSYSERR_BADDEVICEID
constexpr WaveResult kWaveAllocated = 4;         // MMSYSERR_ALLOCATED
constexpr WaveResult kWaveBadHandle = 5;         // MMSYSERR_INVALHANDLE
constexpr WaveResult kWaveUnprepared = 34;       // WAVERR_UNPREPARED
constexpr WaveResult kWaveStillPlaying = 33;     // WAVERR_STILLPLAYING
constexpr WaveResult kWaveBadFormat = 32;        // WAVERR_BADFORMAT

// Callback messages (WOM_OPEN, WOM_CLOSE, WOM_DONE).
constexpr uint32_t kWomOpen = 0x3BB;
constexpr uint32_t kWomClose = 0x3BC;
constexpr uint32_t kWomDone = 0x3BD;

// An open device (HWAVEOUT); 0 when none is open.
using WaveHandle = uintptr_t;

// The completion callback: device, message, instance, and the message's two parameters.
// For kWomDone the first parameter is the finished WaveHeader. It runs on a thread of the
// device, and may call nothing of the device (Windows deadlocks when a callback calls
// back into waveOut).
using WaveCallback = void (*)(WaveHandle device, uint32_t message, uintptr_t instance, uintptr_t param1,
                              uintptr_t param2);

class WaveDevice {
 public:
  virtual ~WaveDevice() = default;

  // waveOutOpen(device, WAVE_MAPPER, format, callback, instance,
  // CALLBACK_FUNCTION | WAVE_ALLOWSYNC); `*device` is 0 unless it answers kWaveOk.
  virtual WaveResult open(WaveHandle* device, const WaveFormat& format, WaveCallback callback,
                          uintptr_t instance) = 0;
  // waveOutPrepareHeader, waveOutUnprepareHeader (kWaveStillPlaying while queued).
  virtual WaveResult prepare(WaveHandle device, WaveHeader* header) = 0;
  virtual WaveResult unprepare(WaveHandle device, WaveHeader* header) = 0;
  // waveOutWrite: queues a prepared buffer; buffers play in the order written.
  virtual WaveResult write(WaveHandle device, WaveHeader* header) = 0;
  // waveOutReset: stops at once; every queued buffer is marked done and handed back.
  virtual WaveResult reset(WaveHandle device) = 0;
  // waveOutClose: kWaveStillPlaying while buffers are queued. Once it has answered
  // kWaveOk the callback is never called again.
  virtual WaveResult close(WaveHandle device) = 0;
};

// The process's winmm wave device (Win32 build only; it lives for the whole process).
WaveDevice* WinmmWaveDevice();

}  // namespace kaleidra
