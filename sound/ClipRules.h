#pragma once
// What a sound clip may be, for the builder that packages it and the Linux player that
// plays it: a wave at a rate that Windows' mixer plays (100 Hz to 200 kHz, the range of
// its sound buffers), at most ten minutes long. A clip plays whole from memory whenever
// it is due; anything longer belongs among the tracks, which play from the file.

#include <cstdint>

namespace kaleidra {

constexpr uint32_t kLowestClipRate = 100;
constexpr uint32_t kHighestClipRate = 200000;
constexpr uint32_t kLongestClipSeconds = 600;

}  // namespace kaleidra
