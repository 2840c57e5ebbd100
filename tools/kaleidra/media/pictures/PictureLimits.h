#pragma once
// The sizes that decide a picture's road, for the pictures stored as they are and for the
// conversions alike: what the builder decodes at all, and what is scaled down.

#include <cstdint>
#include <string>

#include "tools/kaleidra/media/MediaOptions.h"

namespace kaleidra::tools {

// The most pixels a picture may declare for the builder to decode it: 2^28 (16384 x
// 16384), eight times what the player converts, so that the builder scales down any
// camera's or scanner's picture while no header makes it decode gigabytes.
constexpr uint64_t kLargestSourcePixels = uint64_t{1} << 28;

// More pixels than the player's converter takes.
bool OverThePlayersLimit(int width, int height);

// Larger than the fit, or than the player's converter takes (fit or not): scaled down.
bool Exceeds(const MediaOptions& options, int width, int height);

// The box a picture of `width` by `height` (upright) is scaled down into: the fit (0 by 0
// when it is "none": no bound), shrunk by the square root of the excess over what the
// player's converter takes, less a pixel each way against rounding.
void FitBox(const MediaOptions& options, int width, int height, int& boxWidth, int& boxHeight);

// Why a picture declaring `width` by `height` (upright) is refused before it is decoded;
// empty when it is not.
std::string DeclaredSizeProblem(int width, int height);

}  // namespace kaleidra::tools
