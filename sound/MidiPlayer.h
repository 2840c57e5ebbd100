#pragma once
// The MIDI music player: plays the packaged MIDI pieces one after another through a MIDI
// stream. It owns the stream and a few stream buffers, has the MIDI file reader fill them,
// keeps them queued from the stream's completion callback (StreamDone, on a thread of the
// device) and winds the stream down at the end of a piece. Everything else runs on the
// saver window's thread.
//
// The saver window's use:
//   creation:    player = CreateSaverMidiPlayer(WinmmMidiStreamDevice(), hwnd);
//   music timer: if (player && MusicList.count() > 0 &&
//                    player->state != MidiPlayerState::Playing) {
//                  MusicList.advance(); PlayMusicItem(player, MusicList.position());
//                }
//   destruction: DestroySaverMidiPlayer(player); player = nullptr;
//                DeleteMidiTempFile();
//   WM_MUSIC_DONE gets default handling.

#include <atomic>
#include <cstdint>

#include "sound/MidiFile.h"
#include "sound/MidiStreamDevice.h"

namespace kaleidra {

enum class MidiPlayerState : uint32_t {
  Closed = 0,      // no file loaded
  Opened = 1,      // file loaded; no stream, or the stream has wound down
  Prerolling = 2,  // a preroll is filling and queuing buffers
  Prerolled = 3,   // buffers are queued on the paused stream
  Playing = 4,     // the stream runs
  Stopping = 6,    // a stop was asked for, or a refill failed; returning buffers are collected
  Resetting = 7,   // an open stream is being reset and its buffers collected
};

// The player's results: 0, one of these, or an MMRESULT passed up from the device.
enum MidiPlayerResult : uint32_t {
  MidiPlayerOk = 0,
  MidiPlayerOutOfMemory = 264,           // MCIERR_OUT_OF_MEMORY
  MidiPlayerUnsupportedFunction = 274,   // MCIERR_UNSUPPORTED_FUNCTION: not in this state
  MidiPlayerDeviceNotReady = 276,        // MCIERR_DEVICE_NOT_READY
  MidiPlayerInvalidFile = 296,           // MCIERR_INVALID_FILE
};

// Posted to the notify window when a piece has wound down: wParam the player, lParam 1.
constexpr uint32_t WM_MUSIC_DONE = 0x0400 + 20;  // WM_USER + 20

constexpr uint32_t kMidiBufferCount = 4;
constexpr uint32_t kMidiBufferSize = 1024;
// The initial-state buffer's block, header included: its first size and its largest.
constexpr uint32_t kInitialStateBlockSize = 4096;
constexpr uint32_t kInitialStateBlockLimit = 32768;

// A tick range of a piece: events from `start` up to, not including, `end`.
struct PlayRange {
  uint32_t start = 0;
  uint32_t end = 0;
};

// One per saver window. Created value-initialised (zero-filled) with new.
struct MidiPlayer {
  uint32_t bufferCount = 0;  // regular stream buffers: 4
  uint32_t bufferSize = 0;   // bytes of event data per regular buffer: 1024
  const char* fileName = nullptr;  // the MIDI temporary file (not owned)
  uint32_t deviceId = 0;           // PlayMusicItem sets kMidiMapper before every preroll
  void* notifyWindow = nullptr;    // the saver window (HWND), told of a piece's end
  MidiStreamDevice* device = nullptr;  // the stream device (not owned)

  // Shared with StreamDone on the device's thread: the window thread writes it while no
  // buffer is at the device, or asks for a stop; StreamDone moves it on at the end.
  std::atomic<MidiPlayerState> state{MidiPlayerState::Closed};

  uint32_t length = 0;       // the loaded piece's length in ticks
  // The loaded piece (owned); none while Closed. Its cursors are read by one side at a
  // time: the window thread in Preroll (the stream paused), else StreamDone.
  MidiFile* file = nullptr;
  // The open stream, 0 when none: closed by StreamDone when the last buffer returns.
  std::atomic<MidiStreamHandle> stream{0};
  uint32_t timeDivision = 0;  // the file's division word, handed to the stream unchanged

