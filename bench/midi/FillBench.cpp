// The MIDI player's refill work, as its completion callback does it: FillStreamBuffer into
// a 1024-byte buffer, again and again, until a piece has been delivered. Reports the time
// per buffer (mean and worst), per event, and the allocations made while filling (the
// callback must make none).
//   make bench && build/host/bench/midi_fill_bench

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "sound/MidiFile.h"

namespace {

// Counts the calls of the operator new forms below for the whole process; Run takes the difference
// around its loop, so building and loading the pieces stays out of it.
std::atomic<long> gAllocations{0};

using Bytes = std::vector<uint8_t>;

// Collects 7-bit groups lowest first and writes them highest first, with 0x80 on each but the
// last. For 3000 the groups are 0x38 and 0x17, written as 0x97 0x38. The do loop gives zero its
// one byte, and five groups are enough for 32 bits.
void PutVarLen(Bytes& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value);
  while (n--) out.push_back(groups[n] | (n ? 0x80 : 0));
}

void PutBig(Bytes& out, uint32_t v, int bytes) {
  for (int s = 8 * (bytes - 1); s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// `tracks` tracks of `events` notes each (running status, deltas 1 to 4), a text event
// every 50 and a sysex of `sysexBytes` every 1000 events in the first track.
Bytes MakePiece(int tracks, int events, int sysexBytes) {
  Bytes file{'M', 'T', 'h', 'd'};
  PutBig(file, 6, 4);
  PutBig(file, 1, 2);
  PutBig(file, uint32_t(tracks), 2);
  PutBig(file, 480, 2);
  for (int t = 0; t < tracks; ++t) {
    Bytes data;
    for (int i = 0; i < events; ++i) {
      PutVarLen(data, uint32_t(1 + (i + t) % 4));
      // Only the first note carries a status byte; the later ones lean on running status until a
      // meta event or sysex ends it.
      if (i == 0) data.push_back(uint8_t(0x90 | (t % 16)));
      data.push_back(uint8_t(36 + (i * 7 + t) % 60));
      data.push_back(uint8_t(i % 2 ? 0 : 90));
      if (i % 50 == 25) {
        data.insert(data.end(), {0x00, 0xFF, 0x01, 0x04, 't', 'e', 'x', 't'});
        data.insert(data.end(), {0x00, uint8_t(0x90 | (t % 16)), 60, 0});  // status again after the meta event
      }
      if (t == 0 && sysexBytes && i % 1000 == 500) {
        data.insert(data.end(), {0x00, 0xF0});
        PutVarLen(data, uint32_t(sysexBytes));
        // The length written above counts the closing 0xF7, hence one data byte fewer here; the
        // mask keeps each of them below 0x80, where status bytes start.
        for (int b = 0; b < sysexBytes - 1; ++b) data.push_back(uint8_t(b & 0x7F));
        data.push_back(0xF7);
        data.insert(data.end(), {0x00, uint8_t(0x90 | (t % 16)), 60, 0});
      }
    }
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The chunk length comes before the data, so each track is built on its own first.
    PutBig(file, uint32_t(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
  }
  return file;
}

struct Figures {
  long buffers = 0;
  long records = 0;
  double meanMicroseconds = 0;
  double worstMicroseconds = 0;
  long allocations = 0;
};

// Only the FillStreamBuffer call lies between the two clock readings; the walk over the records
// comes after. The figures add up over the rounds, and `rounds` must be at least 1 for the mean to
// have a divisor.
Figures Run(kaleidra::MidiFile* file, int rounds) {
  using Clock = std::chrono::steady_clock;
  alignas(4) static uint8_t data[1024];
  kaleidra::MidiHeader buffer;
  buffer.lpData = reinterpret_cast<char*>(data);
  buffer.dwBufferLength = sizeof data;
  Figures figures;
  double total = 0;
  long before = gAllocations;
  for (int round = 0; round < rounds; ++round) {
    kaleidra::RewindMidiFile(file);
    for (;;) {
      auto start = Clock::now();
      kaleidra::MidiResult result = kaleidra::FillStreamBuffer(file, &buffer, file->length + 1);
      double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      total += us;
      figures.worstMicroseconds = std::max(figures.worstMicroseconds, us);
      ++figures.buffers;
      for (uint32_t at = 0; at < buffer.dwBytesRecorded;) {
        uint32_t event = uint32_t(data[at + 8]) | uint32_t(data[at + 9]) << 8 |
                         uint32_t(data[at + 10]) << 16 | uint32_t(data[at + 11]) << 24;
        // A record starts with three 32-bit words, the event word last. With its top bit set, the
        // low 24 bits give the length of the data that follows, padded to a multiple of 4: 5 bytes
        // move `at` by 12 + 8 = 20.
        at += 12 + ((event & 0x80000000u) ? (((event & 0xFFFFFF) + 3) & ~3u) : 0);
        ++figures.records;
      }
      if (result != kaleidra::MidiOk) break;
    }
  }
  figures.allocations = gAllocations - before;
  figures.meanMicroseconds = total / double(figures.buffers);
  return figures;
}

}  // namespace

void* operator new(size_t size) {
  ++gAllocations;
  // malloc may return null for size 0, which operator new must not, so one byte is asked for
  // instead.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++gAllocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main() {
  // The first three cases hold about the same number of notes, spread over more and more tracks:
  // 200000, 16 * 12500 = 200000 and 64 * 3000 = 192000.
  struct Case {
    const char* name;
    int tracks, events, sysex;
  } cases[] = {
      {"1 track, 200000 notes", 1, 200000, 0},
      {"16 tracks, 12500 notes each", 16, 12500, 0},
      {"64 tracks, 3000 notes each", 64, 3000, 0},
      {"1 track, 100000 notes, 3000-byte sysex every 1000", 1, 100000, 3000},
  };
  std::printf("| piece | buffers | records | mean per buffer | worst buffer | per record | allocations while filling |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    Bytes bytes = MakePiece(c.tracks, c.events, c.sysex);
    kaleidra::MidiFile* file = nullptr;
    if (kaleidra::LoadMidiBytes(bytes.data(), bytes.size(), &file) != kaleidra::MidiOk) {
      std::fprintf(stderr, "%s: the reader refused the piece\n", c.name);
      return 1;
    }
    Figures f = Run(file, 5);
    // The 5 here must match the rounds given to Run. Mean times buffers is the total in
    // microseconds, so 1000 times that over the records is nanoseconds per record.
    std::printf("| %s | %ld | %ld | %.2f us | %.1f us | %.1f ns | %ld |\n", c.name, f.buffers / 5,
                f.records / 5, f.meanMicroseconds, f.worstMicroseconds,
                1000.0 * f.meanMicroseconds * double(f.buffers) / double(f.records), f.allocations);
    kaleidra::FreeMidiFile(file);
  }
  return 0;
}
