#pragma once
// Test fixtures made at test time: a scratch directory, pictures drawn by code, JPEGs
// made from them by ImageMagick and libjpeg's command-line tools.

#include <cstdint>
#include <string>
#include <vector>

namespace kaleidra::test {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// Runs a shell command; its exit status.
int Run(const std::string& command);

// Quotes a path for the shell.
std::string Quote(const std::string& text);

// A directory that lives as long as the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// A picture with detail in every channel (so chroma subsampling and the IDCT matter),
// as a binary PPM (colour) or PGM (gray) file.
void WritePicture(const std::string& path, int width, int height, bool colour);

// Makes a JPEG from a picture drawn by WritePicture: `tool` is "convert" (ImageMagick,
// `options` placed before the output name) or "cjpeg" (options before the input).
std::string MakeJpeg(const ScratchDir& dir, const std::string& name, int width, int height, bool colour,
                     const std::string& tool, const std::string& options);

// djpeg -bmp's output for a JPEG file (its exit status in `status`).
Bytes DjpegBmp(const std::string& jpegPath, int* status = nullptr);

uint32_t Le32(const Bytes& bytes, size_t at);
uint16_t Le16(const Bytes& bytes, size_t at);

// Offset of the first marker `code` (FF code) in a JPEG, or npos.
size_t FindMarker(const Bytes& jpeg, uint8_t code);

// The JPEG with its frame header (baseline or progressive) declaring another size; the
// scan data stays as it is, so the library finds it short and fills in the rest.
Bytes WithDeclaredSize(Bytes jpeg, uint16_t width, uint16_t height);

// The JPEG with `copies` more copies of its last scan before its end marker.
Bytes WithLastScanRepeated(Bytes jpeg, int copies);

}  // namespace kaleidra::test
