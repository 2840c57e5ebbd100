#include "sound/MidiFile.h"

#include <cstring>
#include <new>

#include "platform/ByteOrder.h"
#include "platform/File.h"

namespace kaleidra {

namespace {

using platform::LoadBe16;
using platform::LoadBe32;
using platform::LoadLe32;

// Where a MIDI file's bytes come from while it is being located: a file on disk or bytes
// in memory, read at an offset.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() = 0;
  // Reads up to `count` bytes at `offset`; the count read (short at the end), -1 on failure.
  virtual int64_t readAt(uint64_t offset, void* destination, uint32_t count) = 0;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(platform::InputFile& file) : file_(file) {}
  uint64_t size() override {
    int64_t end = file_.seek(0, platform::SeekOrigin::End);
    return end < 0 ? 0 : uint64_t(end);
  }
  int64_t readAt(uint64_t offset, void* destination, uint32_t count) override {
    if (file_.seek(int64_t(offset), platform::SeekOrigin::Begin) != int64_t(offset)) return -1;
    return file_.read(destination, count);
  }

 private:
  platform::InputFile& file_;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  uint64_t size() override { return size_; }
  int64_t readAt(uint64_t offset, void* destination, uint32_t count) override {
    if (offset >= size_) return 0;
    uint64_t n = size_ - offset < count ? size_ - offset : count;
    std::memcpy(destination, bytes_ + offset, size_t(n));
    return int64_t(n);
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

struct ChunkHeader {
  char id[4];
  uint32_t size;         // of the chunk's data
  uint64_t dataOffset;   // just past the 8-byte header
};

bool ReadChunkHeader(ByteSource& source, uint64_t offset, ChunkHeader* chunk) {
  uint8_t header[8];
  if (source.readAt(offset, header, 8) != 8) return false;
  std::memcpy(chunk->id, header, 4);
  chunk->size = LoadLe32(header + 4);
  chunk->dataOffset = offset + 8;
  return true;
}

// The next chunk after `chunk`: RIFF chunks are padded to an even size.
uint64_t NextChunkOffset(const ChunkHeader& chunk) {
  return chunk.dataOffset + chunk.size + (chunk.size & 1);
}

// Looks through the chunks from the start of the file for a RIFF chunk of form type
// "RMID", as a multimedia-file descent with "find RIFF" does. True when found.
bool FindRmidChunk(ByteSource& source, ChunkHeader* riff) {
  uint64_t end = source.size();
  for (uint64_t offset = 0; offset + 8 <= end;) {
    if (!ReadChunkHeader(source, offset, riff)) return false;
    if (std::memcmp(riff->id, "RIFF", 4) == 0 && riff->size >= 4) {
      char form[4];
      if (source.readAt(riff->dataOffset, form, 4) != 4) return false;
      if (std::memcmp(form, "RMID", 4) == 0) return true;
    }
    offset = NextChunkOffset(*riff);
  }
  return false;
}

// The "data" chunk among the RMID chunk's subchunks.
bool FindDataChunk(ByteSource& source, const ChunkHeader& riff, ChunkHeader* data) {
  uint64_t end = riff.dataOffset + riff.size;
  if (end > source.size()) end = source.size();
  for (uint64_t offset = riff.dataOffset + 4; offset + 8 <= end;) {
    if (!ReadChunkHeader(source, offset, data)) return false;
    if (std::memcmp(data->id, "data", 4) == 0) return true;
    offset = NextChunkOffset(*data);
  }
  return false;
}

MidiResult ParseImage(MidiFile* file);

MidiResult LoadFromSource(ByteSource& source, MidiFile** result) {
  *result = nullptr;
  MidiFile* file = new (std::nothrow) MidiFile();
  if (!file) return MidiNoMemory;

  uint64_t imageOffset = 0;
  uint64_t imageSize = 0;
  ChunkHeader riff;
  if (FindRmidChunk(source, &riff)) {
    ChunkHeader data;
    if (!FindDataChunk(source, riff, &data)) {
      FreeMidiFile(file);
      return MidiInvalidFile;
    }
    imageOffset = data.dataOffset;
    imageSize = data.size;
  } else {
    imageSize = source.size();
  }
  // A data chunk that claims more bytes than the file holds would only read short: it is
  // refused before anything is allocated for it.
  if (imageSize > source.size() - imageOffset) {
    FreeMidiFile(file);
    return MidiInvalidFile;
  }
  // The image is addressed with 32-bit offsets; a larger one can't be held.
  if (imageSize > 0x7FFFFFFFu) {
    FreeMidiFile(file);
    return MidiNoMemory;
  }
  file->image = static_cast<uint8_t*>(::operator new(imageSize ? size_t(imageSize) : 1, std::nothrow));
  if (!file->image) {
    FreeMidiFile(file);
    return MidiNoMemory;
  }
  file->imageSize = uint32_t(imageSize);
  if (source.readAt(imageOffset, file->image, file->imageSize) != int64_t(imageSize)) {
    FreeMidiFile(file);
    return MidiInvalidFile;
  }
  MidiResult parsed = ParseImage(file);
  if (parsed != MidiOk) {
    FreeMidiFile(file);
    return parsed;
  }
  *result = file;
  return MidiOk;
}

MidiResult ParseImage(MidiFile* file) {
  const uint8_t* image = file->image;
  uint32_t size = file->imageSize;
  if (size < 8 || std::memcmp(image, "MThd", 4) != 0) return MidiInvalidFile;
  uint32_t headerLength = LoadBe32(image + 4);
  if (headerLength < 6 || headerLength > size - 8) return MidiInvalidFile;
  file->format = LoadBe16(image + 8);
  file->trackCount = LoadBe16(image + 10);
  file->timeDivision = LoadBe16(image + 12);

  if (file->trackCount) {
    file->tracks = new (std::nothrow) MidiTrack[file->trackCount];
    file->queue = new (std::nothrow) uint32_t[file->trackCount];
    if (!file->tracks || !file->queue) return MidiNoMemory;
  }
  uint32_t offset = 8 + headerLength;
  for (uint32_t i = 0; i < file->trackCount; ++i) {
    uint32_t remaining = size - offset;
    if (remaining < 8 || std::memcmp(image + offset, "MTrk", 4) != 0) return MidiInvalidFile;
    uint32_t length = LoadBe32(image + offset + 4);
    if (length > remaining - 8) return MidiInvalidFile;
    file->tracks[i].offset = offset + 8;
    file->tracks[i].length = length;
    offset += 8 + length;
  }

  // One full pass through the reader: whatever it would refuse later is refused now.
  RewindMidiFile(file);
  MidiEvent event;
  for (;;) {
    MidiResult result = ReadNextEvent(file, 0xFFFFFFFFu, &event);
    if (result == MidiEndOfFile) break;
    if (result != MidiOk) return MidiInvalidFile;
    if (event.status == 0xFF && event.data1 == 0x51 && event.longLength != 3) return MidiInvalidFile;
  }
  file->length = file->position;
  RewindMidiFile(file);
  return MidiOk;
}

constexpr uint32_t kQueueNoTrack = 0xFFFFFFFFu;
constexpr uint32_t kQueueAllTracks = 0xFFFFFFFEu;

bool Earlier(const MidiFile* file, uint32_t a, uint32_t b) {
  const uint64_t dueA = file->tracks[a].due, dueB = file->tracks[b].due;
  return dueA != dueB ? dueA < dueB : a < b;
}

void QueuePush(MidiFile* file, uint32_t index) {
  uint32_t* heap = file->queue;
  uint32_t at = file->queued++;
  while (at > 0) {
    uint32_t parent = (at - 1) / 2;
    if (!Earlier(file, index, heap[parent])) break;
    heap[at] = heap[parent];
    at = parent;
  }
  heap[at] = index;
}

void QueuePopFront(MidiFile* file) {
  uint32_t* heap = file->queue;
  uint32_t last = heap[--file->queued];
  uint32_t at = 0;
  for (;;) {
    uint32_t child = 2 * at + 1;
    if (child >= file->queued) break;
    if (child + 1 < file->queued && Earlier(file, heap[child + 1], heap[child])) ++child;
    if (!Earlier(file, heap[child], last)) break;
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = last;
}

// Reads the delta before the track's next event and queues the track; false when the
// delta is not a valid quantity within the track.
bool QueueTrack(MidiFile* file, uint32_t index) {
  MidiTrack& track = file->tracks[index];
  uint32_t delta = 0;
  uint32_t used = ReadVarLen(file->image + track.readPosition, track.bytesLeft, &delta);
  if (used == 0) return false;
  track.nextDelta = delta;
  track.nextDeltaBytes = used;
  track.due = uint64_t(track.tick) + delta;
  QueuePush(file, index);
  return true;
}

// Channel messages of high nibble C and D carry one data byte, the others two.
bool TakesTwoDataBytes(uint8_t status) {
  uint8_t kind = status & 0xF0;
  return kind != 0xC0 && kind != 0xD0;
}

uint32_t FreeBytes(const MidiHeader* buffer) {
  return buffer->dwBytesRecorded < buffer->dwBufferLength
             ? buffer->dwBufferLength - buffer->dwBytesRecorded
             : 0;
}

void PutRecord(MidiHeader* buffer, uint32_t delta, uint32_t event) {
  uint8_t* at = reinterpret_cast<uint8_t*>(buffer->lpData) + buffer->dwBytesRecorded;
  uint32_t words[3] = {delta, 0, event};
  for (int w = 0; w < 3; ++w) {
    at[4 * w] = uint8_t(words[w]);
    at[4 * w + 1] = uint8_t(words[w] >> 8);
    at[4 * w + 2] = uint8_t(words[w] >> 16);
    at[4 * w + 3] = uint8_t(words[w] >> 24);
  }
  buffer->dwBytesRecorded += kMidiEventHeaderSize;
}

// Writes the next piece of the pending long message at `delta`, when the buffer has room
// for a record and at least 4 data bytes; otherwise the piece waits for the next buffer.
void WriteLongPiece(MidiFile* file, MidiHeader* buffer, uint32_t delta) {
  uint32_t free = FreeBytes(buffer);
  if (free < 16) return;
  // Whole words only, so that the padded piece never runs past the buffer's end.
  uint32_t room = (free - kMidiEventHeaderSize) & ~3u;
  uint32_t n = room < file->pendingBytes ? room : file->pendingBytes;
  uint8_t* data = reinterpret_cast<uint8_t*>(buffer->lpData) + buffer->dwBytesRecorded +
                  kMidiEventHeaderSize;
  PutRecord(buffer, delta, kMevtFLong | n);
  uint32_t copied = 0;
  if (file->insertF0 && n > 0) {
    data[copied++] = 0xF0;
    file->insertF0 = false;
  }
  uint32_t fromImage = n - copied;
  std::memcpy(data + copied, file->image + file->pendingPosition, fromImage);
  file->pendingPosition += fromImage;
  file->pendingBytes -= n;
  uint32_t padded = (n + 3) & ~3u;
  std::memset(data + n, 0, padded - n);
  buffer->dwBytesRecorded += padded;
  if (file->pendingBytes == 0) file->pendingLong = 0;
}

}  // namespace

MidiResult LoadMidiFile(const char* path, MidiFile** file) {
  *file = nullptr;
  std::unique_ptr<platform::InputFile> handle = platform::InputFile::open(path);
  if (!handle) return MidiOpenFailed;
  FileSource source(*handle);
  return LoadFromSource(source, file);
}

MidiResult LoadMidiBytes(const uint8_t* bytes, size_t size, MidiFile** file) {
  MemorySource source(bytes, size);
  return LoadFromSource(source, file);
}

void FreeMidiFile(MidiFile* file) {
  if (!file) return;
  delete[] file->tracks;
  delete[] file->queue;
  ::operator delete(file->image);
  delete file;
}

void RewindMidiFile(MidiFile* file) {
  file->endOfData = false;
  file->position = 0;
  // A long message cut short by an earlier play is not carried into the next.
  file->pendingLong = 0;
  file->pendingBytes = 0;
  file->insertF0 = false;
  file->queued = 0;
  file->toQueue = kQueueAllTracks;
  for (uint32_t i = 0; i < file->trackCount; ++i) {
    MidiTrack& track = file->tracks[i];
    track.tick = 0;
    track.bytesLeft = track.length;
    track.readPosition = track.offset;
    track.runningStatus = 0;
    track.ended = false;
  }
}

uint32_t ReadVarLen(const uint8_t* bytes, uint32_t available, uint32_t* value) {
  uint32_t result = 0;
  for (uint32_t used = 0; used < available; ++used) {
    if (result > 0x01FFFFFFu) return 0;  // another 7 bits would not fit in 32
    result = result << 7 | (bytes[used] & 0x7F);
    if (!(bytes[used] & 0x80)) {
      *value = result;
      return used + 1;
    }
  }
  return 0;
}

MidiResult ReadNextEvent(MidiFile* file, uint32_t limit, MidiEvent* event) {
  if (file->endOfData) return MidiEndOfFile;

  // The track of the last event returned (every track after a rewind) goes back into the
  // merge with its next delta; an invalid delta fails this call and every later one.
  if (file->toQueue == kQueueAllTracks) {
    file->queued = 0;
    for (uint32_t i = 0; i < file->trackCount; ++i)
      if (!file->tracks[i].ended && !QueueTrack(file, i)) return MidiInvalidFile;
  } else if (file->toQueue != kQueueNoTrack) {
    if (!QueueTrack(file, file->toQueue)) return MidiInvalidFile;
  }
  file->toQueue = kQueueNoTrack;

  // The track whose next event comes first; on equal ticks the lower-numbered one.
  if (file->queued == 0) {
    file->endOfData = true;
    return MidiEndOfFile;
  }
  const uint32_t index = file->queue[0];
  MidiTrack& track = file->tracks[index];
  if (track.due >= limit) return MidiReachedLimit;
  QueuePopFront(file);
  file->toQueue = index;

  track.readPosition += track.nextDeltaBytes;
  track.bytesLeft -= track.nextDeltaBytes;
  if (track.bytesLeft < 3) return MidiInvalidFile;
  track.tick += track.nextDelta;
  *event = MidiEvent();
  event->delta = track.tick - file->position;
  file->position = track.tick;

  const uint8_t* at = file->image + track.readPosition;
  uint8_t first = at[0];
  uint32_t taken = 0;
  if (first < 0x80) {
    if (!track.runningStatus) return MidiInvalidFile;
    event->status = track.runningStatus;
    event->data1 = first;
    taken = 1;
    if (TakesTwoDataBytes(event->status)) event->data2 = at[taken++];
  } else if (first < 0xF0) {
    track.runningStatus = first;
    event->status = first;
    event->data1 = at[1];
    taken = 2;
    if (TakesTwoDataBytes(first)) event->data2 = at[taken++];
  } else if (first == 0xF0 || first == 0xF7 || first == 0xFF) {
    track.runningStatus = 0;
    event->status = first;
    uint32_t head = 1;
    if (first == 0xFF) {
      event->data1 = at[1];
      head = 2;
    }
    uint32_t count = 0;
    uint32_t used = ReadVarLen(at + head, track.bytesLeft - head, &count);
    if (used == 0) return MidiInvalidFile;
    uint64_t total = uint64_t(head) + used + count;
    if (total > track.bytesLeft) return MidiInvalidFile;
    event->longLength = count;
    event->longData = track.readPosition + head + used;
    taken = uint32_t(total);
    if (first == 0xFF && event->data1 == 0x2F) {
      track.ended = true;
      file->toQueue = kQueueNoTrack;
    }
  } else {
    return MidiInvalidFile;
  }
  track.readPosition += taken;
  track.bytesLeft -= taken;
  return MidiOk;
}

MidiResult FillStreamBuffer(MidiFile* file, MidiHeader* buffer, uint32_t limit) {
  buffer->dwBytesRecorded = 0;
  if (file->pendingLong) WriteLongPiece(file, buffer, 0);
  if (file->endOfData) return MidiEndOfFile;

  // Deltas of dropped meta events, carried into the next record written so that every
  // record plays at its own event's tick.
  uint32_t carried = 0;
  // No event may slip between the pieces of a long message that is still being sent.
  while (!file->pendingLong && FreeBytes(buffer) >= 16) {
    MidiEvent event;
    MidiResult result = ReadNextEvent(file, limit, &event);
    if (result == MidiReachedLimit) {
      file->endOfData = true;
      break;
    }
    if (result == MidiEndOfFile) break;
    if (result != MidiOk) return result;
    uint32_t delta = carried + event.delta;
    if (event.status < 0xF0) {
      PutRecord(buffer, delta, uint32_t(event.status) | uint32_t(event.data1) << 8 |
                                   uint32_t(event.data2) << 16);
      carried = 0;
    } else if (event.status == 0xFF) {
      if (event.data1 != 0x51) {
        carried = delta;
        continue;
      }
      if (event.longLength != 3) return MidiInvalidFile;
      const uint8_t* tempo = file->image + event.longData;
      PutRecord(buffer, delta, kMevtTempo | uint32_t(tempo[0]) << 16 | uint32_t(tempo[1]) << 8 | tempo[2]);
      carried = 0;
    } else {
      // The file stores a system exclusive message without its leading F0.
      file->pendingLong = kMevtFLong;
      file->pendingBytes = event.longLength;
      file->pendingPosition = event.longData;
      file->insertF0 = event.status == 0xF0;
      if (file->insertF0) ++file->pendingBytes;
      WriteLongPiece(file, buffer, delta);
      carried = 0;
    }
  }
  return file->endOfData ? MidiEndOfFile : MidiOk;
}

MidiResult BuildInitialState(MidiFile* file, uint32_t start, MidiHeader* buffer) {
  constexpr uint8_t kUnset = 0xFF;
  constexpr int kChannels = 16;
  constexpr int kControllers = 120;  // 120 and above are channel mode messages
  bool tempoSet = false;
  uint8_t tempo[3] = {kUnset, kUnset, kUnset};
  uint8_t programs[kChannels];
  uint8_t controllers[kChannels][kControllers];
  std::memset(programs, kUnset, sizeof programs);
  std::memset(controllers, kUnset, sizeof controllers);

  RewindMidiFile(file);
  MidiResult result;
  MidiEvent event;
  while ((result = ReadNextEvent(file, start, &event)) == MidiOk) {
    uint8_t kind = event.status & 0xF0;
    uint8_t channel = event.status & 0x0F;
    if (event.status == 0xFF && event.data1 == 0x51) {
      if (event.longLength != 3) return MidiInvalidFile;
      std::memcpy(tempo, file->image + event.longData, 3);
      tempoSet = true;
    } else if (kind == 0xB0 && event.data1 < kControllers) {
      controllers[channel][event.data1] = event.data2;
    } else if (kind == 0xC0) {
      programs[channel] = event.data1;
    }
  }
  if (result != MidiReachedLimit) return result;

  buffer->dwBytesRecorded = 0;
  auto put = [buffer](uint32_t event) {
    if (FreeBytes(buffer) < kMidiEventHeaderSize) return false;
    PutRecord(buffer, 0, event);
    return true;
  };
  if (tempoSet && !put(kMevtTempo | uint32_t(tempo[0]) << 16 | uint32_t(tempo[1]) << 8 | tempo[2]))
    return MidiNoMemory;
  for (int c = 0; c < kChannels; ++c)
    if (programs[c] != kUnset && !put(uint32_t(0xC0 | c) | uint32_t(programs[c]) << 8))
      return MidiNoMemory;
  for (int c = 0; c < kChannels; ++c)
    for (int k = 0; k < kControllers; ++k)
      if (controllers[c][k] != kUnset &&
          !put(uint32_t(0xB0 | c) | uint32_t(k) << 8 | uint32_t(controllers[c][k]) << 16))
        return MidiNoMemory;
  return MidiOk;
}

}  // namespace kaleidra
