/*
 * Makes the inputs for the picture tests and reads results back. A picture is drawn from
 * arithmetic into a scratch directory, turned into a JPEG by a shell command, then loaded as bytes
 * that the patching helpers alter. The patchers take their JPEG by value, so a test can derive
 * several variants from one original. The `ScratchDir` must outlive each path built from it,
 * because its destructor deletes the whole tree.
 */
#include "pictures/Fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kaleidra::test {

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int Run(const std::string& command) {
  int status = std::system(command.c_str());
  // `std::system` returns a wait status, so an exit code must be unpacked; a command ended by a
  // signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

ScratchDir::ScratchDir() {
  // `mkdtemp` overwrites the six X's in place, hence the writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "kalpicXXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch directory");
  dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void WritePicture(const std::string& path, int width, int height, bool colour) {
  std::string header = std::string(colour ? "P6" : "P5") + " " + std::to_string(width) + " " +
                       std::to_string(height) + " 255\n";
  Bytes bytes(header.begin(), header.end());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (colour) {
        // The casts keep the low eight bits: x = 7, y = 0 gives 259, stored as 3.
        bytes.push_back(static_cast<uint8_t>(x * 37 + y * 11));
        bytes.push_back(static_cast<uint8_t>(x * 5 + y * 53 + (x * y) % 17));
        bytes.push_back(static_cast<uint8_t>((x * x + y * 7) ^ (y * 29)));
      } else {
        bytes.push_back(static_cast<uint8_t>(x * 23 + y * 41 + (x ^ y) * 3));
      }
    }
  WriteBytes(path, bytes);
}

std::string MakeJpeg(const ScratchDir& dir, const std::string& name, int width, int height, bool colour,
                     const std::string& tool, const std::string& options) {
  const std::string picture = dir.path(name + (colour ? ".ppm" : ".pgm"));
  const std::string jpeg = dir.path(name + ".jpg");
  WritePicture(picture, width, height, colour);
  std::string command;
  if (tool == "cjpeg")
    command = "cjpeg " + options + " " + Quote(picture) + " > " + Quote(jpeg);
  else
    command = "convert " + Quote(picture) + " " + options + " " + Quote(jpeg);
  if (Run(command + " 2>/dev/null") != 0) throw std::runtime_error("could not make " + jpeg);
  return jpeg;
}

Bytes DjpegBmp(const std::string& jpegPath, int* status) {
  const std::string out = jpegPath + ".djpeg.bmp";
  int result = Run("djpeg -bmp -outfile " + Quote(out) + " " + Quote(jpegPath) + " 2>/dev/null");
  if (status) *status = result;
  Bytes bytes = ReadBytes(out);
  // Removed so that a later call for the same JPEG cannot read this run's output.
  std::remove(out.c_str());
  return bytes;
}

uint32_t Le32(const Bytes& bytes, size_t at) {
  // Each byte is widened before its shift, since a promoted `int` could overflow at 24 bits; `at`
  // throws past the end.
  return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8 |
         static_cast<uint32_t>(bytes.at(at + 2)) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

uint16_t Le16(const Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

size_t FindMarker(const Bytes& jpeg, uint8_t code) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return std::string::npos;
}

Bytes WithDeclaredSize(Bytes jpeg, uint16_t width, uint16_t height) {
  size_t sof = FindMarker(jpeg, 0xC0);
  if (sof == std::string::npos) sof = FindMarker(jpeg, 0xC2);
  // After the marker come two length bytes and one precision byte, then height before width, high
  // byte first: 8193 is stored as 20 01.
  jpeg.at(sof + 5) = static_cast<uint8_t>(height >> 8);
  jpeg.at(sof + 6) = static_cast<uint8_t>(height);
  jpeg.at(sof + 7) = static_cast<uint8_t>(width >> 8);
  jpeg.at(sof + 8) = static_cast<uint8_t>(width);
  return jpeg;
}

Bytes WithLastScanRepeated(Bytes jpeg, int copies) {
  // Stuffing keeps FF DA out of entropy-coded data: the last one starts the last scan.
  size_t last = std::string::npos;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
  const size_t end = jpeg.size() - 2;  // the EOI marker
  const Bytes scan(jpeg.begin() + static_cast<long>(last), jpeg.begin() + static_cast<long>(end));
  // `end` is an offset because inserting may invalidate iterators; every copy lands just before
  // the end marker.
  for (int i = 0; i < copies; ++i) jpeg.insert(jpeg.begin() + static_cast<long>(end), scan.begin(), scan.end());
  return jpeg;
}

}  // namespace kaleidra::test
