// The builder's checks of packaged media that read the bytes themselves: the clip check
// (RIFF/WAVE chunks) and the removal of a track's ID3v2, ID3v1 and APE tags, whose result
// must be a part of the input.

#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "tools/kaleidra/MediaChecks.h"

using namespace kaleidra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tools::Bytes bytes(data, data + size);
  (void)tools::CheckSound("clip.wav", bytes);

  std::string note;
  const tools::Bytes stripped = tools::StripTrackTags(bytes, note);
  FUZZ_CHECK(stripped.size() <= bytes.size());
  FUZZ_CHECK(std::search(bytes.begin(), bytes.end(), stripped.begin(), stripped.end()) != bytes.end() ||
             stripped.empty());
  FUZZ_CHECK(note.empty() == (stripped.size() == bytes.size()));
  return 0;
}
