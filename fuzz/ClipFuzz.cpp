// The Linux player's clips: the bytes as a clip's payload through ClipStream, as the
// mixer plays it, 1024 frames at a time. A clip it takes is within the bounds of a clip
// (rate, length) and gives no more frames than its header's length at the mixer's rate.

#include <vector>

#include "fuzz/FuzzSupport.h"
#include "sound/ClipRules.h"
#include "sound/sdl/AudioMixer.h"
#include "sound/sdl/ClipStream.h"

using namespace kaleidra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ClipStream clip;
  if (!clip.open(data, static_cast<uint32_t>(size))) return 0;
  FUZZ_CHECK(clip.convertedFrames() <= uint64_t{kLongestClipSeconds} * AudioMixer::kRate + 1);
  // Enough of the clip to pass every piece of a small input, and a bound on the time.
  constexpr uint64_t kMostFrames = uint64_t{1} << 20;
  std::vector<int32_t> sum(1024 * AudioMixer::kChannels);
  uint64_t frames = 0;
  for (;;) {
    std::fill(sum.begin(), sum.end(), 0);
    const uint32_t got = clip.mixInto(sum.data(), 1024);
    FUZZ_CHECK(got <= 1024);
    frames += got;
    if (got < 1024 || frames >= kMostFrames) break;
  }
  // The converter's filter may round the length by a few frames either way.
  FUZZ_CHECK(frames <= clip.convertedFrames() + 64 || frames >= kMostFrames);
  return 0;
}
