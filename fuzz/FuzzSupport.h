#pragma once
// What the fuzz targets share: files for the readers that take a path (one folder per
// process, since libFuzzer's -jobs and -fork run several), and the check that ends a run
// as a finding when a reader's result breaks a rule it promises.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace kaleidra::fuzz {

// This process's scratch folder, in memory where the system has a tmpfs; removed when the
// process exits normally (the runner removes what a finding leaves).
class ScratchFolder {
 public:
  ScratchFolder() {
    struct stat info;
    std::string base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
    path = base + "/kaleidra-fuzz-" + std::to_string(::getpid());
    ::mkdir(path.c_str(), 0700);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

inline std::string ScratchPath(const char* name) {
  static const ScratchFolder folder;
  return folder.path + "/" + name;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  if (std::fclose(out) != 0) std::abort();
}

// A broken promise is a finding: the message says which, and libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);       \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

}  // namespace kaleidra::fuzz
