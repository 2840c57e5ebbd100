// The builder's manifest reader on any bytes as the manifest file: it reads it or names
// the file and the reason, whatever the TOML parser meets. The manifest sits alone in its
// folder, so relative patterns match nothing but itself.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "tools/kaleidra/manifest/Manifest.h"

using namespace kaleidra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchPath("saver.toml");
  fuzz::WriteFile(path, data, size);
  std::string error;
  std::optional<tools::Manifest> manifest = tools::ReadManifest(path, error);
  if (manifest) {
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(!manifest->package.name.empty() && manifest->package.name.size() < kTextCapacity);
  } else {
    FUZZ_CHECK(error.compare(0, path.size() + 1, path + ":") == 0);
    FUZZ_CHECK(error.size() > path.size() + 2);
  }
  return 0;
}
