/*
 * Keeps the state one planning run shares with the converters. UsePreparedFolder and UseSeals set
 * it before the run, FindPrepared and IsSealed consult it during the run, and what LeaveToBrowser
 * notes is read afterwards. It persists between calls, so both setters clear the old entries
 * first.
 */
#include "tools/studio/core/PreparedInBrowser.h"

#include <filesystem>

#include "tools/kaleidra/common/FileBytes.h"
#include "tools/studio/core/ContentHash.h"

namespace kaleidra::studio {
namespace {

// The module runs on one thread: the worker's.
std::string gFolder;
std::map<std::string, std::string> gLeft;
std::map<std::string, std::string> gSeals;  // path -> digest

}  // namespace

void UsePreparedFolder(const std::string& folder) {
  gFolder = folder;
  gLeft.clear();
}

bool FindPrepared(const std::string& path, Bytes& bytes) {
  if (gFolder.empty()) return false;
  const std::filesystem::path file = std::filesystem::path(gFolder) / path;
  std::error_code error;
  // The error_code overload makes a missing or unreadable path a plain false instead of an
  // exception.
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::string why;
  return tools::ReadWholeFile(file.string(), bytes, why);
}

void UseSeals(const std::string& lines) {
  gSeals.clear();
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    const size_t space = line.find(' ');
    // Splitting at the first space keeps spaces in the path: "ab12 my pictures/a.jpg" seals "my
    // pictures/a.jpg" with "ab12". A line without a space is skipped.
    if (space != std::string::npos) gSeals[line.substr(space + 1)] = line.substr(0, space);
    at = end + 1;
  }
}

bool IsSealed(const std::string& path, const Bytes& bytes) {
  const auto seal = gSeals.find(path);
  return seal != gSeals.end() && seal->second == ContentHash(bytes.data(), bytes.size());
}

void LeaveToBrowser(const std::string& path, const std::string& refusal) { gLeft[path] = refusal; }

const std::map<std::string, std::string>& LeftToBrowser() { return gLeft; }

}  // namespace kaleidra::studio
