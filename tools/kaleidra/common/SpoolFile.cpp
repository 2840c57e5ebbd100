/*
 * Keeps pieces in one unlinked temporary file and gives them back by offset and size. open() must
 * succeed first, since append() and readBack() work on its descriptor. They use pwrite and pread
 * at explicit offsets, so no file position is shared and appending threads need no lock.
 */
#include "tools/kaleidra/common/SpoolFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <random>

#include "tools/kaleidra/common/RemoveOnSignal.h"
#include "tools/kaleidra/common/WriteFailure.h"

namespace kaleidra::tools {

SpoolFile::~SpoolFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool SpoolFile::open(const std::string& folder, std::string& why) {
  folder_ = folder;
  // Past the file size limit a write fails with EFBIG, which is reported, rather than
  // ending the process by SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, ".kaleidra-spool-%08x", static_cast<unsigned>(random()));
    const std::string path = (std::filesystem::path(folder) / name).string();
    // Listed for the moment between its making and its removal.
    const int slot = ListForRemovalOnSignal(path);
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Saved at once: unlink and Unlist may change errno before it is looked at.
    const int error = errno;
    if (descriptor_ >= 0) ::unlink(path.c_str());
    Unlist(slot);
    if (descriptor_ >= 0) return true;
    if (error != EEXIST || attempt == 100) {
      why = WriteFailure(error, folder_);
      return false;
    }
  }
}

bool SpoolFile::append(const uint8_t* data, size_t size, Place& place, std::string& why) {
  // Moving end_ on atomically reserves the range: appends of 100 and then 50 bytes get offsets 0
  // and 100 and cannot overlap. A failed write does not give its range back.
  place.offset = end_.fetch_add(size);
  place.size = size;
  for (uint64_t done = 0; done < size;) {
    const ssize_t wrote = ::pwrite(descriptor_, data + done, size - done, static_cast<off_t>(place.offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      why = WriteFailure(wrote < 0 ? errno : ENOSPC, folder_);
      return false;
    }
    done += static_cast<uint64_t>(wrote);
  }
  return true;
}

bool SpoolFile::readBack(const Place& place, const Reader& reader, std::string& why) const {
  constexpr size_t kStretch = 1 << 20;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(place.size, kStretch)));
  for (uint64_t done = 0; done < place.size;) {
    // A piece of 2.5 MiB is asked for as 1, 1 and 0.5 MiB. A short read is handed on as it is, and
    // the next one starts where it ended.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(place.size - done, kStretch));
    const ssize_t got = ::pread(descriptor_, buffer.data(), want, static_cast<off_t>(place.offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      why = (got < 0 ? std::string(std::strerror(errno)) : std::string("cut short")) +
            " while reading back the prepared media kept in " + folder_ + "/";
      return false;
    }
    if (!reader(buffer.data(), static_cast<size_t>(got), why)) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace kaleidra::tools
