// The MIDI reader on any bytes as a piece, then what the player does with a loaded one:
// the initial-state buffer (its block doubled up to the largest while the state does not
// fit), then regular 1024-byte stream buffers filled until the piece ends. The same again
// from the middle of the piece, so that the initial state has events to collect. Every
// buffer must hold whole records within its length, and every fill must move on.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "sound/MidiFile.h"
#include "sound/MidiPlayer.h"

using namespace kaleidra;

namespace {

// Walks the records of a filled buffer: 12-byte headers, long messages padded to words.
void CheckRecords(const MidiHeader& header) {
  FUZZ_CHECK(header.dwBytesRecorded <= header.dwBufferLength);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(header.lpData);
  uint32_t at = 0;
  while (at < header.dwBytesRecorded) {
    FUZZ_CHECK(header.dwBytesRecorded - at >= kMidiEventHeaderSize);
    uint32_t event;
    std::memcpy(&event, bytes + at + 8, 4);
    at += kMidiEventHeaderSize;
    if (event & kMevtFLong) {
      uint32_t length = event & 0x00FFFFFFu;
      uint32_t padded = (length + 3) & ~3u;
      FUZZ_CHECK(padded <= header.dwBytesRecorded - at);
      at += padded;
    } else if ((event >> 24) == 0) {
      FUZZ_CHECK((event & 0xFFu) >= 0x80 && (event & 0xFFu) < 0xF0);  // a channel message
    } else {
      FUZZ_CHECK((event & 0xFF000000u) == kMevtTempo);
    }
  }
  FUZZ_CHECK(at == header.dwBytesRecorded);
}

// Plays the range as Preroll and StreamDone would fill it.
void Play(MidiFile* file, PlayRange range, size_t imageSize) {
  std::vector<uint8_t> block(kInitialStateBlockSize);
  MidiResult built;
  for (;;) {
    MidiHeader header;
    header.lpData = reinterpret_cast<char*>(block.data() + sizeof(MidiHeader));
    header.dwBufferLength = uint32_t(block.size() - sizeof(MidiHeader));
    built = BuildInitialState(file, range.start, &header);
    if (built == MidiOk) CheckRecords(header);
    if (built != MidiNoMemory || block.size() >= kInitialStateBlockLimit) break;
    block.resize(block.size() * 2);
  }
  // A loaded piece never meets a reader error, and its state always fits; a piece without
  // events ends at once, and the player passes over it.
  FUZZ_CHECK(built == MidiOk || built == MidiEndOfFile);
  if (built == MidiEndOfFile) return;

  std::vector<uint8_t> data(kMidiBufferSize);
  // Every fill that does not end the piece takes at least one event or one piece of a long
  // message, each of at least a byte of the image.
  size_t fills = 0;
  for (;;) {
    MidiHeader header;
    header.lpData = reinterpret_cast<char*>(data.data());
    header.dwBufferLength = kMidiBufferSize;
    MidiResult filled = FillStreamBuffer(file, &header, range.end);
    FUZZ_CHECK(filled == MidiOk || filled == MidiEndOfFile);
    CheckRecords(header);
    if (filled == MidiEndOfFile) break;
    FUZZ_CHECK(header.dwBytesRecorded > 0);
    FUZZ_CHECK(++fills <= imageSize + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiFile* file = nullptr;
  MidiResult result = LoadMidiBytes(data, size, &file);
  if (result != MidiOk) {
    FUZZ_CHECK(file == nullptr);
    return 0;
  }
  FUZZ_CHECK(file != nullptr && file->length < 0xFFFFFFFFu);
  // As PlayMusicItem plays it: from the start to one past the last event.
  Play(file, PlayRange{0, file->length + 1}, file->imageSize);
  Play(file, PlayRange{file->length / 2, file->length + 1}, file->imageSize);
  FreeMidiFile(file);
  return 0;
}
