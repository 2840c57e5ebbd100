#pragma once
// The chunk structure of a WAV file image (RIFF/WAVE, or RIFX/WAVE, its big-endian twin,
// and for the builder RF64/WAVE, the form for files over 4 GB),
// walked once with every declared size checked against the bytes that hold it: where the
// format, the fact and the samples are, and what the format says. Readers of outside
// bytes (the builder, the Linux player's clips) walk a WAV with this before any library
// parses it, and hand such libraries only the chunks that carry sound.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaleidra {

enum class WaveProblem {
  None,
  NotRiffWave,     // does not start with "RIFF" (or "RIFX"), a size and "WAVE"
  NoFormat,        // no "fmt " chunk
  FormatTooShort,  // a "fmt " chunk of fewer than 16 bytes, or cut short by the file's end
  NoData,          // no "data" chunk
};

// The problem in words ("WAVE file without a \"data\" chunk"); empty for None.
const char* DescribeWaveProblem(WaveProblem problem);

// WAVE format tags (the WAVEFORMATEX's wFormatTag).
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// A chunk's body: where it starts in the image and how many of its bytes the image holds.
struct WaveChunk {
  bool found = false;
  size_t offset = 0;
  size_t size = 0;
};

struct WaveChunks {
  WaveProblem problem = WaveProblem::NotRiffWave;
  bool bigEndian = false;  // RIFX: every number in the file is big-endian
  bool rf64 = false;       // RF64: sizes of 0xFFFFFFFF stand for those of its ds64 chunk
  WaveChunk format, fact, data;
  bool dataCutShort = false;  // the data chunk declares more bytes than the image holds

  // The format's fields (valid when format.found).
  uint16_t formatTag = 0;  // as stored: kWaveFormatExtensible for the extensible format
  uint16_t encoding = 0;   // the extensible format's subformat tag, else formatTag
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;

  bool ok() const { return problem == WaveProblem::None; }
  // The sample frames of uncompressed PCM or float data (blockAlign bytes each); 0 when
  // the block size is 0.
  uint64_t pcmFrames() const { return blockAlign ? data.size / blockAlign : 0; }
};

// Walks `size` bytes at `bytes`. The work is linear in the number of chunks, each at
// least 8 bytes: the walk never goes back. A chunk whose size runs past the image's end
// ends the walk (a file cut short): the data chunk then holds what is there, the format
// chunk is refused. The first "fmt ", "fact" and "data" chunks count; others are skipped.
// With `alsoRf64` an RF64 file is walked too (the players of saver files take only RIFF
// and RIFX): its data chunk's size of 0xFFFFFFFF runs past the end, so the data chunk
// holds what the image holds.
WaveChunks ReadWaveChunks(const uint8_t* bytes, size_t size, bool alsoRf64 = false);

// The header of a WAV image that holds only the sound of `wave` (a walk of `bytes` that
// is ok()): its format, its fact and the data chunk's header, in its byte order. Followed
// by the data chunk's bytes it is a complete WAV file, without the chunks (lists, cue
// points, loops, ...) that only metadata readers parse.
std::vector<uint8_t> SoundOnlyHeader(const uint8_t* bytes, const WaveChunks& wave);

}  // namespace kaleidra
