#pragma once
// The 16-bit PCM WAV file, written in one place: its 44-byte header (RIFF, "fmt ",
// "data"), which WavFileOutput writes first and fills in when the samples are all out, and
// a whole image in memory, the builder's converted clips.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaleidra {

constexpr size_t kPcmWavHeaderSize = 44;

// The header of a file of `dataBytes` bytes of samples, `channels` interleaved per frame.
void FillPcmWavHeader(uint8_t* header, uint32_t channels, uint32_t sampleRate, uint32_t dataBytes);

// A RIFF/WAVE image of 16-bit PCM `samples` (interleaved, `channels` per frame).
std::vector<uint8_t> MakePcmWav(const std::vector<int16_t>& samples, uint32_t channels, uint32_t sampleRate);

}  // namespace kaleidra
