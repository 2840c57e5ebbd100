/*
 * Finds the format, fact and data chunks of a WAVE file held in memory, and builds a shorter
 * header for its sound alone. ReadWaveChunks records offsets and sizes into the caller's bytes
 * instead of copying them, so SoundOnlyHeader must be given the same bytes along with the result.
 * The byte order found from the file's tag governs both reading and rebuilding.
 */
#include "sound/WaveChunks.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace kaleidra {

namespace {

bool TagAt(const uint8_t* at, const char* tag) { return std::memcmp(at, tag, 4) == 0; }

}  // namespace

const char* DescribeWaveProblem(WaveProblem problem) {
  switch (problem) {
    case WaveProblem::None: return "";
    case WaveProblem::NotRiffWave: return "not a RIFF/WAVE file";
    case WaveProblem::NoFormat: return "WAVE file without a \"fmt \" chunk";
    case WaveProblem::FormatTooShort: return "WAVE file whose \"fmt \" chunk is too short";
    case WaveProblem::NoData: return "WAVE file without a \"data\" chunk";
  }
  return "";
}

WaveChunks ReadWaveChunks(const uint8_t* bytes, size_t size, bool alsoRf64) {
  WaveChunks wave;
  // The size test comes first, so that both tags can be read within the buffer.
  if (size < 12 || !TagAt(bytes + 8, "WAVE")) return wave;
  if (TagAt(bytes, "RIFX"))
    wave.bigEndian = true;
  else if (alsoRf64 && TagAt(bytes, "RF64"))
    wave.rf64 = true;
  else if (!TagAt(bytes, "RIFF"))
    return wave;
  auto load16 = [&](const uint8_t* at) { return wave.bigEndian ? platform::LoadBe16(at) : platform::LoadLe16(at); };
  auto load32 = [&](const uint8_t* at) { return wave.bigEndian ? platform::LoadBe32(at) : platform::LoadLe32(at); };

  bool formatCutShort = false;
  // Every step moves on by at least the 8 bytes of a chunk's header.
  for (size_t at = 12; size - at >= 8;) {
    const uint8_t* header = bytes + at;
    const size_t declared = load32(header + 4);
    const size_t body = at + 8, left = size - body;
    // Comparing with what is left avoids adding an unchecked size to an offset. A chunk that
    // declares 1000 bytes with 600 left is recorded as 600.
    const bool cutShort = declared > left;
    const WaveChunk chunk{true, body, cutShort ? left : declared};
    // The first chunk of each kind wins. A cut-short fact chunk is ignored, a cut-short format is
    // refused below, and cut-short data is kept and flagged.
    if (TagAt(header, "fmt ") && !wave.format.found) {
      wave.format = chunk;
      formatCutShort = cutShort;
    } else if (TagAt(header, "fact") && !wave.fact.found && !cutShort) {
      wave.fact = chunk;
    } else if (TagAt(header, "data") && !wave.data.found) {
      wave.data = chunk;
      wave.dataCutShort = cutShort;
    }
    // Chunks are padded to an even size; the last one's pad byte may be missing.
    if (cutShort || left - declared <= (declared & 1)) break;
    // The break above leaves at below size here, so the unsigned size - at in the loop test cannot
    // wrap. A 5-byte chunk moves at on by 8 + 5 + 1 = 14.
    at = body + declared + (declared & 1);
  }

  if (!wave.format.found) {
    wave.problem = WaveProblem::NoFormat;
    return wave;
  }
  // The fields below take up 16 bytes. A cut-short chunk is refused even when that many are
  // present.
  if (formatCutShort || wave.format.size < 16) {
    wave.problem = WaveProblem::FormatTooShort;
    return wave;
  }
  const uint8_t* format = bytes + wave.format.offset;
  wave.formatTag = load16(format);
  wave.channels = load16(format + 2);
  wave.rate = load32(format + 4);
  wave.byteRate = load32(format + 8);
  wave.blockAlign = load16(format + 12);
  wave.bitsPerSample = load16(format + 14);
  wave.encoding = wave.formatTag;
  // WAVEFORMATEXTENSIBLE: cbSize, valid bits, channel mask, then the subformat GUID,
  // whose first two bytes are the format tag it stands for.
  if (wave.formatTag == kWaveFormatExtensible && wave.format.size >= 40) wave.encoding = load16(format + 24);
  // The format fields are filled by now, so a NoData result still carries them.
  wave.problem = wave.data.found ? WaveProblem::None : WaveProblem::NoData;
  return wave;
}

// Expects a result with both format and data found. The header ends with the data size, ready for
// the sound bytes to follow; an RF64 source gets a plain RIFF tag.
std::vector<uint8_t> SoundOnlyHeader(const uint8_t* bytes, const WaveChunks& wave) {
  std::vector<uint8_t> header;
  auto put32 = [&](uint64_t value) {
    // Sizes beyond 32 bits are held at the largest value instead of wrapping to a small one.
    const uint32_t word = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(word >> (wave.bigEndian ? 24 - 8 * i : 8 * i)));
  };
  auto putChunk = [&](const char* tag, const WaveChunk& chunk) {
    header.insert(header.end(), tag, tag + 4);
    put32(chunk.size);
    header.insert(header.end(), bytes + chunk.offset, bytes + chunk.offset + chunk.size);
    // The pad byte is not part of the size written above, but padded() below counts it towards the
    // RIFF size.
    if (chunk.size & 1) header.push_back(0);
  };
  auto padded = [](const WaveChunk& chunk) { return chunk.found ? 8 + chunk.size + (chunk.size & 1) : 0; };
  header.insert(header.end(), {'R', 'I', 'F', wave.bigEndian ? uint8_t{'X'} : uint8_t{'F'}});
  // With a 16-byte format, no fact chunk and 1000 data bytes this is 4 + 24 + 0 + 8 + 1000 = 1036.
  put32(uint64_t{4} + padded(wave.format) + padded(wave.fact) + 8 + wave.data.size);
  header.insert(header.end(), {'W', 'A', 'V', 'E'});
  putChunk("fmt ", wave.format);
  if (wave.fact.found) putChunk("fact", wave.fact);
  header.insert(header.end(), {'d', 'a', 't', 'a'});
  put32(wave.data.size);
  return header;
}

}  // namespace kaleidra
