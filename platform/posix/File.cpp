/*
 * Reads files on the host through a POSIX descriptor: open hands out an object that owns the
 * descriptor, read and seek work on the one file position the kernel keeps for it, and destruction
 * closes it.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <unistd.h>

namespace kaleidra::platform {
namespace {

class PosixInputFile final : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { ::close(fd_); }

  // Fewer bytes than asked for is no failure; 0 means the end of the file.
  int32_t read(void* buffer, uint32_t count) override {
    ssize_t n = ::read(fd_, buffer, count);
    return n < 0 ? -1 : static_cast<int32_t>(n);
  }

  int64_t seek(int64_t offset, SeekOrigin origin) override {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return at < 0 ? -1 : static_cast<int64_t>(at);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<InputFile> InputFile::open(const char* path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixInputFile>(fd);
}

}  // namespace kaleidra::platform
