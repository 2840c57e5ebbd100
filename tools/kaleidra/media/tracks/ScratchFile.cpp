/*
 * Lends bytes a temporary path for as long as one check runs.
 */
#include "tools/kaleidra/media/tracks/ScratchFile.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tools/kaleidra/common/FileBytes.h"

namespace kaleidra::tools {

std::string CheckThroughScratchFile(const Bytes& bytes, const std::function<std::string(const std::string&)>& check) {
  std::string scratch = (std::filesystem::temp_directory_path() / "kaleidra-track-XXXXXX").string();
  // mkstemp fills in the X's within `scratch` and creates the file, so the name is unique; the
  // descriptor is closed because the write goes by path.
  const int descriptor = ::mkstemp(scratch.data());
  if (descriptor < 0) return "no scratch file for the check";
  ::close(descriptor);
  std::string why;
  const std::string failure =
      WriteWholeFile(scratch, bytes, why) ? check(scratch) : "cannot write the scratch file for the check: " + why;
  std::remove(scratch.c_str());
  return failure;
}

}  // namespace kaleidra::tools