  uint8_t* bufferBlock = nullptr;  // the regular buffers back to back, each header + data
  // Regular buffers not at the device, chained through lpNext. Only one side touches it at
  // a time: the window thread while no buffer is at the device, else StreamDone.
  MidiHeader* freeList = nullptr;
  MidiHeader* initialState = nullptr;  // its own block, header included; never on the free list
  uint32_t initialStateSize = 0;       // size of that block in bytes

  // Buffers handed to the device and not yet returned; counted before each hand-over.
  std::atomic<uint32_t> buffersAtDevice{0};
  // StreamDone calls under way, counted on entry and off as the callback's very last
  // touch of the player. The window thread may take the buffers, the piece or the player
  // itself back only when both this and buffersAtDevice are 0: a buffer's count drops
  // while StreamDone is still at work (closing the stream, telling the window).
  std::atomic<uint32_t> callbacksRunning{0};
  PlayRange range;
  // Set once the reader has delivered the piece's last event into a buffer.
  std::atomic<bool> endOfData{false};
};

// The saver window's player, as the window makes it at creation: kMidiBufferCount buffers
// of kMidiBufferSize bytes on `device`, telling `notifyWindow` of a piece's end; none when
// it cannot be allocated (a failure to allocate the buffers is not examined).
MidiPlayer* CreateSaverMidiPlayer(MidiStreamDevice* device, void* notifyWindow);

// The window's destruction of it: StopPlayback, ClosePiece, FreeStreamBuffers, and the
// player freed, unless buffers are still at the device (a stop that failed): they may yet
// come back through the stream's callback, which must find the player alive, so it is then
// left to the end of the process.
void DestroySaverMidiPlayer(MidiPlayer* player);

// Allocates and links the regular buffers (free list in block order, the block's last
// buffer at its head); MidiPlayerOutOfMemory when that fails.
uint32_t AllocateStreamBuffers(MidiPlayer* player);
// Frees the regular buffers and the initial-state buffer; refused (274) while the device
// still holds a buffer, which it would otherwise write after it was freed. A callback
// finishing with the last buffer is waited for.
uint32_t FreeStreamBuffers(MidiPlayer* player);

// Only in Closed: loads the player's fileName and enters Opened.
uint32_t OpenPiece(MidiPlayer* player);
// Only in Opened with no buffer at the device: frees the piece, unprepares the buffers,
// closes any stream; enters Closed.
uint32_t ClosePiece(MidiPlayer* player);
// Only in Opened or Prerolled: opens the stream if needed and queues the first buffers on
// it, paused; enters Prerolled. A failure ends Opened with every buffer taken back.
uint32_t Preroll(MidiPlayer* player, PlayRange range);
// Only in Prerolled: enters Playing and restarts the stream. When the stream does not
// start, its buffers are taken back and the player is Opened.
uint32_t StartPlayback(MidiPlayer* player);
// In Playing: stops the stream and waits until StreamDone has collected every buffer,
// closed the stream and entered Opened. In Stopping (a refill failed, or an earlier stop
// did) it stops the stream again and waits the same way, so that a piece winding down is
// never taken from under the callback. In any other state it answers 0 at once. A failed
// stop answers 276 and leaves Stopping: the buffers still queued play out and come back,
// and the piece winds down to Opened.
uint32_t StopPlayback(MidiPlayer* player);

// The stream's completion callback (instance 0; the buffer's dwUser leads to the player).
void StreamDone(MidiStreamHandle stream, uint32_t message, uintptr_t instance, uintptr_t param1,
                uintptr_t param2);

// A reader result as a player result.
uint32_t TranslateMidiResult(MidiResult result);

// Plays MusicList item `index`: writes its payload to the MIDI temporary file ("SSBM",
// made on first use and kept for every later piece), stops and closes the previous piece,
// opens and starts this one. A piece that does not start leaves the player Closed or
// Opened; the next timer tick moves on.
void PlayMusicItem(MidiPlayer* player, int index);

// The MIDI temporary file's path, empty until PlayMusicItem has made it.
const char* MidiTempFileName();
// Deletes the MIDI temporary file if it has been made, and forgets its name (the saver
// window calls it on destruction, after freeing the player).
void DeleteMidiTempFile();

}  // namespace kaleidra
