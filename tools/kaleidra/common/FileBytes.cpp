#include "tools/kaleidra/common/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kaleidra::tools {

bool ReadWholeFile(const std::string& path, Bytes& out, std::string& why) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    why = "is a folder, not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return false;
  }
  // One allocation of the file's size and one read, where the file tells its size (a
  // pipe or a /proc file tells none).
  in.seekg(0, std::ios::end);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  in.clear();
  in.seekg(0);
  in.clear();
  out.clear();
  if (size > 0) {
    out.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), size);
    out.resize(static_cast<size_t>(in.gcount()));
    if (in.bad()) {
      why = "read error";
      return false;
    }
    in.clear();
  }
  // What follows (the part of a file that grew, or all of one that told no size).
  out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  written = std::fclose(out) == 0 && written;
  if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
    why = std::strerror(errno);
    std::remove(partial.c_str());
    return false;
  }
  return true;
}

}  // namespace kaleidra::tools
