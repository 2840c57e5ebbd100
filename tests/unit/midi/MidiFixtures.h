#pragma once
// Standard MIDI files made in code for the reader and player tests, and the records of a
// filled stream buffer read back.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "sound/MidiFile.h"

namespace kaleidra::test {

using Bytes = std::vector<uint8_t>;

inline void PutVarLen(Bytes& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value);
  while (n--) out.push_back(groups[n] | (n ? 0x80 : 0));
}

inline void PutBig32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
inline void PutBig16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void PutLittle32(Bytes& out, uint32_t v) {
  for (int s = 0; s <= 24; s += 8) out.push_back(uint8_t(v >> s));
}
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The event bytes of one track, written event by event.
class TrackBytes {
 public:
  TrackBytes& event(uint32_t delta, Bytes bytes) {
    PutVarLen(data_, delta);
    Append(data_, bytes);
    return *this;
  }
  TrackBytes& meta(uint32_t delta, uint8_t type, const Bytes& payload) {
    PutVarLen(data_, delta);
    data_.push_back(0xFF);
    data_.push_back(type);
    PutVarLen(data_, uint32_t(payload.size()));
    Append(data_, payload);
    return *this;
  }
  TrackBytes& tempo(uint32_t delta, uint32_t microseconds) {
    return meta(delta, 0x51, {uint8_t(microseconds >> 16), uint8_t(microseconds >> 8), uint8_t(microseconds)});
  }
  // A system exclusive event: F0 (or F7), the count, then the bytes after the F0.
  TrackBytes& sysex(uint32_t delta, uint8_t status, const Bytes& payload) {
    PutVarLen(data_, delta);
    data_.push_back(status);
    PutVarLen(data_, uint32_t(payload.size()));
    Append(data_, payload);
    return *this;
  }
  TrackBytes& end(uint32_t delta = 0) { return meta(delta, 0x2F, {}); }
  TrackBytes& raw(const Bytes& bytes) {
    Append(data_, bytes);
    return *this;
  }
  const Bytes& bytes() const { return data_; }

 private:
  Bytes data_;
};

inline Bytes Chunk(const char* id, const Bytes& data) {
  Bytes out(id, id + 4);
  PutBig32(out, uint32_t(data.size()));
  Append(out, data);
  return out;
}

// A standard MIDI file: header (format, track count, division) and the tracks' chunks.
inline Bytes Smf(const std::vector<TrackBytes>& tracks, uint16_t division = 96, uint16_t format = 1,
                 int declaredTracks = -1) {
  Bytes header;
  PutBig16(header, format);
  PutBig16(header, uint16_t(declaredTracks < 0 ? tracks.size() : size_t(declaredTracks)));
  PutBig16(header, division);
  Bytes out = Chunk("MThd", header);
  for (const TrackBytes& track : tracks) Append(out, Chunk("MTrk", track.bytes()));
  return out;
}

// A RIFF chunk (little-endian size, padded to an even length) and a RIFF file of a form.
inline Bytes RiffChunk(const char* id, const Bytes& data) {
  Bytes out(id, id + 4);
  PutLittle32(out, uint32_t(data.size()));
  Append(out, data);
  if (data.size() & 1) out.push_back(0);
  return out;
}
inline Bytes RiffFile(const char* form, const std::vector<Bytes>& chunks) {
  Bytes body(form, form + 4);
  for (const Bytes& chunk : chunks) Append(body, chunk);
  Bytes out{'R', 'I', 'F', 'F'};
  PutLittle32(out, uint32_t(body.size()));
  Append(out, body);
  return out;
}

// One MIDIEVENT record read back from a stream buffer.
struct Record {
  uint32_t delta = 0;
  uint32_t streamId = 0;
  uint32_t event = 0;
  Bytes bytes;  // a long message piece's data
  bool isLong() const { return (event & 0x80000000u) != 0; }
};

inline uint32_t Little32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline std::vector<Record> Records(const MidiHeader& buffer) {
  std::vector<Record> records;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(buffer.lpData);
  for (uint32_t at = 0; at + 12 <= buffer.dwBytesRecorded;) {
    Record r;
    r.delta = Little32(data + at);
    r.streamId = Little32(data + at + 4);
    r.event = Little32(data + at + 8);
    at += 12;
    if (r.isLong()) {
      uint32_t n = r.event & 0xFFFFFF;
      r.bytes.assign(data + at, data + at + n);
      at += (n + 3) & ~3u;
    }
    records.push_back(r);
  }
  return records;
}

// A stream buffer of `size` data bytes in memory of its own.
struct TestBuffer {
  explicit TestBuffer(uint32_t size) : data(size) {
    header.lpData = reinterpret_cast<char*>(data.data());
    header.dwBufferLength = size;
  }
  std::vector<uint8_t> data;
  MidiHeader header;
};

// A folder under the system temporary directory for one test, removed afterwards.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("kaleidra-midi-" + std::to_string(::getpid()) + "-" + name)) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const Bytes& bytes) const {
    std::string path = file(name);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    return path;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kaleidra::test
