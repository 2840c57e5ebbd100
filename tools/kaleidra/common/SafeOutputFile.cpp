#include "tools/kaleidra/common/SafeOutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "tools/kaleidra/common/RemoveOnSignal.h"
#include "tools/kaleidra/common/WriteFailure.h"

namespace kaleidra::tools {

SafeOutputFile::~SafeOutputFile() { discard(); }

void SafeOutputFile::discard() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  Unlist(slot_);
  slot_ = -1;
}

bool SafeOutputFile::open(const std::string& path, std::string& why) {
  discard();
  // Past the file size limit a write fails with EFBIG, which is reported, rather than
  // ending the process by SIGXFSZ with the temporary file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  path_ = path;
  folder_ = FolderOf(path);
  const std::string name = std::filesystem::path(path).filename().string();
  // Listed before it is made, so that no signal between the two leaves it behind.
  std::random_device random;
  for (int attempt = 0; descriptor_ < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    temporary_ = (std::filesystem::path(folder_) / ("." + name + ".partial-" + suffix)).string();
    slot_ = ListForRemovalOnSignal(temporary_);
    descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) break;
    const int error = errno;
    temporary_.clear();
    Unlist(slot_);
    slot_ = -1;
    if (error != EEXIST || attempt == 100) {
      why = WriteFailure(error, folder_);
      return false;
    }
  }
  return true;
}

bool SafeOutputFile::write(const uint8_t* data, size_t size, std::string& why) {
  while (size > 0) {
    const ssize_t wrote = ::write(descriptor_, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      why = WriteFailure(wrote < 0 ? errno : ENOSPC, folder_);
      discard();
      return false;
    }
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

bool SafeOutputFile::commit(std::string& why) {
  if (descriptor_ < 0) {
    why = "nothing to write in " + folder_ + "/";
    return false;
  }
  // A full disk can show only when the cached pages are written out: fsync says so.
  if (::fsync(descriptor_) != 0 || ::close(descriptor_) != 0) {
    why = WriteFailure(errno, folder_);
    descriptor_ = -1;
    discard();
    return false;
  }
  descriptor_ = -1;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    why = WriteFailure(errno, folder_);
    discard();
    return false;
  }
  temporary_.clear();
  Unlist(slot_);
  slot_ = -1;
  // The rename itself reaches the disk with the folder's own flush.
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace kaleidra::tools
