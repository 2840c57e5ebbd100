#include "tools/studio/core/PreparedInBrowser.h"

#include <filesystem>

#include "tools/kaleidra/common/FileBytes.h"

namespace kaleidra::studio {
namespace {

// The module runs on one thread: the worker's.
std::string gFolder;
std::map<std::string, std::string> gLeft;

}  // namespace

void UsePreparedFolder(const std::string& folder) {
  gFolder = folder;
  gLeft.clear();
}

bool FindPrepared(const std::string& path, Bytes& bytes) {
  if (gFolder.empty()) return false;
  const std::filesystem::path file = std::filesystem::path(gFolder) / path;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::string why;
  return tools::ReadWholeFile(file.string(), bytes, why);
}

void LeaveToBrowser(const std::string& path, const std::string& refusal) { gLeft[path] = refusal; }

const std::map<std::string, std::string>& LeftToBrowser() { return gLeft; }

}  // namespace kaleidra::studio
