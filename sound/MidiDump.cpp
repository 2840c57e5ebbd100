/*
 * Loads a MIDI file and prints the stream records that playback would queue, without opening a
 * MIDI device. One header is used throughout: it first receives the initial state, then is pointed
 * at regular-sized storage and refilled until the reader reports the end. Each filling is printed
 * before the next one overwrites it. A refused file ends the dump with 1, while a piece without
 * events still gets its closing summary and 0.
 */
#include "sound/MidiDump.h"

#include <cinttypes>
#include <vector>

#include "platform/ByteOrder.h"
#include "sound/MidiPlayer.h"

namespace kaleidra {

namespace {

void PrintRecords(std::FILE* out, const MidiHeader& buffer) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(buffer.lpData);
  // Each pass needs a whole 12-byte record header; long data after it is taken as complete, since
  // the writer counts header and padded data together in dwBytesRecorded.
  for (uint32_t at = 0; at + kMidiEventHeaderSize <= buffer.dwBytesRecorded;) {
    uint32_t delta = platform::LoadLe32(data + at);
    uint32_t stream = platform::LoadLe32(data + at + 4);
    uint32_t event = platform::LoadLe32(data + at + 8);
    at += kMidiEventHeaderSize;
    std::fprintf(out, "  delta %" PRIu32 " stream %" PRIu32 " ", delta, stream);
    if (event & kMevtFLong) {
      uint32_t n = event & 0xFFFFFF;
      std::fprintf(out, "long %" PRIu32 " bytes:", n);
      for (uint32_t i = 0; i < n; ++i) std::fprintf(out, " %02X", data[at + i]);
      std::fputc('\n', out);
      // Long data is padded to whole 32-bit words, so 5 bytes advance the position by 8; without
      // the rounding the next header would be read from the padding.
      at += (n + 3) & ~3u;
    } else if ((event >> 24) == (kMevtTempo >> 24)) {
      std::fprintf(out, "tempo %" PRIu32 " us per quarter note\n", event & 0xFFFFFF);
    } else {
      // A short message is packed with its status in the lowest byte: 0x00403C90 prints as 90 3C
      // 40.
      std::fprintf(out, "event %02X %02X %02X\n", event & 0xFF, (event >> 8) & 0xFF, (event >> 16) & 0xFF);
    }
  }
}

}  // namespace

const char* MidiResultReason(MidiResult result) {
  switch (result) {
    case MidiOk: return "";
    case MidiOpenFailed: return "cannot open the file";
    case MidiNoMemory: return "too large to hold in memory";
    case MidiInvalidFile:
      return "not a playable MIDI file (a standard MIDI file or RMID file with an MThd header, "
             "complete MTrk chunks, each track ending with End-of-Track, valid status bytes "
             "and 3-byte tempo events)";
    default: return "the MIDI reader refused the file";
  }
}

int DumpMidiFile(const std::string& path, std::FILE* out, std::FILE* err, const char* program) {
  MidiFile* file = nullptr;
  MidiResult loaded = LoadMidiFile(path.c_str(), &file);
  // On failure the loader leaves the pointer null, so there is nothing to free here.
  if (loaded != MidiOk) {
    std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), MidiResultReason(loaded));
    return 1;
  }
  // As the player plays a piece: the initial state at tick 0 (always empty there), then
  // regular buffers filled in turn until the last event, the last tick included.
  std::vector<uint8_t> data(kInitialStateBlockSize - sizeof(MidiHeader));
  MidiHeader buffer;
  buffer.lpData = reinterpret_cast<char*>(data.data());
  buffer.dwBufferLength = uint32_t(data.size());
  MidiResult result = BuildInitialState(file, 0, &buffer);
  if (result != MidiOk) {
    std::fprintf(out, "no initial state: the piece has no events, the player passes over it\n");
  } else {
    if (buffer.dwBytesRecorded) {
      std::fprintf(out, "initial state: %" PRIu32 " bytes\n", buffer.dwBytesRecorded);
      PrintRecords(out, buffer);
    }
    data.assign(kMidiBufferSize, 0);
    // Resizing the vector may move its storage, so the header is pointed at it again.
    buffer.lpData = reinterpret_cast<char*>(data.data());
    buffer.dwBufferLength = kMidiBufferSize;
    for (int index = 1;; ++index) {
      // The limit is exclusive: for a piece of length 480, passing 481 lets the events at tick 480
      // through.
      result = FillStreamBuffer(file, &buffer, file->length + 1);
      if (result != MidiOk && result != MidiEndOfFile) {
        std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), MidiResultReason(result));
        FreeMidiFile(file);
        return 1;
      }
      std::fprintf(out, "buffer %d: %" PRIu32 " bytes\n", index, buffer.dwBytesRecorded);
      PrintRecords(out, buffer);
      // The end is reported together with the last records, so the loop leaves only after printing
      // them.
      if (result == MidiEndOfFile) break;
    }
  }
  std::fprintf(out, "length %" PRIu32 " ticks, time division 0x%04X", file->length, file->timeDivision);
  // With the top bit set, the high byte is a negative frame rate: 0xE728 gives 25 frames per
  // second and 40 ticks per frame.
  if (file->timeDivision & 0x8000)
    std::fprintf(out, " (%d frames per second, %u ticks per frame)\n", -int(int8_t(file->timeDivision >> 8)),
                 unsigned(file->timeDivision & 0xFF));
  else
    std::fprintf(out, " (%u ticks per quarter note)\n", unsigned(file->timeDivision));
  FreeMidiFile(file);
  return 0;
}

}  // namespace kaleidra
