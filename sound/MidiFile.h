#pragma once
// The MIDI file reader: one standard MIDI file (bare, or the "data" chunk of an RMID RIFF
// file) held in memory, its tracks merged on the fly into one time-ordered sequence of
// events, and that sequence written as MIDIEVENT records into stream buffers. The reader
// reads the file once, at load; it has no lock, and one thread at a time uses a MidiFile.

#include <cstddef>
#include <cstdint>

#include "sound/MidiStreamDevice.h"

namespace kaleidra {

enum MidiResult : uint32_t {
  MidiOk = 0,
  MidiInvalidFile = 1,
  MidiNoMemory = 2,  // out of memory, or no room left in a buffer
  MidiOpenFailed = 3,
  MidiEndOfFile = 11,
  MidiReachedLimit = 12,
};

// MIDIEVENT record words: the event types in the top byte of dwEvent.
constexpr uint32_t kMevtShortMsg = 0x00000000u;  // MEVT_SHORTMSG
constexpr uint32_t kMevtTempo = 0x01000000u;     // MEVT_TEMPO
constexpr uint32_t kMevtFLong = 0x80000000u;     // MEVT_F_LONG
constexpr uint32_t kMidiEventHeaderSize = 12;    // dwDeltaTime, dwStreamID, dwEvent

struct MidiTrack {
  uint32_t offset = 0;        // of the event data in the image, just past "MTrk" and its length
  uint32_t length = 0;        // of the event data, from the chunk header
  uint32_t tick = 0;          // absolute tick of the last event read from this track
  uint32_t bytesLeft = 0;
  uint32_t readPosition = 0;  // offset in the image of the next byte to read
  uint8_t runningStatus = 0;  // 0: none
  bool ended = false;         // End-of-Track (FF 2F) has been read
  // While the track waits in the merge: its next event's delta, the delta's size in bytes,
  // and the event's absolute tick.
  uint32_t nextDelta = 0;
  uint32_t nextDeltaBytes = 0;
  uint64_t due = 0;
};

struct MidiEvent {
  uint32_t delta = 0;  // ticks since the previous event returned, from any track
  uint8_t status = 0;  // FF for a meta event
  uint8_t data1 = 0;   // the meta type for a meta event
  uint8_t data2 = 0;
  uint32_t longLength = 0;  // F0, F7, FF: the bytes after the length field ...
  uint32_t longData = 0;    // ... and their offset in the image
};

struct MidiFile {
  uint8_t* image = nullptr;  // the standard MIDI file bytes (owned)
  uint32_t imageSize = 0;
  uint32_t position = 0;  // absolute tick of the last event returned
  uint32_t length = 0;    // tick of the piece's last event
  uint16_t format = 0;    // read, never consulted: every format plays as merged tracks
  uint16_t trackCount = 0;
  uint16_t timeDivision = 0;  // the header's division word, SMPTE or ticks per quarter note
  bool endOfData = false;
  bool insertF0 = false;  // the next long-message piece begins with the byte F0
  uint32_t pendingLong = 0;      // kMevtFLong while a long message is being sent, else 0
  uint32_t pendingBytes = 0;     // bytes of it still to send
  uint32_t pendingPosition = 0;  // offset in the image of its next byte
  MidiTrack* tracks = nullptr;   // trackCount tracks in file order (owned)
  // The merge: a binary heap of the indexes of the tracks whose next event is known,
  // earliest first and on equal ticks the lower-numbered track first, so that each event
  // costs a few steps however many tracks there are.
  uint32_t* queue = nullptr;  // room for trackCount indexes (owned)
  uint32_t queued = 0;
  // The track whose event was returned last, to be queued again with its next delta;
  // every track after a rewind.
  uint32_t toQueue = 0;
};

// Loads a MIDI file with one read of its image. On success *file is the new MidiFile.
MidiResult LoadMidiFile(const char* path, MidiFile** file);

// The same from bytes already in memory (the whole file as stored on disk).
MidiResult LoadMidiBytes(const uint8_t* bytes, size_t size, MidiFile** file);

// Frees the image and the record; none is a no-op.
void FreeMidiFile(MidiFile* file);

// Back to the start of every track.
void RewindMidiFile(MidiFile* file);

// The next event of the merged tracks. An event at or past `limit` is not consumed
// (MidiReachedLimit); MidiEndOfFile once no track has events left.
MidiResult ReadNextEvent(MidiFile* file, uint32_t limit, MidiEvent* event);

// A variable-length quantity: the count of bytes used, 0 when `available` ran out first or
// the value would not fit in 32 bits.
uint32_t ReadVarLen(const uint8_t* bytes, uint32_t available, uint32_t* value);

// Fills `buffer` with the records of the events before `limit`: 0, MidiEndOfFile once the
// piece has been delivered completely, or MidiInvalidFile.
MidiResult FillStreamBuffer(MidiFile* file, MidiHeader* buffer, uint32_t limit);

// Rewinds and writes, at delta 0, the tempo, programs and controllers that the events
// before `start` leave set. MidiNoMemory when they don't fit in `buffer`.
MidiResult BuildInitialState(MidiFile* file, uint32_t start, MidiHeader* buffer);

}  // namespace kaleidra
