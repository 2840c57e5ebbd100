/*
 * Reads files through a Win32 handle that open creates and the returned object owns until its
 * destructor closes it; read and seek share the handle's file position.
 */
#include "platform/File.h"

#include <windows.h>

namespace kaleidra::platform {
namespace {

class Win32InputFile final : public InputFile {
 public:
  explicit Win32InputFile(HANDLE file) : file_(file) {}
  ~Win32InputFile() override { CloseHandle(file_); }

  int32_t read(void* buffer, uint32_t count) override {
    DWORD got = 0;
    if (!::ReadFile(file_, buffer, count, &got, nullptr)) return -1;
    return static_cast<int32_t>(got);
  }

  int64_t seek(int64_t offset, SeekOrigin origin) override {
    DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    // The 64-bit distance goes in as two halves, and the upper half of the new position comes back
    // in high: offset 0x100000010 is passed as high 1, low 0x10.
    LONG high = static_cast<LONG>(offset >> 32);
    DWORD low = SetFilePointer(file_, static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    // 0xFFFFFFFF can also be a valid low half, so the last error decides.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return (static_cast<int64_t>(high) << 32) | low;
  }

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<InputFile> InputFile::open(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32InputFile>(file);
}

}  // namespace kaleidra::platform
