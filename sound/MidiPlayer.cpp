#include "sound/MidiPlayer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/ItemList.h"
#include "platform/TempFile.h"

namespace kaleidra {

namespace {

using State = MidiPlayerState;

constexpr uint32_t kHeaderSize = sizeof(MidiHeader);

// The MIDI temporary file, made by the first PlayMusicItem and reused for every piece.
char gMidiTempPath[platform::kMaxPath] = {};

void PushFree(MidiPlayer* player, MidiHeader* header) {
  if (header == player->initialState) return;
  header->lpNext = player->freeList;
  player->freeList = header;
}

MidiHeader* PopFree(MidiPlayer* player) {
  MidiHeader* header = player->freeList;
  if (header) player->freeList = header->lpNext;
  return header;
}

// Waits, yielding the processor between looks, until StreamDone has completely finished
// with every buffer: none is at the device and no callback is still at work. The count
// is looked at first: a callback counts itself running before it counts its buffer off.
void WaitUntilIdle(MidiPlayer* player) {
  while (player->buffersAtDevice.load() != 0 || player->callbacksRunning.load() != 0)
    std::this_thread::yield();
}

// With no buffer at the device, a callback still running is finishing with the last one.
void WaitForCallbacks(MidiPlayer* player) {
  while (player->callbacksRunning.load() != 0) std::this_thread::yield();
}

// After a failure with buffers queued on the paused stream: takes them back through a
// reset, so that none is left at the device for a later callback to refill from a piece
// that may be gone by then. Ends Opened.
void CollectQueuedBuffers(MidiPlayer* player) {
  if (player->buffersAtDevice.load() != 0) {
    player->state = State::Resetting;
    if (player->device->reset(player->stream) == kMidiDeviceOk) WaitUntilIdle(player);
  }
  player->state = State::Opened;
}

// The piece has wound down: the last buffer is back. Closes the stream, tells the window
// and enters Opened.
void WindDown(MidiPlayer* player) {
  player->device->close(player->stream.exchange(0));
  player->device->post(player->notifyWindow, WM_MUSIC_DONE, reinterpret_cast<uintptr_t>(player), 1);
  player->state = State::Opened;
}

// A buffer that will not be queued again while stopping: back on the free list,
// unprepared, and off the device; the last one winds the piece down.
void CollectStoppingBuffer(MidiPlayer* player, MidiHeader* header) {
  PushFree(player, header);
  player->device->unprepare(player->stream, header);
  if (player->buffersAtDevice.fetch_sub(1) == 1) WindDown(player);
}

// One returned buffer, on the device's thread. Of the multimedia calls it makes only
// those a completion callback may make: queuing, unpreparing and closing the stream
// (stopping it is the window thread's work).
void BufferReturned(MidiPlayer* player, MidiHeader* header) {
  State state = player->state;
  if (state == State::Resetting) {
    PushFree(player, header);
    player->buffersAtDevice.fetch_sub(1);
    return;
  }
  if (state == State::Stopping || player->endOfData) {
    CollectStoppingBuffer(player, header);
    return;
  }
  // Refill in place and queue again; the buffer stays counted at the device throughout.
  MidiResult filled = FillStreamBuffer(player->file, header, player->range.end);
  if (filled == MidiEndOfFile) {
    player->endOfData = true;
  } else if (filled != MidiOk) {
    player->state = State::Stopping;
    CollectStoppingBuffer(player, header);
    return;
  }
  if (player->device->out(player->stream, header) != kMidiDeviceOk) {
    player->state = State::Stopping;
    CollectStoppingBuffer(player, header);
  }
}

uint32_t PrerollFailed(MidiPlayer* player, uint32_t result) {
  CollectQueuedBuffers(player);
  return result;
}

}  // namespace

uint32_t TranslateMidiResult(MidiResult result) {
  switch (result) {
    case MidiOk: return MidiPlayerOk;
    case MidiNoMemory: return MidiPlayerOutOfMemory;
    case MidiInvalidFile:
    case MidiOpenFailed: return MidiPlayerInvalidFile;
    default: return MidiPlayerUnsupportedFunction;
  }
}

MidiPlayer* CreateSaverMidiPlayer(MidiStreamDevice* device, void* notifyWindow) {
  MidiPlayer* player = new (std::nothrow) MidiPlayer();
  if (player == nullptr) return nullptr;
  player->bufferCount = kMidiBufferCount;
  player->bufferSize = kMidiBufferSize;
  player->device = device;
  AllocateStreamBuffers(player);
  player->notifyWindow = notifyWindow;
  return player;
}

void DestroySaverMidiPlayer(MidiPlayer* player) {
  if (player == nullptr) return;
  StopPlayback(player);
  ClosePiece(player);
  if (FreeStreamBuffers(player) == 0) delete player;
}

uint32_t AllocateStreamBuffers(MidiPlayer* player) {
  if (player->bufferBlock) return MidiPlayerUnsupportedFunction;
  size_t stride = kHeaderSize + player->bufferSize;
  size_t total = stride * player->bufferCount;
  player->bufferBlock = static_cast<uint8_t*>(std::calloc(total ? total : 1, 1));
  if (!player->bufferBlock) return MidiPlayerOutOfMemory;
  // In block order, each buffer pointing to the one before it: the last is the head.
  MidiHeader* previous = nullptr;
  for (uint32_t i = 0; i < player->bufferCount; ++i) {
    uint8_t* at = player->bufferBlock + i * stride;
    MidiHeader* header = new (at) MidiHeader();
    header->lpData = reinterpret_cast<char*>(at + kHeaderSize);
    header->dwBufferLength = player->bufferSize;
    header->dwUser = reinterpret_cast<uintptr_t>(player);
    header->lpNext = previous;
    previous = header;
  }
  player->freeList = previous;
  return MidiPlayerOk;
}

uint32_t FreeStreamBuffers(MidiPlayer* player) {
  // Buffers the device still holds would be written after they were freed.
  if (player->buffersAtDevice.load() != 0) return MidiPlayerUnsupportedFunction;
  WaitForCallbacks(player);
  std::free(player->bufferBlock);
  player->bufferBlock = nullptr;
  player->freeList = nullptr;
  std::free(player->initialState);
  player->initialState = nullptr;
  player->initialStateSize = 0;
  return MidiPlayerOk;
}

uint32_t OpenPiece(MidiPlayer* player) {
  if (player->state != State::Closed) return MidiPlayerUnsupportedFunction;
  MidiFile* file = nullptr;
  MidiResult result = player->fileName ? LoadMidiFile(player->fileName, &file) : MidiOpenFailed;
  if (result != MidiOk) return TranslateMidiResult(result);
  player->file = file;
  player->length = file->length;
  player->timeDivision = file->timeDivision;
  player->state = State::Opened;
  return MidiPlayerOk;
}

uint32_t ClosePiece(MidiPlayer* player) {
  if (player->state != State::Opened || player->buffersAtDevice.load() != 0)
    return MidiPlayerUnsupportedFunction;
  WaitForCallbacks(player);
  FreeMidiFile(player->file);
  player->file = nullptr;
  MidiStreamHandle stream = player->stream;
  for (MidiHeader* header = player->freeList; header; header = header->lpNext)
    player->device->unprepare(stream, header);
  if (player->initialState) player->device->unprepare(stream, player->initialState);
  if (stream) player->device->close(player->stream.exchange(0));
  player->state = State::Closed;
  return MidiPlayerOk;
}

uint32_t Preroll(MidiPlayer* player, PlayRange range) {
  State state = player->state;
  if (state != State::Opened && state != State::Prerolled) return MidiPlayerUnsupportedFunction;
  player->range = range;

  if (player->stream) {
    player->state = State::Resetting;
    MidiDeviceResult reset = player->device->reset(player->stream);
    if (reset != kMidiDeviceOk) {
      // The queued buffers will not come back: waiting for them would never end.
      player->state = state;
      return reset;
    }
    WaitUntilIdle(player);
  }
  player->buffersAtDevice = 0;
  player->state = State::Prerolling;

  MidiStreamDevice* device = player->device;
  if (!player->stream) {
    MidiStreamHandle stream = 0;
    MidiDeviceResult opened = device->open(&stream, player->deviceId, StreamDone, 0);
    if (opened != kMidiDeviceOk) {
      player->state = State::Opened;
      return opened;
    }
    player->stream = stream;
    if (device->setTimeDivision(stream, player->timeDivision) != kMidiDeviceOk) {
      device->close(player->stream.exchange(0));
      player->state = State::Opened;
      return MidiPlayerDeviceNotReady;
    }
  }
  MidiStreamHandle stream = player->stream;

  // The initial-state buffer: its own block, doubled while the state does not fit.
  if (!player->initialState) {
    player->initialState = static_cast<MidiHeader*>(std::malloc(kInitialStateBlockSize));
    if (!player->initialState) {
      player->state = State::Opened;
      return MidiPlayerOutOfMemory;
    }
    player->initialStateSize = kInitialStateBlockSize;
  }
  for (;;) {
    MidiHeader* header = new (player->initialState) MidiHeader();
    header->lpData = reinterpret_cast<char*>(header) + kHeaderSize;
    header->dwBufferLength = player->initialStateSize - kHeaderSize;
    header->dwUser = reinterpret_cast<uintptr_t>(player);
    // A piece that starts at tick 0 leaves the buffer empty, yet a stream may look at its
    // first record's stream id (Wine hands a buffer whose id is neither 0 nor -1 back at
    // once, even on the paused stream): the data area holds zeros, never old bytes.
    std::memset(header->lpData, 0, header->dwBufferLength);
    MidiResult built = BuildInitialState(player->file, range.start, header);
    if (built == MidiOk) break;
    if (built == MidiNoMemory && player->initialStateSize < kInitialStateBlockLimit) {
      void* larger = std::realloc(player->initialState, player->initialStateSize * 2);
      if (!larger) {
        player->state = State::Opened;
        return MidiPlayerOutOfMemory;
      }
      player->initialState = static_cast<MidiHeader*>(larger);
      player->initialStateSize *= 2;
      continue;
    }
    std::free(player->initialState);
    player->initialState = nullptr;
    player->initialStateSize = 0;
    player->state = State::Opened;
    return TranslateMidiResult(built);
  }

  if (device->prepare(stream, player->initialState) != kMidiDeviceOk) {
    player->state = State::Opened;
    return MidiPlayerDeviceNotReady;
  }
  player->buffersAtDevice.fetch_add(1);
  if (device->out(stream, player->initialState) != kMidiDeviceOk) {
    player->buffersAtDevice.fetch_sub(1);
    player->state = State::Opened;
    return MidiPlayerDeviceNotReady;
  }

  player->endOfData = false;
  while (MidiHeader* header = PopFree(player)) {
    MidiResult filled = FillStreamBuffer(player->file, header, range.end);
    if (filled != MidiOk && filled != MidiEndOfFile) {
      PushFree(player, header);
      return PrerollFailed(player, TranslateMidiResult(filled));
    }
    MidiDeviceResult prepared = device->prepare(stream, header);
    if (prepared != kMidiDeviceOk) {
      PushFree(player, header);
      return PrerollFailed(player, prepared);
    }
    player->buffersAtDevice.fetch_add(1);
    MidiDeviceResult queued = device->out(stream, header);
    if (queued != kMidiDeviceOk) {
      player->buffersAtDevice.fetch_sub(1);
      PushFree(player, header);
      return PrerollFailed(player, queued);
    }
    if (filled == MidiEndOfFile) {
      player->endOfData = true;
      break;
    }
  }
  player->state = State::Prerolled;
  return MidiPlayerOk;
}

uint32_t StartPlayback(MidiPlayer* player) {
  if (player->state != State::Prerolled) return MidiPlayerUnsupportedFunction;
  player->state = State::Playing;
  MidiDeviceResult result = player->device->restart(player->stream);
  // A stream that does not start would keep its buffers, and the player Playing, for good.
  if (result != kMidiDeviceOk) CollectQueuedBuffers(player);
  return result;
}

uint32_t StopPlayback(MidiPlayer* player) {
  State state = State::Playing;
  // A failed compare leaves the present state in `state`: Stopping is waited for as well.
  if (!player->state.compare_exchange_strong(state, State::Stopping) && state != State::Stopping)
    return MidiPlayerOk;
  // A callback that looked at the state before the stop was asked for may still queue the
  // buffer it is refilling; once it has, the stop hands that buffer back with the others.
  // Callbacks that come later see Stopping and queue nothing.
  WaitForCallbacks(player);
  // With no buffer left at the device the piece is winding down by itself (its last
  // buffer came back as the stop was asked for): that ends in Opened, so wait for it.
  if (player->buffersAtDevice.load() != 0 && player->device->stop(player->stream) != kMidiDeviceOk &&
      player->buffersAtDevice.load() != 0)
    return MidiPlayerDeviceNotReady;
  WaitUntilIdle(player);
  return MidiPlayerOk;
}

void StreamDone(MidiStreamHandle, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) {
  if (message != kMomDone) return;
  MidiHeader* header = reinterpret_cast<MidiHeader*>(param1);
  MidiPlayer* player = reinterpret_cast<MidiPlayer*>(header->dwUser);
  player->callbacksRunning.fetch_add(1);
  BufferReturned(player, header);
  player->callbacksRunning.fetch_sub(1);  // the last touch: a waiting window may go on
}

void PlayMusicItem(MidiPlayer* player, int index) {
  if (!player || index < 0 || index >= MusicList.count()) return;
  const PackageRecord* item = MusicList.at(index);
  if (!gMidiTempPath[0] && !platform::MakeTempFile("SSBM", gMidiTempPath)) gMidiTempPath[0] = 0;

  if (gMidiTempPath[0]) {
    if (FILE* out = std::fopen(gMidiTempPath, "wb")) {
      if (item && item->payload && item->payloadLength > 0)
        std::fwrite(item->payload, 1, size_t(item->payloadLength), out);
      std::fclose(out);
    }
  }

  StopPlayback(player);
  ClosePiece(player);
  player->fileName = gMidiTempPath;
  if (OpenPiece(player) != MidiPlayerOk) return;

  player->deviceId = kMidiMapper;
  // The end is the first tick not played: one past the last event, so that the note-offs
  // on the piece's last tick are sent. A loaded piece is shorter than 0xFFFFFFFF ticks.
  Preroll(player, PlayRange{0, player->length + 1});
  StartPlayback(player);
}

const char* MidiTempFileName() { return gMidiTempPath; }

void DeleteMidiTempFile() {
  if (!gMidiTempPath[0]) return;
  platform::DeleteTempFile(gMidiTempPath);
  gMidiTempPath[0] = 0;
}

}  // namespace kaleidra
