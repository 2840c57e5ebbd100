// The builder's reading of authors' media: the clip check (the WAV chunk walk), the
// removal of a track's ID3v2, ID3v1 and APE tags, whose result must be a part of the
// input, the preparation of the bytes as a clip (libsndfile behind the chunk walk, the
// length bound), which answers in bounded time and memory, the walk that takes a JPEG's
// metadata segments out, whose result must be shorter exactly when it says something
// went, and final, and the EXIF orientation set upright in place. (Pictures through
// libvips are left out: in this configuration the instrumented libjpeg that the player's
// converter links stands in for the one libvips was built with.)

#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "tools/kaleidra/media/pictures/JpegMetadata.h"
#include "tools/kaleidra/media/sounds/SoundCheck.h"
#include "tools/kaleidra/media/sounds/SoundConvert.h"
#include "tools/kaleidra/media/tracks/TrackCheck.h"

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

  const tools::PreparedFile clip = tools::PrepareSound("clip.wav", bytes);
  FUZZ_CHECK(clip.ok() != !clip.error.empty());
  if (clip.ok()) FUZZ_CHECK(tools::CheckSound("stored.wav", clip.bytes).empty());

  tools::Bytes withoutMetadata, again;
  unsigned removed = 0, removedAgain = 0;
  std::string why;
  if (tools::RemoveJpegMetadata(bytes, withoutMetadata, removed, why)) {
    FUZZ_CHECK(removed == 0 ? withoutMetadata == bytes : withoutMetadata.size() < bytes.size());
    FUZZ_CHECK(tools::RemoveJpegMetadata(withoutMetadata, again, removedAgain, why));
    FUZZ_CHECK(removedAgain == 0 && again == withoutMetadata);
  } else {
    FUZZ_CHECK(!why.empty());
  }

  // The bytes as an APP1 payload: at most the orientation's two value bytes change.
  tools::Bytes payload = bytes;
  tools::SetExifOrientationUpright(payload.data(), payload.size());
  size_t changed = 0;
  for (size_t i = 0; i < size; ++i) changed += payload[i] != bytes[i];
  FUZZ_CHECK(changed <= 2);
  return 0;
}
