/*
 * Moves a whole file between disk and a byte vector, reporting failure as false with a short
 * reason. The final name is taken over only after the bytes are written and the stream has closed
 * without error.
 */
#include "tools/kaleidra/common/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kaleidra::tools {

bool ReadWholeFile(const std::string& path, Bytes& out, std::string& why) {
  std::error_code error;
  // Refused before opening, since a folder can open as a stream on Linux and fail only when read.
  if (std::filesystem::is_directory(path, error)) {
    why = "is a folder, not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    why = "read error";
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const Bytes& bytes, std::string& why) {
  std::string partial = path + ".partial";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) {
    why = std::strerror(errno);
    return false;
  }
  // An empty vector's data may be null, which fwrite must not be given.
  bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose stands first so that it runs even after a short write; it flushes the last buffered
  // bytes, so a full disk may show only here.
  written = std::fclose(out) == 0 && written;
  if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
    why = std::strerror(errno);
    std::remove(partial.c_str());
    return false;
  }
  return true;
}

}  // namespace kaleidra::tools
