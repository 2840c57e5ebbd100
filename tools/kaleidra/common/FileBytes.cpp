#include "tools/kaleidra/common/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kaleidra::tools {

bool ReadWholeFile(const std::string& path, Bytes& out, std::string& why) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    why = "is a folder, not a file";
    return false;
  }
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    why = std::strerror(errno);
    return false;
  }
  // Unbuffered, the reads below go straight into `out` instead of through the stream's
  // small buffer, a copy a few kilobytes at a time (costly in the studio's WebAssembly).
  std::setvbuf(in, nullptr, _IONBF, 0);
  // One allocation of the file's size and one read, where the file tells its size (a
  // pipe or a /proc file tells none); then whatever follows, the part of a file that grew
  // or all of one that told no size.
  long size = -1;
  if (std::fseek(in, 0, SEEK_END) == 0) size = std::ftell(in);
  std::clearerr(in);
  std::fseek(in, 0, SEEK_SET);
  std::clearerr(in);
  out.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
  if (!out.empty()) out.resize(std::fread(out.data(), 1, out.size(), in));
  uint8_t piece[16 << 10];
  for (size_t got; !std::ferror(in) && (got = std::fread(piece, 1, sizeof piece, in)) > 0;)
    out.insert(out.end(), piece, piece + got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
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
